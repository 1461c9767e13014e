// Which program a client with no options runs, the version check before it
// runs one, and the two ways of loading the package.
import assert from 'node:assert/strict';
import { chmod, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { findHelper, Helper, HelperError } from '../index.js';
import { fakeHelper, helperBinary } from './binary.js';

async function executable(file) {
  await mkdir(path.dirname(file), { recursive: true });
  await writeFile(file, '#!/bin/sh\n');
  await chmod(file, 0o755);
  return file;
}

test('the installed program comes first, then $HELPER_BINARY, then PATH', async (t) => {
  const root = await mkdtemp(path.join(os.tmpdir(), 'helper-client-'));
  t.after(() => rm(root, { recursive: true, force: true }));
  const installed = path.join(root, 'usr/libexec/quenlarch-helper/helper');
  const named = await executable(path.join(root, 'opt/helper-build/helper'));
  const onPath = await executable(path.join(root, 'bin/helper'));
  const env = { HELPER_BINARY: named, PATH: [path.join(root, 'empty'), path.join(root, 'bin')].join(':') };

  assert.deepEqual(findHelper({ root, env }), { binary: named, tried: [installed, named] });
  await executable(installed);
  assert.deepEqual(findHelper({ root, env }), { binary: installed, tried: [installed] });
  await rm(installed);
  assert.deepEqual(findHelper({ root, env: { PATH: env.PATH } }), {
    binary: onPath,
    tried: [installed, path.join(root, 'empty/helper'), onPath],
  });
  // A named path that is not an executable file is passed over.
  await chmod(onPath, 0o644);
  assert.deepEqual(findHelper({ root, env: { ...env, HELPER_BINARY: path.join(root, 'opt') } }), {
    binary: null,
    tried: [installed, path.join(root, 'opt'), path.join(root, 'empty/helper'), onPath],
  });
});

test('with no program anywhere, ESPAWN says where it looked', async (t) => {
  const saved = { PATH: process.env.PATH, HELPER_BINARY: process.env.HELPER_BINARY };
  t.after(() => Object.assign(process.env, saved));
  const found = findHelper({ env: { PATH: '/nonexistent' } });
  if (found.binary) t.skip('a helper program is installed on this machine');
  process.env.PATH = '/nonexistent';
  delete process.env.HELPER_BINARY;
  const helper = new Helper();
  await assert.rejects(helper.perm(), (error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'ESPAWN');
    assert.deepEqual(error.tried, ['/usr/libexec/quenlarch-helper/helper', '/nonexistent/helper']);
    assert.match(error.message, /\/usr\/libexec\/quenlarch-helper\/helper, \/nonexistent\/helper/);
    return true;
  });
  await helper.close();
});

test('a program of another major version, or of none, is never driven', async () => {
  const major = Number(Helper.version.split('.')[0]);
  const cases = [
    { printed: `${major + 1}.0.0`, driven: false },
    { printed: '', driven: false },
    { printed: `${major}.99.7`, driven: true },
  ];
  for (const { printed, driven } of cases) {
    const helper = new Helper({ binary: fakeHelper, env: { ...process.env, FAKE_HELPER_VERSION: printed } });
    const replies = Promise.allSettled([helper.request(['echo', 'a']), helper.request(['echo', 'b'])]);
    const [first, second] = await replies;
    if (driven) {
      assert.deepEqual([first.value, second.value], ['["a"]', '["b"]'], printed);
    } else {
      for (const result of [first, second]) {
        assert.equal(result.status, 'rejected', printed);
        assert.equal(result.reason.code, 'EVERSION', printed);
        assert.match(result.reason.message, new RegExp(`drives helper ${major}\\.x`));
      }
      assert.equal(helper.pid, undefined, 'no co-process was started');
    }
    await helper.close();
  }
});

test('require() and import give the same client, and it drives the real program', async () => {
  const required = createRequire(import.meta.url)('quenlarch-helper-client');
  const imported = await import('quenlarch-helper-client');
  assert.equal(required.Helper, imported.Helper);
  assert.equal(required.HelperError, HelperError);
  const helper = new required.Helper({ binary: helperBinary });
  const perm = await helper.perm();
  assert.equal(typeof perm.screen, 'boolean');
  await helper.close();
});
