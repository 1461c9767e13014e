// Starting and stopping the programs the main job opens. This machine's init
// does not reap orphans, so every process is stopped by its id, together
// with the children it started (a browser's renderers, a terminal's shell).
import { spawn, execFile } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

// Ids of all descendants of `pid`, children before grandchildren.
export function descendants(pid) {
  const parents = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      // The command name may hold spaces and parentheses: the parent id is
      // the second field after the last ')'.
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(name));
    } catch {
      // the process ended while we looked
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length) {
    for (const child of parents.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

// Sends SIGTERM to `pid` and its descendants, waits up to `graceMs`, then
// SIGKILLs whatever is left.
export async function stopTree(pid, graceMs = 2000) {
  const all = [...descendants(pid).reverse(), pid];
  for (const p of all) {
    try {
      process.kill(p, 'SIGTERM');
    } catch {
      // already gone
    }
  }
  const deadline = Date.now() + graceMs;
  while (all.some(alive) && Date.now() < deadline) await sleep(50);
  for (const p of all.filter(alive)) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {
      // already gone
    }
  }
}

export const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// Starts a program in the background with its output in `log` (a writable
// stream or 'ignore').
export function start(command, args, { env, log = 'ignore' } = {}) {
  const child = spawn(command, args, { env, stdio: ['ignore', log, log] });
  child.on('error', () => {});  // a missing program shows when its window never appears
  return child;
}

// Runs a program to its end; resolves with its standard output.
export function run(command, args, { timeoutMs = 30000, encoding = 'utf8', maxBuffer } = {}) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: timeoutMs, encoding, maxBuffer: maxBuffer ?? 64 << 20 },
             (error, stdout, stderr) => {
               if (error) {
                 error.stderr = stderr;
                 reject(error);
               } else {
                 resolve(stdout);
               }
             });
  });
}
