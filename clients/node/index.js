// Client for the helper's co-process protocol: one long-lived
// `helper --helper` process, one request in flight at a time, each reply
// parsed into the command's typed result.
import { Coprocess } from './src/coprocess.js';
import { HelperError } from './src/errors.js';
import { replies } from './src/replies.js';

export { HelperError, replies };

export class Helper {
  #process;

  // options.binary: the helper program (default: $HELPER_BINARY, else
  //   `helper` on PATH); options.timeoutMs: default time limit per request
  //   (0, the default, waits as long as the command takes); options.env and
  //   options.cwd go to the process.
  constructor(options = {}) {
    this.#process = new Coprocess({
      binary: options.binary ?? process.env.HELPER_BINARY ?? 'helper',
      env: options.env,
      cwd: options.cwd,
      timeoutMs: options.timeoutMs ?? 0,
    });
  }

  get pid() {
    return this.#process.pid;
  }

  // Events: 'spawn' (pid), 'exit' ({pid, code, signal}), 'stderr' (one
  // diagnostic line of the helper, such as "shot: ...").
  on(event, listener) {
    this.#process.on(event, listener);
    return this;
  }

  off(event, listener) {
    this.#process.off(event, listener);
    return this;
  }

  // The raw reply string of any argument list.
  request(args, options) {
    return this.#process.request(args, options);
  }

  close(options) {
    return this.#process.close(options);
  }

  kill() {
    return this.#process.kill();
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

  async shot(mode, wid, base, hide = [], options) {
    return replies.shot(await this.request(['shot', mode, String(wid), base, ...hide], options));
  }

  async pack(out, images, options) {
    return replies.pack(await this.request(['pack', out, ...images], options));
  }

  async unpack(mov, index, out, options) {
    return replies.unpack(await this.request(['unpack', mov, String(index), out], options));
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
}
