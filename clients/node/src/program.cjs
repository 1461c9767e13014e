// Which helper program to run, and whether it is one this client can drive.
'use strict';

const { execFile } = require('node:child_process');
const { accessSync, constants, statSync } = require('node:fs');
const path = require('node:path');

const { HelperError } = require('./errors.cjs');
const { version: CLIENT_VERSION } = require('../package.json');

// Where the Debian package installs the program, out of every user's PATH.
const INSTALLED_PATH = '/usr/libexec/quenlarch-helper/helper';
// The environment variable that names the program when it is not installed.
const BINARY_VARIABLE = 'HELPER_BINARY';
// A program that does not print its version within this is not one to run.
const VERSION_TIMEOUT_MS = 10000;

function isExecutableFile(file) {
  try {
    accessSync(file, constants.X_OK);
    return statSync(file).isFile();
  } catch {
    return false;
  }
}

// The installed program, else the one $HELPER_BINARY names, else `helper`
// on PATH: { binary, tried }, binary null when none of them is there.
// `root` puts the installed tree somewhere else (a test's fake one).
function findHelper({ env = process.env, root = '/' } = {}) {
  const candidates = [path.join(root, INSTALLED_PATH)];
  if (env[BINARY_VARIABLE]) candidates.push(path.resolve(env[BINARY_VARIABLE]));
  for (const dir of (env.PATH ?? '').split(path.delimiter)) {
    if (dir) candidates.push(path.resolve(dir, 'helper'));
  }
  const tried = [];
  for (const candidate of new Set(candidates)) {
    tried.push(candidate);
    if (isExecutableFile(candidate)) return { binary: candidate, tried };
  }
  return { binary: null, tried };
}

const majorOf = (version) => Number(version.split('.')[0]);

// Runs `binary --version` and resolves with the version it prints when its
// major number is this client's; rejects with ESPAWN when it cannot run and
// EVERSION when it prints another major number or none (a program from
// before --version printed an empty line).
function checkVersion(binary, { env, cwd, spawnFailure }) {
  return new Promise((resolve, reject) => {
    execFile(binary, ['--version'], { env, cwd, timeout: VERSION_TIMEOUT_MS },
      (error, stdout) => {
        if (error && typeof error.code === 'string') {
          reject(spawnFailure(error));
          return;
        }
        const found = /^helper (\d+)\.(\d+)\.(\d+)\n?$/.exec(stdout ?? '');
        if (error || !found) {
          reject(new HelperError('EVERSION',
            `${binary} printed no version (${JSON.stringify(stdout ?? '')}); ` +
            `this client drives helper ${majorOf(CLIENT_VERSION)}.x`, { binary }));
          return;
        }
        const version = `${found[1]}.${found[2]}.${found[3]}`;
        if (majorOf(version) !== majorOf(CLIENT_VERSION)) {
          reject(new HelperError('EVERSION',
            `${binary} is helper ${version}; this client (${CLIENT_VERSION}) drives ` +
            `helper ${majorOf(CLIENT_VERSION)}.x`, { binary, version }));
          return;
        }
        resolve(version);
      });
  });
}

module.exports = { BINARY_VARIABLE, CLIENT_VERSION, INSTALLED_PATH, checkVersion, findHelper };
