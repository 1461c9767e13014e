// Exclusion rules: what the builders make, what shot refuses, and what the
// real helper does with them on a window of the test desktop.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdtemp, mkdir, rm, writeFile } from 'node:fs/promises';
import os from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { test } from 'node:test';

import { Helper, rules } from '../index.js';
import { fakeHelper, helperBinary, toolsDir } from './binary.js';

test('builders make rules that can match, and refuse what could not', () => {
  const made = [
    [rules.id('org.example.Photo-Editor'), '=org.example.Photo-Editor'],
    // The helper drops separators from the id, never from the pattern.
    [rules.idContaining('Photo-Editor'), '~photoeditor'],
    [rules.idContaining('example.photo_editor app'), '~examplephotoeditorapp'],
    [rules.name('Photo Editor'), '@Photo Editor'],
    // Exceptions are compared with the lower-cased id as written.
    [rules.except('org.example.Photo-Editor'), '!org.example.photo-editor'],
  ];
  for (const [rule, expected] of made) assert.equal(rule, expected);

  const refused = [
    () => rules.id(''),
    () => rules.name(''),
    () => rules.except(''),
    () => rules.idContaining('.-_ '),
    () => rules.id(42),
    // A combining mark would fuse with the leading "=" into no rule at all.
    () => rules.id('\u0301org.example.App'),
    () => rules.name('\u200dName'),
  ];
  for (const make of refused) assert.throws(make, TypeError, String(make));
});

test('shot refuses a mode or a rule that would not do what was meant, sending nothing', async () => {
  const helper = new Helper({ binary: fakeHelper });
  try {
    const refused = [
      ['mian', []],
      ['Window', []],
      ['', []],
      ['all', ['xterm']],            // no kind character: matches nothing
      ['all', ['~']],                // empty fragment
      ['all', ['~photo-editor']],    // a separator in a fragment never matches
      ['all', ['!org.example.Photo-Editor']],  // exception with capitals never applies
      ['all', [' ~xterm']],          // the leading character is the space
      ['all', ['=\u0301x']],         // the leading character is "=" plus a combining mark
      ['all', [42]],
      ['all', '~xterm'],
    ];
    for (const [mode, hide] of refused) {
      await assert.rejects(helper.shot(mode, 0, '/tmp/s', hide), TypeError, `${mode} ${hide}`);
    }
    assert.equal(helper.pid, undefined, 'a refused shot started no process');
    // Rules that take effect pass untouched, plain strings included.
    const passed = ['=', '@', '!', '~xterm', '=Org.Example.App', '@Photo Editor', '!org.x'];
    assert.deepEqual(await helper.shot('window', 7, '/tmp/w', passed), ['/tmp/w.jpg', '/tmp/w_2.jpg']);
  } finally {
    await helper.close();
  }
});

// A window of an application with a desktop entry: id org.example.Photo-Editor,
// name "Photo Editor". Resolves with its X window id and a stop function.
async function photoEditorWindow() {
  const window = spawn(path.join(toolsDir, 'testwin'), [
    '--class', 'PhotoEditorClass', '--gtk-app-id', 'org.example.Photo-Editor',
    '--color', 'ff00ff', '--geometry', '240x160+300+300',
  ], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((done) => window.once('close', done));
  const stop = async () => {
    window.stdin.end('quit\n');
    const timer = setTimeout(() => window.kill('SIGKILL'), 2000);
    await exited;
    clearTimeout(timer);
  };
  const [line] = await Promise.race([
    createInterface({ input: window.stdout })[Symbol.asyncIterator]().next()
      .then(({ value }) => [value]),
    exited.then(() => [undefined]),
  ]);
  if (!/^\d+$/.test(line ?? '')) {
    await stop();
    throw new Error(`testwin did not report its window: ${line}`);
  }
  return { wid: line, stop };
}

test('rules from the builders hide the application the real helper sees', {
  skip: !process.env.DISPLAY || !existsSync(path.join(toolsDir, 'testwin'))
    ? 'needs the test desktop (scripts/with-desktop.sh) and the built testwin' : false,
}, async () => {
  const scratch = await mkdtemp(path.join(os.tmpdir(), 'helper-rules-'));
  const data = path.join(scratch, 'data');
  await mkdir(path.join(data, 'applications'), { recursive: true });
  await writeFile(path.join(data, 'applications', 'org.example.Photo-Editor.desktop'),
                  '[Desktop Entry]\nType=Application\nExec=true\nName=Photo Editor\n');
  const env = { ...process.env, XDG_DATA_DIRS: `${data}:${process.env.XDG_DATA_DIRS ?? '/usr/share'}` };
  const helper = new Helper({ binary: helperBinary, env });
  const window = await photoEditorWindow();
  try {
    let n = 0;
    // In window mode a hidden owner means nothing is captured: [] instead
    // of the one file.
    const captured = async (hide, raw = false) => {
      const base = path.join(scratch, `w${n++}`);
      const reply = raw
        ? JSON.parse(await helper.request(['shot', 'window', window.wid, base, ...hide]))
        : await helper.shot('window', window.wid, base, hide);
      assert.ok(reply.length === 0 || (reply.length === 1 && reply[0] === `${base}.jpg`), reply);
      return reply.length === 1;
    };
    const cases = [
      [[], true],
      [[rules.id('ORG.EXAMPLE.PHOTO-EDITOR')], false],
      [[rules.id('org.example.photo')], true],   // the whole id must be equal
      [[rules.idContaining('photo-editor')], false],
      [[rules.idContaining('Example.Photo')], false],
      [[rules.idContaining('editorial')], true],
      [[rules.name('photo editor')], false],
      [[rules.name('Photo')], true],             // the whole name must be equal
      [[rules.idContaining('photo'), rules.except('org.example.Photo-Editor')], true],
      [[rules.except('org.example.Photo-Editor'), rules.name('Photo Editor')], true],
      [[rules.except('org.example.other'), rules.name('Photo Editor')], false],
    ];
    for (const [hide, expected] of cases) {
      assert.equal(await captured(hide), expected, JSON.stringify(hide));
    }
    // What the builders guard against, sent raw: the hand-written forms
    // take no effect, so the window is captured or protected by mistake.
    assert.equal(await captured(['~photo-editor'], true), true);
    assert.equal(await captured(['org.example.Photo-Editor'], true), true);
    assert.equal(await captured(['~photo', '!org.example.Photo-Editor'], true), false);
  } finally {
    await window.stop();
    await helper.close();
    await rm(scratch, { recursive: true, force: true });
  }
});
