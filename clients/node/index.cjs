// Client for the helper's co-process protocol: a long-lived
// `helper --helper` process, one request in flight at a time, each reply
// parsed into the command's typed result. pack and unpack, which can take
// seconds to minutes, go to a second process of their own, so frontmost and
// shot keep answering meanwhile.

'use strict';
const { Coprocess } = require('./src/coprocess.cjs');
const { HelperError } = require('./src/errors.cjs');
const { replies } = require('./src/replies.cjs');
const { checkRule, rules, SHOT_MODES } = require('./src/rules.cjs');
const { CLIENT_VERSION, findHelper } = require('./src/program.cjs');

const ROLES = ['main', 'archive'];

class Helper {
  // The version of this client; it drives programs of the same major version.
  static version = CLIENT_VERSION;

  #process;
  #archive;
  #listeners = new Map();  // caller's listener -> the wrappers added per process
  // Settles when every request sent to the main process so far has: an
  // archive request waits for it, so a pack never reads a screenshot that a
  // shot asked for earlier is still writing. It holds no reply, and settled
  // links are dropped, so nothing piles up over a long-lived client.
  #mainSettled = Promise.resolve();
  // Likewise for the archive process, so close() waits for a pack that is
  // still waiting for its turn.
  #archiveSettled = Promise.resolve();
  #closed = false;

  // options.binary: the helper program (default: the installed one, else
  //   $HELPER_BINARY, else `helper` on PATH; see findHelper);
  //   options.timeoutMs: default time limit per request (0, the default,
  //   waits as long as the command takes); options.env and options.cwd go to
  //   the process.
  constructor(options = {}) {
    const found = options.binary ? { binary: options.binary, tried: [options.binary] } : findHelper();
    const settings = {
      binary: found.binary,
      tried: found.tried,
      env: options.env,
      cwd: options.cwd,
      timeoutMs: options.timeoutMs ?? 0,
    };
    this.#process = new Coprocess(settings);
    this.#archive = new Coprocess(settings);
  }

  // The main process's id; undefined while none runs.
  get pid() {
    return this.#process.pid;
  }

  // The id of the process that runs pack and unpack; undefined while none
  // runs (it starts with the first of them).
  get archivePid() {
    return this.#archive.pid;
  }

  // Events: 'spawn' (pid, role), 'exit' ({pid, code, signal, role}),
  // 'stderr' (one diagnostic line of the helper, such as "shot: ...", and
  // the role), where role is 'main' or 'archive'.
  on(event, listener) {
    const wrappers = ROLES.map((role) =>
      event === 'exit' ? (info) => listener({ ...info, role }) : (value) => listener(value, role));
    const added = this.#listeners.get(listener) ?? [];
    added.push({ event, wrappers });
    this.#listeners.set(listener, added);
    this.#process.on(event, wrappers[0]);
    this.#archive.on(event, wrappers[1]);
    return this;
  }

  off(event, listener) {
    const added = this.#listeners.get(listener) ?? [];
    const index = added.findIndex((entry) => entry.event === event);
    if (index >= 0) {
      const [{ wrappers }] = added.splice(index, 1);
      this.#process.off(event, wrappers[0]);
      this.#archive.off(event, wrappers[1]);
    }
    return this;
  }

  // The raw reply string of any argument list, from the main process.
  request(args, options) {
    const reply = this.#process.request(args, options);
    // Joined with the previous one: a request refused at once (bad
    // arguments) must not let an archive request overtake one in flight.
    const settled = reply.then(() => {}, () => {});
    this.#mainSettled = Promise.all([this.#mainSettled, settled]).then(() => {});
    return reply;
  }

  #archiveRequest(args, options) {
    if (this.#closed) {
      return Promise.reject(new HelperError('ECLOSED', 'the helper client is closed'));
    }
    const reply = this.#mainSettled.then(() => this.#archive.request(args, options));
    const settled = reply.then(() => {}, () => {});
    this.#archiveSettled = Promise.all([this.#archiveSettled, settled]).then(() => {});
    return reply;
  }

  // Lets every request made so far finish, on both processes, then ends them.
  async close(options) {
    this.#closed = true;
    await Promise.all([
      this.#process.close(options),
      this.#archiveSettled.then(() => this.#archive.close(options)),
    ]);
  }

  kill() {
    this.#closed = true;
    return Promise.all([this.#process.kill(), this.#archive.kill()]).then(() => {});
  }

  async frontmost(options) {
    return replies.frontmost(await this.request(['frontmost'], options));
  }

  async ax(options) {
    return this.request(['ax'], options);
  }

  async ocr(images, options) {
    return this.request(['ocr', ...images], options);
  }

  // mode: 'main', 'all' or 'window'. The helper takes any other word for
  // 'main', so a mistyped 'window' would capture the whole display: it is
  // refused here, as is a rule that can never take effect (see rules.js).
  async shot(mode, wid, base, hide = [], options) {
    if (!SHOT_MODES.includes(mode)) {
      throw new TypeError(`shot mode ${JSON.stringify(mode)} is not one of ${SHOT_MODES.join(', ')}`);
    }
    if (!Array.isArray(hide)) throw new TypeError('exclusion rules are an array of strings');
    hide.forEach(checkRule);
    return replies.shot(await this.request(['shot', mode, String(wid), base, ...hide], options));
  }

  async pack(out, images, options) {
    return replies.pack(await this.#archiveRequest(['pack', out, ...images], options));
  }

  async unpack(mov, index, out, options) {
    return replies.unpack(await this.#archiveRequest(['unpack', mov, String(index), out], options));
  }

  async icon(bundle, out, options) {
    await this.request(['icon', bundle, out], options);
  }

  async calendar(day, options) {
    return replies.calendar(await this.request(['calendar', day], options));
  }

  async idle(options) {
    return replies.idle(await this.request(['idle'], options));
  }

  async perm(options) {
    return replies.perm(await this.request(['perm'], options));
  }

  async reqscreen(options) {
    return replies.reqscreen(await this.request(['reqscreen'], options));
  }

  // Switches accessibility on for the whole session, lastingly: ask the
  // user first. { ax } tells whether it may be used now.
  async reqax(options) {
    return replies.reqax(await this.request(['reqax'], options));
  }
}

module.exports = { Helper, HelperError, findHelper, replies, rules };
