// The desktop side of the corpus generator: wallpapers, the applications'
// windows and where the X server (or sway) put them, and the two captures.
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';

import { run, sleep, start, stopTree } from '../../../scripts/main-job/processes.mjs';
import { random } from './pages.mjs';

export { sleep };

// A picture the wallpaper tool can load: binary PPM, no library needed.
function writePpm(file, width, height, pixel) {
  const header = Buffer.from(`P6\n${width} ${height}\n255\n`);
  const data = Buffer.alloc(width * height * 3);
  for (let y = 0, o = 0; y < height; y++) {
    for (let x = 0; x < width; x++, o += 3) {
      const [r, g, b] = pixel(x, y);
      data[o] = r;
      data[o + 1] = g;
      data[o + 2] = b;
    }
  }
  writeFileSync(file, Buffer.concat([header, data]));
}

// A busy wallpaper: overlapping soft discs and hard-edged shapes in many
// colours over a gradient, with fine grain, the way a photograph or an
// illustration fills a screen. It has no text.
function busyWallpaper(file, width, height, seed) {
  const rnd = random(seed);
  const shapes = Array.from({ length: 60 }, () => ({
    x: rnd() * width, y: rnd() * height, r: (0.03 + rnd() * 0.18) * width,
    c: [rnd() * 255, rnd() * 255, rnd() * 255], hard: rnd() < 0.4, a: 0.35 + rnd() * 0.5,
  }));
  writePpm(file, width, height, (x, y) => {
    let c = [40 + 120 * (x / width), 60 + 80 * (y / height), 140 - 60 * (x / width)];
    for (const s of shapes) {
      const d = Math.hypot(x - s.x, y - s.y) / s.r;
      if (d >= 1) continue;
      const a = s.hard ? s.a : s.a * (1 - d * d);
      c = c.map((v, i) => v * (1 - a) + s.c[i] * a);
    }
    const grain = ((x * 73856093) ^ (y * 19349663)) % 17 - 8;
    return c.map((v) => Math.max(0, Math.min(255, v + grain)));
  });
}

// Sets the X root's wallpaper: black, a solid colour, a gradient or busy.
export async function setWallpaper(kind, { width, height, work, seed }) {
  if (kind === 'busy') {
    const file = path.join(work, `wallpaper-${seed}.ppm`);
    busyWallpaper(file, width, height, seed);
    await run('hsetroot', ['-fill', file]);
  } else if (kind === 'gradient') {
    await run('hsetroot', ['-add', '#0f2027', '-add', '#2c5364', '-add', '#c06c84', '-gradient', '35']);
  } else {
    await run('hsetroot', ['-solid', kind === 'black' ? '#000000' : kind]);
  }
}

// Serves the corpus pages and keeps the lines each page last reported.
export async function pageServer(pages) {
  const reports = new Map();
  const server = createServer((request, response) => {
    if (request.method === 'POST' && request.url === '/lines') {
      let body = '';
      request.on('data', (d) => { body += d; });
      request.on('end', () => {
        try {
          const report = JSON.parse(body);
          reports.set(report.page, { ...report, at: Date.now() });
        } catch {
          // a half-written report: the next one comes within a second
        }
        response.end();
      });
      return;
    }
    const html = pages.get(request.url);
    response.writeHead(html ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' });
    response.end(html ?? 'no such page');
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const url = (name) => `http://127.0.0.1:${server.address().port}${name}`;
  // The first report of `title` that arrived after `since`.
  const report = async (title, since, timeoutMs = 20000) => {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      const r = reports.get(title);
      if (r && r.at > since) return r;
      await sleep(100);
    }
    throw new Error(`the page "${title}" reported no lines`);
  };
  return { url, report, close: () => server.close() };
}

const escapeRegex = (s) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// The X window whose title is exactly `title`, once it is mapped.
export async function windowNamed(title, timeoutMs = 30000) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    try {
      const out = await run('xdotool', ['search', '--onlyvisible', '--name', `^${escapeRegex(title)}$`],
                            { timeoutMs: 5000 });
      const wid = Number(out.trim().split('\n')[0]);
      if (wid > 0) return wid;
    } catch {
      // not there yet, or a window vanished during the walk
    }
    await sleep(200);
  }
  throw new Error(`no window "${title}" within ${timeoutMs} ms`);
}

