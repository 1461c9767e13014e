#!/usr/bin/env node
// The main job: the capture cycle the desktop application runs, through one
// `helper --helper` co-process driven by the Node client.
//
//   node cycle.mjs --helper PATH [--cycles N] [--interval-ms MS] [--out DIR]
//                  [--hide RULE] [--apps | --no-apps]
//
// Every interval for N cycles: frontmost, shot all with the exclusion rule,
// ocr of the new screenshot. Then pack all screenshots into a segment (the
// default codec, HEVC) and unpack its first and last frame, and pack them
// once more as H.264 through a second client started with
// HELPER_SEGMENT_CODEC=h264, the way an application that plays segments in
// Chromium or Electron starts the helper. Prints a progress line per cycle
// and a report, and writes report.html beside the files.
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { randomBytes } from 'node:crypto';

import { Helper } from '../../clients/node/index.js';
import { TERMINAL_COLOUR, openApps } from './desktop-apps.mjs';
import { sleep } from './processes.mjs';
import { colourPixels, probeSegment } from './media.mjs';
import { writeHtmlReport } from './report-html.mjs';
import { printReport } from './report-text.mjs';
import { scoreLines } from './line-recall.mjs';
import { lines, pageReading } from './summary.mjs';

function options(argv) {
  const o = { cycles: 20, intervalMs: 1000, hide: '~xterm', apps: undefined, out: undefined };
  for (let i = 0; i < argv.length; i++) {
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    switch (argv[i]) {
      case '--helper': o.helper = value(); break;
      case '--cycles': o.cycles = Number(value()); break;
      case '--interval-ms': o.intervalMs = Number(value()); break;
      case '--out': o.out = value(); break;
      case '--hide': o.hide = value(); break;
      case '--apps': o.apps = true; break;
      case '--no-apps': o.apps = false; break;
      default: throw new Error(`unknown option ${argv[i]}`);
    }
  }
  if (!o.helper) throw new Error('--helper PATH is required');
  if (!Number.isInteger(o.cycles) || o.cycles < 1) throw new Error('--cycles takes a whole number above 0');
  if (!(o.intervalMs >= 0)) throw new Error('--interval-ms takes a number of milliseconds');
  // Applications are opened on a desktop of our own, never uninvited on
  // the user's.
  o.apps ??= process.env.HELPER_IN_DESKTOP === '1';
  return o;
}

// Runs one request and measures it; a failure becomes { error } so that a
// command that is missing or broken shows in the report instead of ending
// the job.
async function timed(fn) {
  const began = performance.now();
  try {
    const value = await fn();
    return { value, ms: performance.now() - began };
  } catch (error) {
    return { error: error.message, ms: performance.now() - began };
  }
}

const fmtMs = (ms) => `${Math.round(ms)} ms`;

function progressLine(i, n, at, entry) {
  const front = entry.frontmost.value;
  const seen = front ? `${front.app || '(no app)'}${front.secure ? ' [password field]' : ''}`
                     : `frontmost failed: ${entry.frontmost.error}`;
  const shots = entry.shot.value ? `${entry.shot.value.length} file(s)` : `failed: ${entry.shot.error}`;
  const ocr = entry.ocr
    ? (entry.ocr.value !== undefined ? `${lines(entry.ocr.value).length} line(s)` : `failed: ${entry.ocr.error}`)
    : 'skipped';
  const page = entry.page ? `, ${entry.page.found}/${entry.page.known} page lines` : '';
  return `cycle ${String(i + 1).padStart(String(n).length)}/${n}  +${(at / 1000).toFixed(1)}s  ` +
         `frontmost ${fmtMs(entry.frontmost.ms)} ${seen} | shot ${fmtMs(entry.shot.ms)} ${shots} | ` +
         `ocr ${entry.ocr ? fmtMs(entry.ocr.ms) : ''} ${ocr}${page}`;
}

