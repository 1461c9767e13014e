// One `helper --helper` process at a time, driven by a queue: a request is
// written only after the reply to the previous one has arrived, because the
// helper answers strictly in order and a reply carries no request id. Every
// step is asynchronous, so the caller's event loop never waits on the helper.

'use strict';
const { spawn } = require('node:child_process');
const { EventEmitter } = require('node:events');

const { HelperError } = require('./errors.cjs');
const { LineSplitter } = require('./lines.cjs');
const { checkVersion } = require('./program.cjs');

const STDERR_KEPT = 20;  // diagnostic lines quoted in an EEXITED error

// A lone UTF-16 surrogate has no UTF-8 form; the helper would drop the whole
// line as unreadable, so it becomes U+FFFD, as the helper itself repairs
// invalid bytes.
const LONE_SURROGATE = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g;
const requestLine = (args) =>
  `${JSON.stringify(args.map((a) => a.replace(LONE_SURROGATE, '\ufffd')))}\n`;

class Coprocess extends EventEmitter {
  #binary;
  #tried;          // the paths looked at for the program, for ESPAWN's message
  #args;
  #spawnOptions;
  #timeoutMs;
  #child = null;  // the live process, or null until the next request needs one
  #queue = [];    // requests not yet written: { args, resolve, reject, timeoutMs }
  #inflight = null;
  #closing = null;
  #stderrTail = [];
  // The program's version is read once, before its first process starts:
  // a program of another major version is never driven.
  #versionRead = false;
  #readingVersion = false;

  constructor({ binary, tried = [binary], args = ['--helper'], env, cwd, timeoutMs = 0 }) {
    super();
    this.#binary = binary;
    this.#tried = tried;
    this.#args = args;
    this.#spawnOptions = { env, cwd, stdio: ['pipe', 'pipe', 'pipe'] };
    this.#timeoutMs = timeoutMs;
  }

  // Process id of the running helper, or undefined while none runs.
  get pid() {
    return this.#child?.pid;
  }

