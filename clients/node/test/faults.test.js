// Faults the real helper does not show, through a scripted stand-in.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { Helper } from '../index.js';
import { fakeHelper } from './binary.js';

const fake = (options = {}) => new Helper({ binary: fakeHelper, ...options });

test('a line that is no reply fails its request and the process is replaced', async () => {
  const helper = fake();
  try {
    const first = await helper.request(['pid']);
    const queued = helper.request(['echo', 'after']);
    await assert.rejects(helper.request(['garbage']), (e) =>
      e.code === 'EPROTOCOL' && e.line === 'this is not a reply');
    assert.equal(await queued, '["after"]');
    assert.notEqual(await helper.request(['pid']), first);
  } finally {
    await helper.close();
  }
});

test('requests queued behind one that ends the process are still answered', async () => {
  const helper = fake();
  const diagnostics = [];
  helper.on('stderr', (line) => diagnostics.push(line));
  try {
    const before = helper.request(['echo', 'a']);
    const dying = helper.request(['die']);
    const after = helper.request(['echo', 'b']);
    assert.equal(await before, '["a"]');
    await assert.rejects(dying, (e) =>
      e.code === 'EEXITED' && e.exitCode === 3 && e.message.includes('fake: giving up'));
    assert.equal(await after, '["b"]');
    assert.deepEqual(diagnostics, ['fake: giving up']);
  } finally {
    await helper.close();
  }
});

test('a reply split across writes, inside a character, is put back together', async () => {
  const helper = fake();
  try {
    assert.equal(await helper.request(['split', '한글 and more']), '한글 and more');
  } finally {
    await helper.close();
  }
});

test('typed results parse the double-encoded reply', async () => {
  const helper = fake();
  try {
    assert.deepEqual(await helper.shot('all', 0, '/tmp/s'), ['/tmp/s.jpg', '/tmp/s_2.jpg']);
    // A reply of the wrong shape is an error naming the command and the reply.
    await assert.rejects(helper.pack('/tmp/seg.mov', ['a.jpg']), (e) =>
      e.code === 'EREPLY' && e.command === 'pack' && e.reply === '["/tmp/seg.mov","a.jpg"]');
  } finally {
    await helper.close();
  }
});

test('a program that cannot start fails each request with ESPAWN', async () => {
  const helper = new Helper({ binary: '/nonexistent/helper' });
  const results = await Promise.allSettled([helper.perm(), helper.idle()]);
  assert.deepEqual(results.map((r) => r.reason?.code), ['ESPAWN', 'ESPAWN']);
  await helper.close();
});

test('kill rejects what is pending at once', async () => {
  const helper = fake();
  const settled = Promise.allSettled([helper.request(['hang']), helper.request(['echo'])]);
  await helper.kill();
  const results = await settled;
  assert.deepEqual(results.map((r) => r.reason?.code), ['ECLOSED', 'ECLOSED']);
});

test('a request that is not a list of strings is refused before sending', async () => {
  const helper = fake();
  for (const bad of [['perm', 1], 'perm', [null], [['perm']]]) {
    await assert.rejects(helper.request(bad), TypeError);
  }
  assert.equal(helper.pid, undefined);
  await helper.close();
});

test('arguments arrive exactly; a lone surrogate arrives as U+FFFD', async () => {
  const helper = fake();
  try {
    const odd = 'line\nbreak "q" \\ a/b \u2028 한글 😀';
    assert.deepEqual(JSON.parse(await helper.request(['echo', odd, '\ud800x'])), [odd, '\ufffdx']);
  } finally {
    await helper.close();
  }
});
