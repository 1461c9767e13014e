#!/usr/bin/env node
// The cost of logging all day: scripted desktop sessions on the X desktop
// this runs in, each watched by the capture cycle of a screen logger (once
// a second `frontmost`, `shot main 0 BASE`, `ocr BASE.jpg`) through one
// co-process started for the session.
//
//   node all_day.mjs --helper PATH --out DIR [--seconds 60] [--sessions typing,terminal,...]
//
// Sessions: typing (keys typed into a Chromium page, three characters every
// 300 ms), terminal (an xterm printing four lines a second), reading (a long
// page scrolled every five seconds), switching (three maximised
// applications brought to the front in turn every three seconds), idle (a
// terminal showing a clock). Prints one JSON line per session: CPU seconds
// of the co-process per minute (user + system, from /proc/PID/stat, counted
// from the end of the first cycle, which loads the engines), peak and final
// resident memory, each command's share of that CPU time, and the OCR's
// line recall against what the applications said was on screen (the page's
// own visible lines, the terminal's printed rows, the window titles).
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Helper } from '../../clients/node/index.js';
import { addScores, rates, scoreLines } from '../../scripts/main-job/line-recall.mjs';
import { VISIBLE_LINES_SCRIPT } from '../../scripts/main-job/visible-lines.mjs';
import { run, sleep } from '../../scripts/main-job/processes.mjs';
import { launchBrowser, pageServer, place, processes, raise, setWallpaper, windowNamed } from '../../tests/ocr/realscreen/desktop.mjs';
import { random, sentence } from '../../tests/ocr/realscreen/pages.mjs';

const TICKS_PER_SECOND = 100;

function options(argv) {
  const o = { seconds: 60, sessions: ['typing', 'terminal', 'reading', 'switching', 'idle'] };
  for (let i = 0; i < argv.length; i++) {
    const value = () => argv[++i];
    switch (argv[i]) {
      case '--helper': o.helper = path.resolve(value()); break;
      case '--out': o.out = path.resolve(value()); break;
      case '--seconds': o.seconds = Number(value()); break;
      case '--sessions': o.sessions = value().split(','); break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!o.helper || !o.out || !(o.seconds > 0)) throw new Error('usage: all_day.mjs --helper PATH --out DIR [--seconds N] [--sessions A,B]');
  return o;
}

const cpuTicks = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]);  // utime, stime
};
const memoryMb = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