async function main() {
  const o = options(process.argv.slice(2));
  const stamp = new Date().toISOString().replace(/[:.]/g, '-').slice(0, 19);
  const dir = path.resolve(o.out ?? path.join('main-job', stamp));
  mkdirSync(dir, { recursive: true });

  const secret = `pw-${randomBytes(6).toString('hex')}`;
  const marker = `TERMINAL ONLY ${randomBytes(3).toString('hex').toUpperCase()}`;
  let desktop = null;
  if (o.apps) {
    console.log('opening a terminal, a GTK form and a browser ...');
    desktop = await openApps({ secret, marker, logDir: dir });
  }

  const helper = new Helper({ binary: o.helper });
  // Only its archive process ever starts, for the one pack.
  const playable = new Helper({ binary: o.helper, env: { ...process.env, HELPER_SEGMENT_CODEC: 'h264' } });
  const diagnostics = [];
  for (const client of [helper, playable]) client.on('stderr', (line) => diagnostics.push(line));
  const run = { options: o, dir, cycles: [], diagnostics, secret, marker, apps: desktop?.apps };
  const interrupted = new Promise((done) => {
    process.once('SIGINT', () => done('interrupted'));
    process.once('SIGTERM', () => done('interrupted'));
  });
  let stopped = false;
  interrupted.then(() => { stopped = true; });

  try {
    const perm = await timed(() => helper.perm());
    run.perm = perm;
    console.log(`helper pid ${helper.pid}; perm ${perm.value ? JSON.stringify(perm.value) : perm.error}`);
    console.log(`${o.cycles} cycles, one every ${o.intervalMs} ms, hiding ${o.hide}; files in ${dir}`);
    const t0 = performance.now();
    for (let i = 0; i < o.cycles && !stopped; i++) {
      const due = t0 + i * o.intervalMs;
      const wait = due - performance.now();
      if (wait > 0) await Promise.race([sleep(wait), interrupted]);
      if (stopped) break;
      const at = performance.now() - t0;
      const activated = desktop ? await desktop.next() : null;
      const entry = { index: i, at, activated: activated?.name };
      entry.frontmost = await timed(() => helper.frontmost());
      entry.shot = await timed(() => helper.shot('all', 0, path.join(dir, `shot-${i + 1}`), [o.hide]));
      const picture = entry.shot.value?.[0];
      if (picture) entry.ocr = await timed(() => helper.ocr([picture]));
      entry.picture = picture;
      // With the browser in front, its page's lines are on the screenshot.
      const shown = activated === desktop?.apps.browser ? activated.visibleLines() : null;
      if (shown?.length && entry.ocr?.value !== undefined) {
        const { known, found, missed } = scoreLines(shown.join('\n'), entry.ocr.value);
        entry.page = { known, found, missed };
      }
      run.cycles.push(entry);
      console.log(progressLine(i, o.cycles, at, entry));
    }
    run.elapsedMs = performance.now() - t0;

    const pictures = run.cycles.map((c) => c.picture).filter(Boolean);
    const segment = path.join(dir, 'segment.mov');
    console.log(`packing ${pictures.length} screenshot(s) ...`);
    run.pack = await timed(() => helper.pack(segment, pictures));
    run.segment = segment;
    const packed = run.pack.value && !run.pack.value.error;
    const last = Math.max(pictures.length - 1, 0);
    run.frames = [];
    if (packed) {
      for (const [label, index] of [['first', 0], ['last', last]]) {
        const out = path.join(dir, `frame-${label}.jpg`);
        run.frames.push({ label, index, out, ...(await timed(() => helper.unpack(segment, index, out))) });
      }
    }
    run.probe = packed ? await probeSegment(segment) : { error: 'no segment was written' };

    const h264 = path.join(dir, 'segment-h264.mov');
    console.log('packing them again with HELPER_SEGMENT_CODEC=h264 ...');
    run.h264 = { segment: h264, pack: await timed(() => playable.pack(h264, pictures)) };
    const h264Packed = run.h264.pack.value && !run.h264.pack.value.error;
    run.h264.probe = h264Packed ? await probeSegment(h264) : { error: 'no segment was written' };
    if (desktop) {
      run.excludedPixels = await Promise.all(pictures.map((p) => colourPixels(p, TERMINAL_COLOUR)));
    }
  } finally {
    await Promise.all([helper.close(), playable.close()]);
    if (desktop) await desktop.stop();
  }

  const html = writeHtmlReport(run);
  writeFileSync(path.join(dir, 'run.json'), JSON.stringify({ ...run, secret: undefined }, null, 2));
  printReport(run, html);
  if (stopped) process.exitCode = 130;
  else if (!pageReading(run).ok) process.exitCode = 1;
}

main().catch((error) => {
  console.error(`main job: ${error.message}`);
  process.exitCode = 1;
});
