// The client's type declarations, checked by the TypeScript compiler (a
// development dependency: `npm ci` in this folder installs it).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const here = path.dirname(fileURLToPath(import.meta.url));
const tsc = path.resolve(here, '../node_modules/typescript/bin/tsc');
const types = path.join(here, 'types');

// Compiles one file with the folder's settings (tsc takes either a project
// or files, so the file comes in through a project of its own); the exit
// status and what tsc printed.
async function compile(file) {
  assert.ok(existsSync(tsc), `no TypeScript compiler at ${tsc}: run npm ci in clients/node`);
  const project = path.join(types, `tsconfig.${path.basename(file, '.ts')}.json`);
  await writeFile(project, JSON.stringify({ extends: './tsconfig.json', files: [file] }));
  try {
    await promisify(execFile)(process.execPath, [tsc, '--project', project], { cwd: types });
    return { status: 0, output: '' };
  } catch (error) {
    return { status: error.code, output: `${error.stdout}${error.stderr}` };
  } finally {
    await rm(project, { force: true });
  }
}

test('good calls compile, and every marked bad call is an error', async () => {
  const { status, output } = await compile('good.ts');
  assert.equal(status, 0, output);
});

test('a shot mode outside the three does not compile', async () => {
  const { status, output } = await compile('bad-mode.ts');
  assert.notEqual(status, 0);
  assert.match(output, /bad-mode\.ts\(4,\d+\): error TS2345: Argument of type '"Window"' is not assignable to parameter of type 'ShotMode'/);
  assert.equal(output.trim().split('\n').length, 1, output);
});
