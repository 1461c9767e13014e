// The main job end to end on the virtual desktop it runs in: a short
// capture cycle with the real applications, then its HTML report opened in
// headless Chromium. Run inside scripts/with-desktop.sh with HELPER_BINARY
// set.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { checkReport } from './check-report.mjs';
import { browserMayNotPlay } from './summary.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const helper = process.env.HELPER_BINARY ?? path.resolve(here, '../../build/helper/helper');
const CYCLES = 3;
let dir;
let output;
let status;
let run;

before(async () => {
  dir = mkdtempSync(path.join(tmpdir(), 'helper-main-job.'));
  output = await new Promise((resolve, reject) => {
    execFile('node', [path.join(here, 'cycle.mjs'), '--helper', helper, '--cycles', String(CYCLES),
                      '--interval-ms', '700', '--apps', '--out', dir],
             { timeout: 240000 }, (error, stdout, stderr) => {
               // A run whose OCR missed the page in front ends with status 1
               // after its whole report; the test below fails on that verdict
               // with the report's own words.
               status = error ? error.code : 0;
               if (error && !(error.code === 1 && /^page text: {2}FAILED/m.test(stdout))) {
                 reject(new Error(`${error.message}\n${stdout}\n${stderr}`));
               } else {
                 resolve(stdout);
               }
             });
  });
  run = JSON.parse(readFileSync(path.join(dir, 'run.json'), 'utf8'));
});

after(() => {
  if (dir && !process.env.KEEP_MAIN_JOB) rmSync(dir, { recursive: true, force: true });
});

test('the cycle sees the applications and keeps the private parts out', () => {
  assert.equal(run.cycles.length, CYCLES);
  assert.match(output, new RegExp(`^cycle 1/${CYCLES} `, 'm'));
  // The applications come to the front in turn: terminal, form, browser.
  assert.deepEqual(run.cycles.map((c) => c.frontmost.value?.app),
                   ['XTerm', 'Zenity', 'Chromium Web Browser']);
  assert.ok(run.cycles.every((c) => c.picture), 'every cycle wrote a screenshot');
  assert.match(output, /typed password in any reply: no$/m);
  assert.match(output, /pixels of the excluded terminal's colour in any screenshot: 0$/m);
  assert.match(output, /the excluded terminal's text in any OCR result: no$/m);
  assert.ok(run.pack.value && !run.pack.value.error, `pack: ${JSON.stringify(run.pack)}`);
  assert.equal(run.probe.frames, CYCLES);
  assert.deepEqual(run.frames.map((f) => f.value?.ok), [true, true]);
  // The second client, started with HELPER_SEGMENT_CODEC=h264, packs the
  // same screenshots as H.264 at the same size; the default stays HEVC.
  assert.ok(run.h264.pack.value && !run.h264.pack.value.error, `h264 pack: ${JSON.stringify(run.h264.pack)}`);
  assert.equal(run.probe.codec, 'hevc');
  const { codec, frames, width, height } = run.h264.probe;
  assert.deepEqual({ codec, frames, width, height },
                   { codec: 'h264', frames: CYCLES, width: run.probe.width, height: run.probe.height });
  assert.match(output, /^report: {5}.*report\.html/m);
});

// At least 90 % of the page's own visible lines must be read from the shot
// with the browser in front, and the run's status must say so.
test('the OCR of the screenshot with the browser in front is held against the page\'s own lines', () => {
  const read = run.cycles.filter((c) => c.page);
  assert.equal(read.length, 1, 'the browser was in front once');
  // The heading, the sentence, four list items, the label and the field.
  assert.equal(read[0].page.known, 8, JSON.stringify(read[0].page));
  const verdict = /^page text: {2}(ok|FAILED): in 1 cycle\(s\) with the browser in front, at least (\d+) of 8/m.exec(output);
  assert.ok(verdict, output);
  assert.equal(Number(verdict[2]), read[0].page.found);
  assert.equal(verdict[1], read[0].page.found >= 0.9 * 8 ? 'ok' : 'FAILED');
  assert.equal(verdict[1], 'ok', output);
  assert.equal(status, 0);
});

test('the report renders in a browser: strip, timeline, both videos', async () => {
  const shot = path.join(dir, 'report-screenshot.png');
  const page = await checkReport(dir, shot);

  assert.equal(page.strip.length, CYCLES);
  for (const img of page.strip) {
    assert.equal(img.width, 1920, 'screenshot decoded at its own size');
    assert.ok(img.box.w > 100 && img.box.h > 50 && img.varied, JSON.stringify(img));
  }
  assert.equal(page.rows, CYCLES);
  assert.ok(page.table.h > 20 * CYCLES, JSON.stringify(page.table));

  const { video } = page;
  assert.ok(video && video.box.w > 0, 'the segment has a video element');
  assert.equal(video.codec, run.probe.codec);
  if (browserMayNotPlay(video.codec) && !video.canPlayHevc) {
    // The player stays dark; the page says so and shows the frames that
    // unpack extracted instead.
    assert.ok(page.hevcNote, 'the HEVC note is shown');
    assert.equal(page.frames.length, 2);
    for (const img of page.frames) assert.ok(img.width === run.probe.width && img.varied, JSON.stringify(img));
  } else {
    assert.ok(video.readyState >= 2 && video.painted, `first frame decoded: ${JSON.stringify(video)}`);
    assert.equal(video.videoWidth, run.probe.width);
  }

  // The H.264 segment plays: decoded at the segment's size, its clock runs,
  // and its first and last frames show the first and last screenshot
  // (closest of all the strip's, and close in colour too, which a wrong
  // colour matrix or range would spoil).
  const h264 = page.h264Video;
  const facts = JSON.stringify(h264);
  assert.ok(h264 && h264.box.w > 0, 'the H.264 segment has a video element');
  assert.equal(h264.codec, 'h264');
  assert.ok(h264.readyState >= 2 && h264.error === null && h264.painted, `decoded: ${facts}`);
  assert.deepEqual([h264.videoWidth, h264.videoHeight], [run.h264.probe.width, run.h264.probe.height]);
  assert.ok(h264.played > 0.2 && !h264.playError, `played: ${facts}`);
  for (const [frame, expected] of [[h264.first, 0], [h264.last, CYCLES - 1]]) {
    const closest = frame.indexOf(Math.min(...frame));
    assert.equal(closest, expected, `frame shows screenshot ${closest + 1}: ${facts}`);
    assert.ok(frame[expected] < 1.5, `colour difference to screenshot ${expected + 1}: ${facts}`);
  }

  assert.ok(page.screenshot.width >= 1000 && page.screenshot.height >= 1000, JSON.stringify(page.screenshot));
});
