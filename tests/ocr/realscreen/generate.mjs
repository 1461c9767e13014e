#!/usr/bin/env node
// Generates the real-screen OCR corpus: real applications (Chromium pages,
// xterm, zenity dialogs) on the desktop this runs in, captured by the
// program's own `shot` (JPEG) or losslessly (PNG), each picture with the
// lines the applications themselves say are on screen.
//
//   node generate.mjs --helper PATH --out DIR [--set tune|heldout] [--only NAME,...]
//
// Runs the scenes of the set that fit this desktop: its screen size, and X11
// (openbox) or sway. For each: NAME.jpg or NAME.png, NAME.json (the scene,
// the windows and every truth line with its screen rectangle) and NAME.txt
// (the truth lines in reading order: window by window, top to bottom then
// left to right, each window's title first, then its lines as it lays them).
//
// Truth: a page measures its own lines (visible-lines.mjs); a terminal
// prints a known text into the grid it finds itself with and records what
// it printed; a dialog's lines are the texts it was given and its buttons.
// A line counts only when it lies wholly on the screen and no window above
// it covers any part of it.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { run } from '../../../scripts/main-job/processes.mjs';
import { capture, geometry, launchBrowser, pageServer, place, processes, raise, setWallpaper, sleep,
         stackingOrder, windowNamed } from './desktop.mjs';
import { pageHtml, pageTitle, random } from './pages.mjs';
import { SETS } from './scenes.mjs';

