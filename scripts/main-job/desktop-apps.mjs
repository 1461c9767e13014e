// The applications the main job opens on a virtual desktop, so that the
// capture cycle sees a real desktop: a terminal, a GTK form with a name and
// a password field, and a browser showing a page served from 127.0.0.1.
import { createServer } from 'node:http';
import { mkdtempSync, openSync, closeSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { run, sleep, start, stopTree } from './processes.mjs';
import { VISIBLE_LINES_SCRIPT } from './visible-lines.mjs';

// Text and colour that only the terminal shows, so the report can tell
// whether the excluded application reached a screenshot.
export const TERMINAL_COLOUR = [0x6a, 0x1b, 0x9a];
const TERMINAL_BG = '#6a1b9a';

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Release checklist</title>
<style>
  body { font: 22px/1.5 "DejaVu Sans", sans-serif; margin: 40px; background: #fff; color: #111; }
  h1 { font-size: 34px; }
  li { margin: 6px 0; }
</style></head>
<body>
  <h1>Release checklist</h1>
  <p>Everything below must be done before Friday.</p>
  <ol>
    <li>Write the release notes</li>
    <li>Build the Debian package</li>
    <li>Run the capture cycle on a clean machine</li>
    <li>Send the report to the team</li>
  </ol>
  <form><label>Search <input name="q" value="segment size"></label></form>
  <script>${VISIBLE_LINES_SCRIPT}</script>
</body></html>`;

// Serves the browser's page on a free loopback port, and keeps the lines
// the page last said it shows (it posts them every second).
async function servePage() {
  let shown = null;
  const server = createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/lines') {
      let body = '';
      request.on('data', (d) => { body += d; });
      request.on('end', () => {
        try {
          shown = JSON.parse(body).lines.map((l) => l.text);
        } catch {
          // a cut report: the next one comes within a second
        }
        response.end();
      });
      return;
    }
    response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    response.end(PAGE);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  server.visibleLines = () => shown;
  return server;
}

// The id of the first visible window of the given WM_CLASS class, waiting
// until it is mapped. xdotool walks the window tree with Xlib, which ends
// it on BadWindow when a window vanishes mid-walk (Chromium makes and drops
// windows while it starts), so each failed search is simply tried again.
async function windowOf(className, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    try {
      const out = await run('xdotool', ['search', '--onlyvisible', '--class', className],
                            { timeoutMs: 5000 });
      const wid = Number(out.trim().split('\n')[0]);
      if (wid > 0) return wid;
    } catch (error) {
      if (Date.now() > deadline) throw error;
    }
    if (Date.now() > deadline) throw new Error(`no ${className} window within ${timeoutMs} ms`);
    await sleep(200);
  }
}

async function activate(wid) {
  try {
    await run('xdotool', ['windowactivate', '--sync', String(wid)], { timeoutMs: 3000 });
  } catch {
    // the window manager may refuse; the cycle goes on with whatever is in front
  }
}

async function keys(...names) {
  await run('xdotool', ['key', '--clearmodifiers', ...names], { timeoutMs: 3000 });
}

async function type(text) {
  await run('xdotool', ['type', '--delay', '20', text], { timeoutMs: 10000 });
}

// Opens the three applications and waits for their windows. `secret` is
// typed into the form's password field; the report checks that it never
// comes back in a reply.
export async function openApps({ secret, logDir, marker }) {
  const work = mkdtempSync(path.join(tmpdir(), 'helper-main-apps.'));
  const log = openSync(path.join(logDir, 'apps.log'), 'a');
  const server = await servePage();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const children = [];
  const apps = {};

  const stop = async () => {
    for (const child of children.reverse()) {
      if (child.pid) await stopTree(child.pid);
    }
    server.close();
    closeSync(log);
    rmSync(work, { recursive: true, force: true });
  };

  try {
    children.push(start('xterm', [
      '-fa', 'DejaVu Sans Mono', '-fs', '13', '-bg', TERMINAL_BG, '-fg', 'white',
      '-geometry', '72x20+30+60', '-T', 'build log',
      '-e', 'sh', '-c', `printf '%s\\n\\n$ make package\\n' '${marker}'; exec cat`,
    ], { log }));
    apps.terminal = { name: 'terminal (xterm)', rule: '~xterm', wid: await windowOf('XTerm') };

    children.push(start('zenity', [
      '--forms', '--title=Sync account', '--text=Sign in to the sync service',
      '--add-entry=Name', '--add-password=Password', '--width=460',
    ], { log }));
    apps.form = { name: 'GTK form (zenity)', wid: await windowOf('Zenity') };
    await activate(apps.form.wid);
    await type('Ada Lovelace');
    await keys('Tab');
    await type(secret);

    const browserArgs = [
      `--user-data-dir=${work}/chromium`, '--no-first-run', '--no-default-browser-check',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-gpu', '--disable-quic', '--disable-features=Translate,MediaRouter',
      '--password-store=basic', '--proxy-server=http://127.0.0.1:9',
      '--force-renderer-accessibility', '--window-position=820,90', '--window-size=1060,860',
    ];
    // Chromium refuses to start as root with its sandbox on; ordinary
    // users keep it. --test-type drops the warning bar about that flag.
    if (process.getuid?.() === 0) browserArgs.push('--no-sandbox', '--test-type');
    children.push(start('chromium', [...browserArgs, url], { log }));
    apps.browser = { name: 'browser (chromium)', wid: await windowOf('Chromium', 60000), url,
                     visibleLines: server.visibleLines };
    // Give the page time to paint before the first screenshot.
    await sleep(1500);
  } catch (error) {
    await stop();
    throw new Error(`could not open the desktop applications (see ${logDir}/apps.log): ${error.message}`);
  }

  // Brings the applications to the front in turn. The form first shows with
  // the focus where the password was typed; on later turns the focus moves
  // between the name and the password field.
  let turn = 0;
  let formTurns = 0;
  const order = [apps.terminal, apps.form, apps.browser];
  const next = async () => {
    const app = order[turn++ % order.length];
    await activate(app.wid);
    if (app === apps.form && formTurns++ > 0) {
      await keys(formTurns % 2 === 0 ? 'shift+Tab' : 'Tab').catch(() => {});
    }
    return app;
  };

  return { apps, next, stop };
}
