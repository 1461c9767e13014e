// The client against the real helper program.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Helper, HelperError, replies } from '../index.js';
import { helperBinary } from './binary.js';

const isStatus = (v) => v === null || typeof v === 'boolean';

test('status commands come back typed', async () => {
  const helper = new Helper({ binary: helperBinary });
  try {
    const perm = await helper.perm();
    assert.deepEqual(Object.keys(perm).sort(), ['ax', 'calendar', 'mic', 'screen', 'speech']);
    assert.equal(typeof perm.screen, 'boolean');
    assert.equal(typeof perm.ax, 'boolean');
    assert.ok(isStatus(perm.calendar) && isStatus(perm.mic) && isStatus(perm.speech));

    const screen = await helper.reqscreen();
    assert.deepEqual(Object.keys(screen), ['screen']);
    assert.equal(typeof screen.screen, 'boolean');

    const idle = await helper.idle();
    assert.ok(Number.isFinite(idle) && idle >= 0, `idle ${idle}`);

    assert.equal(await helper.request(['no such command']), '');
    assert.equal(await helper.request([]), '');
  } finally {
    await helper.close();
  }
});

test('arguments that need escaping reach the helper intact', async () => {
  const helper = new Helper({ binary: helperBinary });
  try {
    // perm ignores extra arguments, so its reply comes back only when the
    // request went out as one valid line.
    const odd = 'line\nbreak "quoted" \\ back/slash \u2028 한글 \ud800';
    const perm = replies.perm(await helper.request(['perm', odd, odd]));
    assert.equal(typeof perm.ax, 'boolean');
  } finally {
    await helper.close();
  }
});

test('many queued requests are answered in order', async () => {
  const helper = new Helper({ binary: helperBinary });
  // Replies of different shapes, so a reply given to the wrong request shows.
  const kinds = {
    perm: [['perm'], (r) => Object.keys(JSON.parse(r)).length === 5],
    reqscreen: [['reqscreen'], (r) => Object.keys(JSON.parse(r)).join() === 'screen'],
    idle: [['idle'], (r) => /^\d/.test(r) && Number.isFinite(Number(r))],
    none: [['nothing'], (r) => r === ''],
  };
  const names = Object.keys(kinds);
  const order = Array.from({ length: 120 }, (_, i) => names[(i * 7 + (i >> 3)) % names.length]);
  try {
    const answers = await Promise.all(order.map((name) => helper.request(kinds[name][0])));
    answers.forEach((reply, i) => {
      assert.ok(kinds[order[i]][1](reply), `request ${i} (${order[i]}) got ${JSON.stringify(reply)}`);
    });
  } finally {
    await helper.close();
  }
});

test('the event loop keeps running while requests wait', async () => {
  const helper = new Helper({ binary: helperBinary });
  try {
    let ticks = 0;
    const ticker = setInterval(() => ticks++, 1);
    await Promise.all(Array.from({ length: 50 }, () => helper.perm()));
    clearInterval(ticker);
    assert.ok(ticks > 0);
  } finally {
    await helper.close();
  }
});

test('a killed helper fails its request and is restarted for the next', async () => {
  const helper = new Helper({ binary: helperBinary });
  const exits = [];
  helper.on('exit', (info) => exits.push(info));
  try {
    await helper.perm();
    const first = helper.pid;
    // Stopped first, so the request is surely still in flight when the
    // process dies.
    process.kill(first, 'SIGSTOP');
    const inflight = helper.perm();
    const queued = helper.idle();
    process.kill(first, 'SIGKILL');
    await assert.rejects(inflight, (e) => e instanceof HelperError && e.code === 'EEXITED' &&
                                           e.signal === 'SIGKILL');
    assert.ok(Number.isFinite(await queued));
    assert.notEqual(helper.pid, first);
    assert.deepEqual(exits.map((e) => [e.pid, e.signal]), [[first, 'SIGKILL']]);
  } finally {
    await helper.close();
  }
});

