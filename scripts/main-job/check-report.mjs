// Opens a main-job report in headless Chromium, serves it from 127.0.0.1
// (a file:// page may not read its own video's pixels), takes a screenshot
// and measures what rendered: the screenshot strip, the timeline table,
// the video element and, for a segment the browser cannot decode, the
// frames extracted from it.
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

// Runs in the page: waits for images and the video, then measures them.
const MEASURE = `(async () => {
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { w: r.width, h: r.height }; };
  const loaded = (img) => img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; });
  const strip = [...document.querySelectorAll('#strip img')];
  const frames = [...document.querySelectorAll('#segment-frames img')];
  await Promise.all([...strip, ...frames].map(loaded));
  // Whether a drawable shows more than one colour.
  const varied = (source, w, h) => {
    const c = document.createElement('canvas'); c.width = 64; c.height = 36;
    const g = c.getContext('2d'); g.drawImage(source, 0, 0, 64, 36);
    const d = g.getImageData(0, 0, 64, 36).data;
    let min = 255, max = 0;
    for (let i = 0; i < d.length; i += 4) { const y = d[i] + d[i + 1] + d[i + 2]; min = Math.min(min, y); max = Math.max(max, y); }
    return max - min > 30;
  };
  const video = document.querySelector('#segment-video');
  let v = null;
  if (video) {
    if (video.readyState < 2 && !video.error) {
      await Promise.race([new Promise((r) => { video.addEventListener('loadeddata', r, { once: true });
                                              video.addEventListener('error', r, { once: true }); }), wait(10000)]);
    }
    v = { readyState: video.readyState, videoWidth: video.videoWidth, videoHeight: video.videoHeight,
          error: video.error ? video.error.code : null, codec: video.dataset.codec, box: box(video),
          painted: video.readyState >= 2 && varied(video),
          canPlayHevc: video.canPlayType('video/mp4; codecs="hvc1.1.6.L93.B0"') };
  }
  return {
    strip: strip.map((i) => ({ width: i.naturalWidth, box: box(i), varied: i.naturalWidth > 0 && varied(i) })),
    frames: frames.map((i) => ({ width: i.naturalWidth, box: box(i), varied: i.naturalWidth > 0 && varied(i) })),
    rows: document.querySelectorAll('#timeline tbody tr').length,
    table: box(document.querySelector('#timeline')),
    video: v,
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