// Where the window's client area and its frame lie on the screen.
export async function geometry(wid) {
  const info = await run('xwininfo', ['-id', String(wid)]);
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const client = { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), w: num('Width'), h: num('Height') };
  let extents = [0, 0, 0, 0];
  try {
    const out = await run('xprop', ['-id', String(wid), '_NET_FRAME_EXTENTS']);
    const m = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(out);
    if (m) extents = m.slice(1).map(Number);
  } catch {
    // undecorated
  }
  const [l, r, t, b] = extents;
  return { client, frame: { x: client.x - l, y: client.y - t, w: client.w + l + r, h: client.h + t + b }, titleHeight: t };
}

// The managed windows bottom to top.
export async function stackingOrder() {
  const out = await run('xprop', ['-root', '_NET_CLIENT_LIST_STACKING']);
  return (out.match(/0x[0-9a-f]+/gi) ?? []).map((h) => Number.parseInt(h, 16));
}

export async function place(wid, { x, y, w, h }) {
  await run('xdotool', ['windowsize', '--sync', String(wid), String(w), String(h)]).catch(() => {});
  await run('xdotool', ['windowmove', '--sync', String(wid), String(x), String(y)]).catch(() => {});
}

export async function raise(wid) {
  await run('xdotool', ['windowactivate', '--sync', String(wid)], { timeoutMs: 5000 }).catch(() => {});
}

// Starts applications and stops every one of them, with their children.
export function processes() {
  const children = [];
  return {
    start(command, args, env) {
      const child = start(command, args, { env: env ?? process.env });
      children.push(child);
      return child;
    },
    async stopAll() {
      for (const child of children.splice(0).reverse()) if (child.pid) await stopTree(child.pid);
    },
  };
}

// One Chromium per scene, showing pages as application windows (no tab
// strip or address bar, so every text on the window is the page's own and
// the window manager's title). The system title bar is asked for, so the
// window manager draws the title as it does for every other window.
export async function launchBrowser(procs, { work, scale, url, wayland }) {
  const profile = path.join(work, `chromium-${Date.now()}`);
  mkdirSync(path.join(profile, 'Default'), { recursive: true });
  writeFileSync(path.join(profile, 'Default', 'Preferences'),
                JSON.stringify({ browser: { custom_chrome_frame: false } }));
  const common = [
    `--user-data-dir=${profile}`, '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-gpu',
    '--disable-quic', '--disable-features=Translate,MediaRouter', '--password-store=basic',
    '--proxy-server=http://127.0.0.1:9', `--force-device-scale-factor=${scale}`, '--hide-scrollbars',
  ];
  // Chromium's sandbox cannot start as root; ordinary users keep it.
  if (process.getuid?.() === 0) common.push('--no-sandbox', '--test-type');
  // Under sway the browser is an XWayland client, so its window can be found
  // and measured like every other.
  if (wayland) common.push('--ozone-platform=x11');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent' };
  procs.start('chromium', [...common, `--app=${url}`], env);
  // Further windows open in the running browser.
  return (next) => procs.start('chromium', [...common, `--app=${next}`], env);
}

// Captures the screen: the program's own `shot main 0 BASE` (JPEG) or a
// lossless PNG of the same display.
export async function capture({ helper, base, format, wayland, size }) {
  if (format === 'jpeg') {
    const out = await run(helper, ['shot', 'main', '0', base], { timeoutMs: 30000 });
    const file = JSON.parse(out.trim() || '[]')[0];
    if (!file) throw new Error(`shot wrote no picture: ${out}`);
    return file;
  }
  const file = `${base}.png`;
  if (wayland) {
    await run('grim', ['-t', 'png', file], { timeoutMs: 30000 });
  } else {
    await run('ffmpeg', ['-loglevel', 'error', '-y', '-f', 'x11grab', '-video_size', size, '-i',
                         process.env.DISPLAY, '-frames:v', '1', file], { timeoutMs: 30000 });
  }
  return file;
}
