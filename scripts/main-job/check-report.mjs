// Opens a main-job report in headless Chromium, serves it from 127.0.0.1
// (a file:// page may not read its own video's pixels), takes a screenshot
// and measures what rendered: the screenshot strip, the timeline table,
// the video elements (what they decode and play) and, for a segment the
// browser cannot decode, the frames extracted from it.
import { createReadStream, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { launchChromium } from './cdp.mjs';

const TYPES = { '.html': 'text/html; charset=utf-8', '.jpg': 'image/jpeg', '.png': 'image/png',
                '.mov': 'video/quicktime', '.json': 'application/json' };

// Serves the files of `dir`, with byte ranges, which media elements use.
async function serve(dir) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
    const file = path.join(dir, name);
    let size;
    try {
      if (path.relative(dir, file).startsWith('..')) throw new Error('outside');
      size = statSync(file).size;
    } catch {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream',
                      'accept-ranges': 'bytes' };
    const range = /^bytes=(\d*)-(\d*)$/.exec(request.headers.range ?? '');
    if (range && size > 0) {
      const start = range[1] ? Number(range[1]) : Math.max(size - Number(range[2]), 0);
      const end = range[1] && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      response.writeHead(206, { ...headers, 'content-range': `bytes ${start}-${end}/${size}`,
                                'content-length': end - start + 1 });
      createReadStream(file, { start, end }).pipe(response);
    } else {
      response.writeHead(200, { ...headers, 'content-length': size });
      createReadStream(file).pipe(response);
    }
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return server;
}

// Runs in the page: waits for images and both videos, then measures them.
// A video that decodes is played for a moment, and its first and last frame
// are compared with every screenshot of the strip (mean difference per
// channel, 0-255, at 64x36), so a caller can tell which screenshot each
// frame shows.
const MEASURE = `(async () => {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { w: r.width, h: r.height }; };
  const loaded = (img) => img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; });
  const strip = [...document.querySelectorAll('#strip img')];
  const frames = [...document.querySelectorAll('#segment-frames img')];
  await Promise.all([...strip, ...frames].map(loaded));
  const pixels = (source) => {
    const c = document.createElement('canvas'); c.width = 64; c.height = 36;
    const g = c.getContext('2d'); g.drawImage(source, 0, 0, 64, 36);
    return g.getImageData(0, 0, 64, 36).data;
  };
  // Whether a drawable shows more than one colour.
  const varied = (source) => {
    const d = pixels(source);
    let min = 255 * 3, max = 0;
    for (let i = 0; i < d.length; i += 4) { const y = d[i] + d[i + 1] + d[i + 2]; min = Math.min(min, y); max = Math.max(max, y); }
    return max - min > 30;
  };
  // Between pixels taken once (a video's frame may change while it is
  // compared) and a drawable.
  const difference = (x, b) => {
    const y = pixels(b);
    let sum = 0;
    for (let i = 0; i < x.length; i += 4) sum += Math.abs(x[i] - y[i]) + Math.abs(x[i + 1] - y[i + 1]) + Math.abs(x[i + 2] - y[i + 2]);
    return sum / (x.length / 4 * 3);
  };
  const until = (video, events, done, ms) => done() ? null : Promise.race([
    new Promise((r) => { const check = () => { if (done()) r(); }; for (const e of events) video.addEventListener(e, check); }),
    wait(ms)]);
  const measureVideo = async (video) => {
    if (!video) return null;
    await until(video, ['loadeddata', 'error'], () => video.readyState >= 2 || video.error, 10000);
    const v = { readyState: video.readyState, videoWidth: video.videoWidth, videoHeight: video.videoHeight,
                error: video.error ? video.error.code : null, codec: video.dataset.codec, box: box(video),
                duration: video.duration, painted: video.readyState >= 2 && varied(video) };
    if (!v.painted) return v;
    const first = pixels(video);
    v.first = strip.map((img) => difference(first, img));
    // Played: the clock must move on its own.
    await video.play().catch((e) => { v.playError = String(e); });
    await until(video, ['timeupdate', 'ended', 'error'], () => video.currentTime > 0.2 || video.ended || video.error, 5000);
    v.played = video.currentTime;
    video.pause();
    // The last frame is shown for the last second of the segment. 'seeked'
    // can come before that frame is the one a canvas draws; the video frame
    // callback comes once it is.
    const shown = Promise.race([new Promise((r) => video.requestVideoFrameCallback(r)), wait(5000)]);
    video.currentTime = Math.max(video.duration - 0.5, 0);
    await until(video, ['seeked', 'error'], () => !video.seeking && video.readyState >= 2, 5000);
    await shown;
    const last = pixels(video);
    v.last = strip.map((img) => difference(last, img));
    return v;
  };
  const hevc = await measureVideo(document.querySelector('#segment-video'));
  if (hevc) hevc.canPlayHevc = document.createElement('video').canPlayType('video/mp4; codecs="hvc1.1.6.L93.B0"');
  return {
    strip: strip.map((i) => ({ width: i.naturalWidth, box: box(i), varied: i.naturalWidth > 0 && varied(i) })),
    frames: frames.map((i) => ({ width: i.naturalWidth, box: box(i), varied: i.naturalWidth > 0 && varied(i) })),
    rows: document.querySelectorAll('#timeline tbody tr').length,
    table: box(document.querySelector('#timeline')),
    video: hevc,
    h264Video: await measureVideo(document.querySelector('#h264-video')),
    hevcNote: !!document.querySelector('#hevc-note'),
    title: document.title,
  };
})()`;

// Opens `dir`/report.html; writes the page's screenshot to `screenshotFile`
// and returns the measurements plus the screenshot's pixel size.
export async function checkReport(dir, screenshotFile) {
  const profile = mkdtempSync(path.join(tmpdir(), 'helper-report-chromium.'));
  const server = await serve(dir);
  const browser = await launchChromium({ userDataDir: profile });
  try {
    const page = await browser.open(`http://127.0.0.1:${server.address().port}/report.html`);
    const measured = await page.evaluate(MEASURE);
    const png = await page.screenshot();
    writeFileSync(screenshotFile, png);
    // PNG signature, then the IHDR chunk's width and height.
    const isPng = png.subarray(1, 4).toString() === 'PNG';
    measured.screenshot = { bytes: png.length, width: isPng ? png.readUInt32BE(16) : 0,
                            height: isPng ? png.readUInt32BE(20) : 0 };
    return measured;
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}