function options(argv) {
  const o = { set: 'tune', only: null };
  for (let i = 0; i < argv.length; i++) {
    const value = () => argv[++i];
    switch (argv[i]) {
      case '--helper': o.helper = path.resolve(value()); break;
      case '--out': o.out = path.resolve(value()); break;
      case '--set': o.set = value(); break;
      case '--only': o.only = value().split(','); break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!o.helper || !o.out || !SETS[o.set]) throw new Error('usage: generate.mjs --helper PATH --out DIR [--set tune|heldout] [--only NAME,...]');
  return o;
}

async function screenSize() {
  const out = await run('xwininfo', ['-root']);
  const w = Number(/Width:\s+(\d+)/.exec(out)[1]);
  const h = Number(/Height:\s+(\d+)/.exec(out)[1]);
  return { w, h };
}

// A terminal's text: build logs, listings and compiler output, seeded.
function terminalText(seed, count) {
  const rnd = random(seed);
  const word = () => ['build', 'src', 'main', 'test', 'capture', 'screen', 'window', 'helper', 'config',
                      'cache', 'render', 'packet', 'socket', 'thread', 'buffer'][Math.floor(rnd() * 15)];
  const out = [];
  for (let i = 0; i < count; i++) {
    const r = rnd();
    if (r < 0.3) {
      out.push(`[${String(i + 1).padStart(3)}/${count}] Building CXX object ${word()}/${word()}_${word()}.cpp.o`);
    } else if (r < 0.55) {
      out.push(`-rw-r--r-- 1 user user ${String(Math.floor(rnd() * 99999)).padStart(6)} Jan ${Math.floor(rnd() * 28) + 1} 10:${String(Math.floor(rnd() * 60)).padStart(2, '0')} ${word()}_${word()}.log`);
    } else if (r < 0.75) {
      out.push(`${word()}/${word()}.cpp:${Math.floor(rnd() * 900) + 10}:${Math.floor(rnd() * 80) + 1}: warning: unused variable '${word()}' [-Wunused]`);
    } else {
      out.push(`$ grep -rn "${word()}" ${word()}/ | head -${Math.floor(rnd() * 20) + 1}`);
    }
  }
  return out;
}

const DIALOGS = {
  info: { title: 'Update finished', lines: ['The update was installed.', 'Restart the program to use version 4.2.', '새 버전이 설치되었습니다.'],
          args: (d) => ['--info', `--title=${d.title}`, `--text=${d.lines.join('\n')}`, '--width=520'], buttons: ['OK'] },
  forms: { title: 'Sync account', lines: ['Sign in to the sync service', 'Name', 'Email', 'Password'],
           args: (d) => ['--forms', `--title=${d.title}`, `--text=${d.lines[0]}`, '--add-entry=Name', '--add-entry=Email',
                         '--add-password=Password', '--width=460'], buttons: ['Cancel', 'OK'] },
  question: { title: 'Delete files?', lines: ['Delete the 12 selected files?', '이 작업은 되돌릴 수 없습니다.'],
              args: (d) => ['--question', `--title=${d.title}`, `--text=${d.lines.join('\n')}`, '--width=480'], buttons: ['No', 'Yes'] },
  entry: { title: 'Rename file', lines: ['New name for the file:', 'quarterly-report-final.pdf'],
           args: (d) => ['--entry', `--title=${d.title}`, `--text=${d.lines[0]}`, `--entry-text=${d.lines[1]}`, '--width=480'],
           buttons: ['Cancel', 'OK'] },
};

const inside = (r, screen) => r.x >= 0 && r.y >= 0 && r.x + r.w <= screen.w && r.y + r.h <= screen.h;
const overlaps = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

async function runScene(scene, o, screen, desktop, work) {
  // sway tiles every window itself and has no title bars; openbox and KWin
  // place windows where asked and draw titles, and only X's root takes a
  // wallpaper.
  const wayland = desktop !== 'x11';
  const tiling = desktop === 'sway';
  // XWayland's root holds only X11 clients' pixels and KWin offers no
  // wlroots copy, so there only `shot` sees the screen.
  if (desktop === 'kwin' && scene.format !== 'jpeg') throw new Error('KWin scenes are captured by shot, as JPEG');
  const procs = processes();
  const pages = new Map();
  const server = await pageServer(pages);
  const windows = [];
  try {
    if (!wayland) await setWallpaper(scene.wallpaper, { width: screen.w, height: screen.h, work, seed: scene.name.length * 31 + 7 });
    const scale = screen.w >= 3000 ? 2 : 1;
    let openPage = null;
    for (const [index, plan] of scene.windows.entries()) {
      const seed = plan.seed ?? (scene.name.length * 100 + index * 17 + 1);
      const rect = { x: Math.round(plan.rect?.[0] * screen.w), y: Math.round(plan.rect?.[1] * screen.h),
                     w: Math.round(plan.rect?.[2] * screen.w), h: Math.round(plan.rect?.[3] * screen.h) };
      const w = { plan, rect, seed };
      if (plan.app === 'page') {
        const name = `/${scene.name}-${index}`;
        pages.set(name, pageHtml(plan.kind, { theme: plan.theme, seed, scroll: plan.scroll ?? 0 }));
        w.title = pageTitle(plan.kind, { theme: plan.theme, seed });
        if (!openPage) {
          openPage = await launchBrowser(procs, { work, scale, url: server.url(name), wayland });
        } else {
          openPage(server.url(name));
        }
      } else if (plan.app === 'xterm') {
        w.title = `terminal ${index + 1}`;
        const text = path.join(work, `term-${index}.txt`);
        w.truthFile = path.join(work, `term-${index}.truth`);
        w.go = path.join(work, `term-${index}.go`);
        writeFileSync(text, `${terminalText(seed, 200).join('\n')}\n`);
        // Waits until the window has its place, then fills the grid it has
        // (one row kept for the hidden cursor) and records what it printed.
        const script = `printf '\\033[?25l'; while [ ! -e '${w.go}' ]; do sleep 0.1; done; ` +
          `set -- $(stty size); clear; head -n $(($1 - 1)) '${text}' | cut -c1-$(($2 - 1)) > '${w.truthFile}.part'; ` +
          `cat '${w.truthFile}.part'; mv '${w.truthFile}.part' '${w.truthFile}'; exec sleep 100000`;
        const colours = plan.dark ? ['-bg', '#1d1f21', '-fg', '#c5c8c6'] : ['-bg', 'white', '-fg', 'black'];
        procs.start('xterm', ['-fa', 'DejaVu Sans Mono', '-fs', String(plan.font ?? 9), ...colours, '-T', w.title,
                              '-geometry', '80x24+0+0', '-e', 'sh', '-c', script]);
      } else {
        const d = DIALOGS[plan.form];
        w.title = d.title;
        w.dialog = d;
        procs.start('zenity', d.args(d), { ...process.env, NO_AT_BRIDGE: '1' });
      }
      w.wid = await windowNamed(w.title, 60000);
      windows.push(w);
    }

    // Places and raises the windows bottom to top (sway tiles them itself).
    if (!tiling) {
      for (const w of windows) {
        const g = await geometry(w.wid);
        const [l, r, t, b] = [g.client.x - g.frame.x, g.frame.x + g.frame.w - g.client.x - g.client.w,
                              g.client.y - g.frame.y, g.frame.y + g.frame.h - g.client.y - g.client.h];
        // xdotool moves the client area: the frame goes `l` and `t` further
        // up and left.
        if (w.plan.app === 'zenity') {
          await place(w.wid, { x: Math.round(w.plan.at[0] * screen.w) + l, y: Math.round(w.plan.at[1] * screen.h) + t, w: g.client.w, h: g.client.h });
        } else {
          await place(w.wid, { x: w.rect.x + l, y: w.rect.y + t, w: w.rect.w - l - r, h: w.rect.h - t - b });
        }
      }
    }
    for (const w of windows) await raise(w.wid);
    const settled = Date.now();
    await sleep(1500);
    for (const w of windows.filter((x) => x.go)) writeFileSync(w.go, '');

    // Truth from each application.
    const stack = await stackingOrder();
    for (const w of windows) {
      w.geometry = await geometry(w.wid);
      w.layer = stack.indexOf(w.wid);
      const { client } = w.geometry;
      w.lines = [];
      if (!tiling && w.geometry.titleHeight > 4) {
        w.lines.push({ text: w.title, x: w.geometry.frame.x, y: w.geometry.frame.y, w: w.geometry.frame.w, h: w.geometry.titleHeight, part: 'title' });
      }
      if (w.plan.app === 'page') {
        const report = await server.report(w.title, settled + 300);
        w.dpr = report.dpr;
        for (const l of report.lines) {
          w.lines.push({ text: l.text, x: client.x + l.x * report.dpr, y: client.y + l.y * report.dpr,
                         w: l.w * report.dpr, h: l.h * report.dpr });
        }
      } else if (w.plan.app === 'xterm') {
        const deadline = Date.now() + 10000;
        while (!existsSync(w.truthFile) && Date.now() < deadline) await sleep(100);
        const rows = readFileSync(w.truthFile, 'utf8').split('\n').slice(0, -1);
        const size = (await run('xprop', ['-id', String(w.wid), 'WM_NORMAL_HINTS'])).match(/resize increment: (\d+) by (\d+)/);
        const [cw, ch] = size ? [Number(size[1]), Number(size[2])] : [client.w / 80, client.h / 24];
        rows.forEach((text, i) => {
          if (text.trim()) w.lines.push({ text: text.trimEnd(), x: client.x + 2, y: client.y + 2 + i * ch, w: text.trimEnd().length * cw, h: ch });
        });
      } else {
        for (const text of [...w.dialog.lines, ...w.dialog.buttons]) {
          w.lines.push({ text, x: client.x, y: client.y, w: client.w, h: client.h });
        }
      }
    }
    await sleep(wayland ? 1000 : 300);
    const base = path.join(o.out, scene.name);
    const picture = await capture({ helper: o.helper, base, format: scene.format, wayland: tiling, size: `${screen.w}x${screen.h}` });

    // Only lines wholly on the screen and under no window above their own.
    for (const w of windows) {
      const above = windows.filter((x) => x.layer > w.layer).map((x) => x.geometry.frame);
      for (const l of w.lines) l.visible = inside(l, screen) && !above.some((f) => overlaps(l, f));
    }
    const bucket = screen.h / 20;
    const order = [...windows].sort((a, b) => Math.round(a.geometry.frame.y / bucket) - Math.round(b.geometry.frame.y / bucket)
                                             || a.geometry.frame.x - b.geometry.frame.x);
    const truth = order.flatMap((w) => w.lines.filter((l) => l.visible).map((l) => l.text));
    const record = {
      name: scene.name, class: scene.class, set: o.set, desktop, format: scene.format,
      picture: path.basename(picture), screen, wallpaper: wayland ? desktop : scene.wallpaper,
      windows: windows.map((w) => ({ app: w.plan.app, kind: w.plan.kind ?? w.plan.form, theme: w.plan.theme, title: w.title,
                                     frame: w.geometry.frame, client: w.geometry.client, layer: w.layer, dpr: w.dpr,
                                     lines: w.lines.map((l) => ({ ...l, x: Math.round(l.x), y: Math.round(l.y), w: Math.round(l.w), h: Math.round(l.h) })) })),
    };
    writeFileSync(`${base}.json`, `${JSON.stringify(record, null, 1)}\n`);
    writeFileSync(`${base}.txt`, `${truth.join('\n')}\n`);
    console.log(`${scene.name}: ${path.basename(picture)}, ${truth.length} visible lines of ${windows.reduce((n, w) => n + w.lines.length, 0)}`);
  } finally {
    await procs.stopAll();
    server.close();
  }
}

async function main() {
  const o = options(process.argv.slice(2));
  mkdirSync(o.out, { recursive: true });
  const desktop = process.env.HELPER_WAYLAND_COMPOSITOR ?? 'x11';
  const screen = await screenSize();
  const scenes = SETS[o.set].filter((s) => (s.desktop ?? 'x11') === desktop
    && (s.size ?? '1920x1080') === `${screen.w}x${screen.h}` && (!o.only || o.only.includes(s.name)));
  const work = mkdtempSync(path.join(tmpdir(), 'realscreen.'));
  let failed = 0;
  try {
    for (const scene of scenes) {
      try {
        await runScene(scene, o, screen, desktop, work);
      } catch (error) {
        failed++;
        console.error(`${scene.name}: ${error.message}`);
      }
    }
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  process.exitCode = failed ? 1 : 0;
}

main().catch((error) => {
  console.error(`generate: ${error.message}`);
  process.exitCode = 1;
});
