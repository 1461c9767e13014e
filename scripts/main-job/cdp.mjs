// A minimal DevTools client over Chromium's --remote-debugging-pipe: the
// browser reads NUL-terminated JSON commands on fd 3 and answers on fd 4.
// Enough to open one page, evaluate scripts in it and take a screenshot,
// with no package to install.
import { spawn } from 'node:child_process';

import { stopTree } from './processes.mjs';

export async function launchChromium({ userDataDir, width = 1400, height = 1800 }) {
  const args = [
    '--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--proxy-server=http://127.0.0.1:9', `--user-data-dir=${userDataDir}`,
    `--window-size=${width},${height}`, '--hide-scrollbars', '--autoplay-policy=no-user-gesture-required',
    '--remote-debugging-pipe', 'about:blank',
  ];
  // Chromium's sandbox cannot start as root; ordinary users keep it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // Kept off the session bus: on a desktop whose accessibility bus is
  // switched on, headless Chromium's page loads stalled there for good.
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };
  const child = spawn(process.env.CHROMIUM ?? 'chromium', args,
                      { env, stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr = (stderr + d).slice(-4000); });
  const exited = new Promise((done) => child.once('exit', done));
  child.once('error', (e) => { stderr += e.message; });

  let nextId = 1;
  const waiting = new Map();
  const listeners = [];
  let buffer = '';
  child.stdio[4].setEncoding('utf8');
  child.stdio[4].on('data', (chunk) => {
    buffer += chunk;
    let end;
    while ((end = buffer.indexOf('\0')) >= 0) {
      const message = JSON.parse(buffer.slice(0, end));
      buffer = buffer.slice(end + 1);
      if (message.id && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} ${message.error.data ?? ''}`));
        else resolve(message.result);
      } else if (message.method) {
        for (const l of listeners) l(message);
      }
    }
  });
  exited.then(() => {
    for (const { reject } of waiting.values()) reject(new Error(`chromium exited: ${stderr.trim()}`));
    waiting.clear();
  });

  const send = (method, params = {}, sessionId, timeoutMs = 20000) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const timer = setTimeout(() => {
        waiting.delete(id);
        reject(new Error(`no answer to ${method} within ${timeoutMs} ms`));
      }, timeoutMs);
      const settle = (fn) => (value) => { clearTimeout(timer); fn(value); };
      waiting.set(id, { resolve: settle(resolve), reject: settle(reject) });
      child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
    });

  const event = (method, sessionId, timeoutMs = 15000) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no ${method} within ${timeoutMs} ms`)), timeoutMs);
      const l = (m) => {
        if (m.method === method && m.sessionId === sessionId) {
          clearTimeout(timer);
          listeners.splice(listeners.indexOf(l), 1);
          resolve(m.params);
        }
      };
      listeners.push(l);
    });

  // Opens `url` in a new page; returns helpers bound to that page.
  const open = async (url) => {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Page.enable', {}, sessionId);
    await send('Emulation.setDeviceMetricsOverride',
               { width, height, deviceScaleFactor: 1, mobile: false }, sessionId);
    const loaded = event('Page.loadEventFired', sessionId);
    await Promise.all([send('Page.navigate', { url }, sessionId), loaded]);
    return {
      evaluate: async (expression) => {
        const { result, exceptionDetails } = await send('Runtime.evaluate',
          { expression, awaitPromise: true, returnByValue: true }, sessionId, 60000);
        if (exceptionDetails) throw new Error(`page script failed: ${exceptionDetails.exception?.description ?? exceptionDetails.text}`);
        return result.value;
      },
      screenshot: async () => {
        const { data } = await send('Page.captureScreenshot', { format: 'png', captureBeyondViewport: true }, sessionId);
        return Buffer.from(data, 'base64');
      },
    };
  };

  // SIGTERM to the browser and its helpers (zygote, renderers), which
  // Chromium answers by shutting down; stragglers are killed.
  const close = async () => {
    if (child.pid) await stopTree(child.pid, 5000);
    await exited;
  };

  return { open, close };
}