  // Sends one argument list; resolves with the raw reply string.
  request(args, { timeoutMs = this.#timeoutMs } = {}) {
    if (!Array.isArray(args) || !args.every((a) => typeof a === 'string')) {
      return Promise.reject(new TypeError('a request is an array of strings'));
    }
    if (this.#closing) {
      return Promise.reject(new HelperError('ECLOSED', 'the helper client is closed'));
    }
    return new Promise((resolve, reject) => {
      this.#queue.push({ args, resolve, reject, timeoutMs });
      this.#pump();
    });
  }

  // Lets queued requests finish, then closes the helper's standard input and
  // waits for it to exit (killing it after `graceMs`). Later requests are
  // refused with ECLOSED.
  close({ graceMs = 2000 } = {}) {
    this.#closing ??= (async () => {
      while (this.#inflight || this.#queue.length) {
        await new Promise((done) => this.once('idle', done));
      }
      await this.#stop(graceMs);
    })();
    return this.#closing;
  }

  // Ends the process at once; the request in flight and every queued one are
  // rejected with ECLOSED.
  async kill() {
    this.#closing ??= Promise.resolve();
    const closed = new HelperError('ECLOSED', 'the helper client was killed');
    for (const entry of this.#queue.splice(0)) entry.reject(closed);
    this.#finish(this.#inflight, closed);
    await this.#stop(0);
  }

  #pump() {
    if (this.#inflight || this.#queue.length === 0) {
      if (!this.#inflight) this.emit('idle');
      return;
    }
    if (!this.#child && !this.#versionRead) {
      this.#readVersion();
      return;
    }
    const child = this.#child ?? this.#start();
    if (!child) return;  // start failed; #start rejected the request and pumps again
    const entry = this.#queue.shift();
    this.#inflight = entry;
    if (entry.timeoutMs > 0) {
      entry.timer = setTimeout(() => this.#timedOut(child, entry), entry.timeoutMs);
    }
    child.stdin.write(requestLine(entry.args));
  }

  // Until the version has been read, requests wait in the queue. When it
  // cannot be, every waiting request learns why, and the next one tries
  // again.
  #readVersion() {
    if (this.#readingVersion) return;
    this.#readingVersion = true;
    const read = this.#binary
      ? checkVersion(this.#binary, {
        ...this.#spawnOptions,
        spawnFailure: (error) => this.#spawnError(error),
      })
      : Promise.reject(this.#spawnError(new Error('no helper program found')));
    read.then(() => {
      this.#versionRead = true;
    }, (error) => {
      for (const entry of this.#queue.splice(0)) entry.reject(error);
    }).finally(() => {
      this.#readingVersion = false;
      this.#pump();
    });
  }

  #spawnError(error) {
    const tried = this.#tried.filter(Boolean);
    const where = tried.length ? ` (looked for it at ${tried.join(', ')})` : '';
    return new HelperError('ESPAWN',
      `cannot start ${this.#binary ?? 'the helper program'}: ${error.message}${where}`, {
        cause: error,
        tried,
      });
  }

  #start() {
    let child;
    try {
      child = spawn(this.#binary, this.#args, this.#spawnOptions);
    } catch (error) {
      this.#spawnFailed(error);
      return null;
    }
    this.#child = child;
    this.#stderrTail = [];
    const out = new LineSplitter();
    const err = new LineSplitter();
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      for (const line of out.push(chunk)) this.#line(child, line);
    });
    child.stderr.on('data', (chunk) => {
      for (const line of err.push(chunk)) this.#diagnostic(child, line);
    });
    // A write into a dead process fails with EPIPE; the exit handler below
    // reports that to the request, so the stream error itself is dropped.
    child.stdin.on('error', () => {});
    child.on('error', (error) => {
      if (child !== this.#child) return;
      if (child.pid === undefined) {
        this.#child = null;
        this.#spawnFailed(error);
      } else {
        child.kill('SIGKILL');
      }
    });
    // 'close' rather than 'exit': it comes after the last output has been
    // read, so a reply written just before the process ended is not lost.
    child.on('close', (code, signal) => this.#exited(child, code, signal));
    if (child.pid !== undefined) this.emit('spawn', child.pid);
    return child;
  }

  #spawnFailed(error) {
    const failure = this.#spawnError(error);
    // The request that needed the process learns why it cannot run; the
    // next one tries to start it again.
    const entry = this.#inflight ?? this.#queue.shift();
    this.#inflight = null;
    if (entry) {
      clearTimeout(entry.timer);
      entry.reject(failure);
    }
    queueMicrotask(() => this.#pump());
  }

  #line(child, line) {
    if (child !== this.#child) return;
    let reply;
    try {
      reply = JSON.parse(line);
    } catch {
      reply = undefined;
    }
    const entry = this.#inflight;
    if (!entry || reply === null || typeof reply !== 'object' || typeof reply.out !== 'string') {
      // The stream is out of step with the requests: nothing later on it can
      // be matched to a request any more, so the process is replaced.
      this.#abandon(child, new HelperError('EPROTOCOL', `unexpected line from helper: ${line}`, {
        line,
      }));
      return;
    }
    this.#finish(entry, null, reply.out);
    this.#pump();
  }

  #diagnostic(child, line) {
    if (child === this.#child) {
      this.#stderrTail.push(line);
      if (this.#stderrTail.length > STDERR_KEPT) this.#stderrTail.shift();
    }
    this.emit('stderr', line);
  }

  #exited(child, code, signal) {
    this.emit('exit', { pid: child.pid, code, signal });
    if (child !== this.#child) return;
    this.#child = null;
    const how = signal ? `signal ${signal}` : `status ${code}`;
    const tail = this.#stderrTail.length ? `; last diagnostics: ${this.#stderrTail.join(' | ')}` : '';
    // The request in flight is not sent again: it may be the one that ended
    // the process, and commands such as pack or shot write files.
    this.#finish(this.#inflight, new HelperError('EEXITED', `helper exited (${how})${tail}`, {
      exitCode: code,
      signal,
    }));
    this.#pump();
  }

  #timedOut(child, entry) {
    if (entry !== this.#inflight) return;
    this.#abandon(child, new HelperError('ETIMEDOUT', `no reply within ${entry.timeoutMs} ms`));
  }

  // Rejects the request in flight, kills the process and lets the next
  // request start a fresh one.
  #abandon(child, error) {
    this.#finish(this.#inflight, error);
    if (child === this.#child) this.#child = null;
    child.kill('SIGKILL');
    this.#pump();
  }

  #finish(entry, error, reply) {
    if (!entry || entry !== this.#inflight) return;
    this.#inflight = null;
    clearTimeout(entry.timer);
    if (error) entry.reject(error);
    else entry.resolve(reply);
  }

  async #stop(graceMs) {
    const child = this.#child;
    if (!child) return;
    this.#child = null;
    if (child.exitCode !== null || child.signalCode !== null) return;
    const exited = new Promise((done) => child.once('close', done));
    child.stdin.end();
    if (graceMs <= 0) child.kill('SIGKILL');
    const timer = graceMs > 0 ? setTimeout(() => child.kill('SIGKILL'), graceMs) : null;
    await exited;
    clearTimeout(timer);
  }
}

module.exports = { Coprocess };