const pageDoc = (title, body, extra = '') => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>
<style>body { font: 17px/1.5 "DejaVu Sans", "Noto Sans CJK KR", sans-serif; margin: 30px 60px; background: #fff; color: #1d1d1f; }
#pad { min-height: 300px; border: 1px solid #ccc; padding: 10px; outline: none; } ::-webkit-scrollbar { display: none; }</style></head>
<body>${body}<script>window.visibleLinesEveryMs = 200;</script><script>${VISIBLE_LINES_SCRIPT}</script>${extra}</body></html>`;

const paragraphs = (seed, count) => {
  const rnd = random(seed);
  return Array.from({ length: count }, () => `<p>${sentence(rnd, 9)} ${sentence(rnd, 8)} ${sentence(rnd, 7)}</p>`).join('');
};

function terminalLines(seed, count) {
  const rnd = random(seed);
  const words = ['request', 'served', 'cache', 'miss', 'worker', 'queue', 'flush', 'index', 'upload', 'session'];
  return Array.from({ length: count }, (_, i) => `${String(10 + (i >> 6)).padStart(2, '0')}:${String((i >> 2) % 60).padStart(2, '0')}.${i % 4}` +
    ` [${words[Math.floor(rnd() * 10)]}] ${words[Math.floor(rnd() * 10)]} ${Math.floor(rnd() * 99999)} ${words[Math.floor(rnd() * 10)]} done in ${Math.floor(rnd() * 900)} ms`);
}

// An xterm whose text is known: `script` prints it (its lines also go to
// `log`, so what the grid shows is known), and the title is its own.
async function terminal(procs, work, { title, script, geometry = '110x40+60+60', font = 10 }) {
  procs.start('xterm', ['-fa', 'DejaVu Sans Mono', '-fs', String(font), '-bg', 'white', '-fg', 'black', '-T', title,
                        '-geometry', geometry, '-e', 'sh', '-c', `printf '\\033[?25l'; ${script}`]);
  return windowNamed(title);
}
const lastLines = (file, n) => {
  let text = '';
  try { text = readFileSync(file, 'utf8'); } catch { /* nothing printed yet */ }
  return text.split('\n').filter(Boolean).slice(-n);
};

// Each session sets up its desktop and returns { truth(): lines on screen
// now, tick(i): its scripted action at second i, settle(): lines that must
// hold both before and after the capture }.
const SESSIONS = {
  async typing({ procs, work, server, pages, seconds }) {
    const title = 'Meeting notes';
    pages.set('/typing', pageDoc(title, `<h1>Meeting notes</h1>${paragraphs(11, 2)}<div id="pad" contenteditable="true"></div>`,
                                 `<script>document.getElementById('pad').focus();</script>`));
    await launchBrowser(procs, { work, scale: 1, url: server.url('/typing') });
    const wid = await windowNamed(title, 60000);
    await place(wid, { x: 100, y: 60, w: 1300, h: 900 });
    await raise(wid);
    await run('xdotool', ['mousemove', '600', '500', 'click', '1']);
    const rnd = random(12);
    // Ten characters a second for the whole session, sentences of about 50.
    const text = Array.from({ length: Math.ceil(seconds / 5) + 10 }, () => sentence(rnd, 8, false)).join(' ');
    // About three characters every 300 ms, for as long as the session lasts.
    procs.start('xdotool', ['type', '--delay', '100', text]);
    return { truth: async () => [title, ...(await server.report(title, 0)).lines.map((l) => l.text)] };
  },
  async terminal({ procs, work }) {
    const source = path.join(work, 'printed.txt');
    const log = path.join(work, 'shown.log');
    writeFileSync(source, `${terminalLines(21, 2000).join('\n')}\n`);
    const title = 'server log';
    await terminal(procs, work, { title, script: `while read -r l; do printf '%s\\n' "$l" >> '${log}'; printf '%s\\n' "$l"; sleep 0.25; done < '${source}'; exec sleep 100000` });
    return { truth: async () => [title, ...lastLines(log, 39)], settle: true };
  },
  async reading({ procs, work, server, pages }) {
    const title = 'Long read';
    pages.set('/reading', pageDoc(title, `<h1>Long read</h1>${paragraphs(31, 60)}`));
    await launchBrowser(procs, { work, scale: 1, url: server.url('/reading') });
    const wid = await windowNamed(title, 60000);
    await place(wid, { x: 200, y: 40, w: 1200, h: 1000 });
    await raise(wid);
    await run('xdotool', ['mousemove', '700', '500']);
    return {
      truth: async () => [title, ...(await server.report(title, 0)).lines.map((l) => l.text)],
      tick: async (i) => { if (i % 5 === 4) await run('xdotool', ['click', '--repeat', '3', '5']); },
    };
  },
  async switching({ procs, work, server, pages }) {
    const rect = { x: 0, y: 0, w: 1920, h: 1055 };
    pages.set('/switching', pageDoc('Project plan', `<h1>Project plan</h1>${paragraphs(41, 8)}`));
    await launchBrowser(procs, { work, scale: 1, url: server.url('/switching') });
    const page = await windowNamed('Project plan', 60000);
    const listing = terminalLines(42, 30);
    const listingFile = path.join(work, 'listing.txt');
    writeFileSync(listingFile, `${listing.join('\n')}\n`);
    const term = await terminal(procs, work, { title: 'build shell', script: `cat '${listingFile}'; exec sleep 100000` });
    const noteLines = terminalLines(43, 10).map((l) => l.slice(12));
    const noteFile = path.join(work, 'notes.txt');
    writeFileSync(noteFile, `${noteLines.join('\n')}\n`);
    procs.start('zenity', ['--text-info', '--title=Release notes', `--filename=${noteFile}`, '--width=900', '--height=700'],
                { ...process.env, NO_AT_BRIDGE: '1' });
    const notes = await windowNamed('Release notes');
    for (const wid of [page, term, notes]) await place(wid, { ...rect, w: rect.w - 2, h: rect.h - 25 });
    const apps = [
      { wid: page, truth: async () => ['Project plan', ...(await server.report('Project plan', 0)).lines.map((l) => l.text)] },
      { wid: term, truth: async () => ['build shell', ...listing] },
      { wid: notes, truth: async () => ['Release notes', ...noteLines] },
    ];
    let front = 0;
    await raise(apps[front].wid);
    return {
      truth: () => apps[front].truth(),
      tick: async (i) => {
        if (i % 3 === 2) {
          front = (front + 1) % apps.length;
          await raise(apps[front].wid);
        }
      },
    };
  },
  async idle({ procs, work }) {
    const title = 'clock';
    const shown = path.join(work, 'clock.log');
    await terminal(procs, work, { title, geometry: '24x3+800+500', font: 14,
                                  script: `while :; do t=$(date +%H:%M:%S); printf '\\r  %s  ' "$t"; echo "$t" >> '${shown}'; sleep 1; done` });
    return { truth: async () => [title, ...lastLines(shown, 1)], settle: true };
  },
};

async function session(name, o) {
  const procs = processes();
  const pages = new Map();
  const server = await pageServer(pages);
  const work = mkdtempSync(path.join(tmpdir(), `all-day-${name}.`));
  const dir = path.join(o.out, name);
  mkdirSync(dir, { recursive: true });
  const helper = new Helper({ binary: o.helper, timeoutMs: 60000 });
  try {
    await setWallpaper('black', { width: 1920, height: 1080, work, seed: 1 });
    const s = await SESSIONS[name]({ procs, work, server, pages, seconds: o.seconds });
    await sleep(1500);
    const spent = { frontmost: 0, shot: 0, ocr: 0 };
    let score = { known: 0, found: 0, bestErrors: 0, length: 0, orderErrors: 0, orderLength: 0 };
    let startTicks = 0;
    let firstRss = 0;
    const cycles = Math.round(o.seconds) + 1;
    const t0 = performance.now();
    for (let i = 0; i < cycles; i++) {
      const wait = t0 + i * 1000 - performance.now();
      if (wait > 0) await sleep(wait);
      await s.tick?.(i);
      const before = await s.truth();
      const base = path.join(dir, `shot-${i % 2}`);
      const timed = async (command, fn) => {
        const ticks = helper.pid ? cpuTicks(helper.pid) : 0;
        const value = await fn();
        if (i > 0) spent[command] += cpuTicks(helper.pid) - ticks;
        return value;
      };
      await timed('frontmost', () => helper.frontmost());
      const files = await timed('shot', () => helper.shot('main', 0, base));
      const text = files?.[0] ? await timed('ocr', () => helper.ocr([files[0]])) : '';
      if (i === 0) {
        startTicks = cpuTicks(helper.pid);
        firstRss = memoryMb(helper.pid, 'VmRSS');
        continue;
      }
      let known = before;
      if (s.settle) {
        const after = new Set(await s.truth());
        known = before.filter((l) => after.has(l));
      }
      appendFileSync(path.join(dir, 'cycles.txt'), `== ${i}\n-- known\n${known.join('\n')}\n-- read\n${text}\n`);
      score = addScores(score, scoreLines(known.join('\n'), text));
    }
    const minutes = (performance.now() - t0 - 1000) / 60000;
    const ticks = cpuTicks(helper.pid) - startTicks;
    const total = Object.values(spent).reduce((a, b) => a + b, 0) || 1;
    return {
      session: name, cycles: cycles - 1, seconds: Math.round(minutes * 60),
      cpuSecondsPerMinute: ticks / TICKS_PER_SECOND / minutes,
      rssAfterFirstCycleMb: firstRss, peakRssMb: memoryMb(helper.pid, 'VmHWM'), finalRssMb: memoryMb(helper.pid, 'VmRSS'),
      share: Object.fromEntries(Object.entries(spent).map(([k, v]) => [k, v / total])),
      recall: rates(score).recall, lines: score.known,
    };
  } finally {
    await helper.close();
    await procs.stopAll();
    server.close();
    rmSync(work, { recursive: true, force: true });
  }
}

async function main() {
  const o = options(process.argv.slice(2));
  for (const name of o.sessions) {
    if (!SESSIONS[name]) throw new Error(`no session ${name}`);
    console.log(JSON.stringify(await session(name, o)));
  }
}

main().catch((error) => {
  console.error(`all_day: ${error.message}`);
  process.exitCode = 1;
});