test('a request over its time limit kills the helper; the next one works', async () => {
  const helper = new Helper({ binary: helperBinary, timeoutMs: 300 });
  try {
    await helper.perm();
    const first = helper.pid;
    process.kill(first, 'SIGSTOP');
    await assert.rejects(helper.perm(), (e) => e.code === 'ETIMEDOUT');
    assert.equal(typeof (await helper.perm({ timeoutMs: 0 })).screen, 'boolean');
    assert.notEqual(helper.pid, first);
  } finally {
    await helper.close();
  }
});

test('close lets queued requests finish and refuses later ones', async () => {
  const helper = new Helper({ binary: helperBinary });
  const exits = [];
  helper.on('exit', (info) => exits.push(info));
  const pending = [helper.perm(), helper.idle(), helper.reqscreen()];
  await helper.close();
  const [perm, idle, screen] = await Promise.all(pending);
  assert.equal(typeof perm.ax, 'boolean');
  assert.ok(Number.isFinite(idle));
  assert.equal(typeof screen.screen, 'boolean');
  assert.deepEqual(exits.map((e) => e.code), [0]);
  assert.equal(helper.pid, undefined);
  await assert.rejects(helper.perm(), (e) => e.code === 'ECLOSED');
});

test('pack runs on a process of its own: frontmost and perm answer while it is stuck', async () => {
  const helper = new Helper({ binary: helperBinary });
  const spawns = [];
  // Stopped the moment it starts, so the pack is surely still unanswered.
  helper.on('spawn', (pid, role) => {
    spawns.push(role);
    if (role === 'archive') process.kill(pid, 'SIGSTOP');
  });
  try {
    let packed = false;
    const packing = helper.pack('/nonexistent/dir/seg.mov', []).finally(() => { packed = true; });
    const perm = await helper.perm();
    assert.equal(typeof perm.ax, 'boolean');
    assert.equal(Object.keys(await helper.frontmost()).length, 13);
    assert.equal(packed, false);
    assert.notEqual(helper.archivePid, helper.pid);
    process.kill(helper.archivePid, 'SIGCONT');
    assert.deepEqual(await packing, { error: 'no images' });
    assert.deepEqual(spawns.sort(), ['archive', 'main']);
  } finally {
    await helper.close();
  }
});

test('pack and unpack wait for the requests made before them, so a shot is on disk first', async () => {
  const helper = new Helper({ binary: helperBinary });
  try {
    await helper.perm();
    const main = helper.pid;
    process.kill(main, 'SIGSTOP');
    const order = [];
    const earlier = helper.perm().then(() => order.push('perm'));
    const packing = helper.pack('/nonexistent/dir/seg.mov', []).then(() => order.push('pack'));
    const unpacking = helper.unpack('/nonexistent/seg.mov', 0, '/nonexistent/f.jpg')
      .then((r) => order.push(`unpack ${r.ok}`));
    // Time for a pack that did not wait to overtake the stopped request.
    await new Promise((done) => setTimeout(done, 300));
    assert.deepEqual(order, []);
    assert.equal(helper.archivePid, undefined);
    process.kill(main, 'SIGCONT');
    await Promise.all([earlier, packing, unpacking]);
    assert.deepEqual(order, ['perm', 'pack', 'unpack false']);
    // close waits for both processes; later requests on either are refused.
    await helper.close();
    assert.equal(helper.pid, undefined);
    assert.equal(helper.archivePid, undefined);
    await assert.rejects(helper.pack('/tmp/x.mov', []), (e) => e.code === 'ECLOSED');
  } finally {
    await helper.close();
  }
});

test('reqax answers in its shape', async () => {
  // Without a session bus nothing is switched on anywhere; the shape is the
  // point here (the switching itself is tested with a private session).
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/bus' };
  const helper = new Helper({ binary: helperBinary, env });
  try {
    assert.deepEqual(await helper.reqax(), { ax: false });
  } finally {
    await helper.close();
  }
});
