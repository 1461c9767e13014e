// report.html: one page beside the files, with relative links only, so the
// folder can be moved or opened from anywhere.
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { browserMayNotPlay, lines, mib, summarise } from './summary.mjs';

const escape = (text) =>
  String(text ?? '').replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

const STYLE = `
  body { font: 15px/1.45 "DejaVu Sans", system-ui, sans-serif; margin: 24px; color: #1d1d1f; background: #fafafa; }
  h1 { font-size: 24px; margin: 0 0 4px; }
  h2 { font-size: 18px; margin: 28px 0 8px; }
  .facts { color: #555; margin: 0; }
  #strip { display: flex; gap: 8px; overflow-x: auto; padding-bottom: 8px; }
  #strip figure, #segment-frames figure { margin: 0; flex: none; }
  #strip img { width: 192px; height: auto; border: 1px solid #ccc; display: block; background: #eee; }
  figcaption { font-size: 12px; color: #555; max-width: 192px; overflow: hidden; text-overflow: ellipsis; white-space: nowrap; }
  #segment { display: flex; gap: 16px; flex-wrap: wrap; align-items: flex-start; }
  video { width: 480px; background: #222; }
  #segment-frames { display: flex; gap: 8px; }
  #segment-frames img { width: 240px; border: 1px solid #ccc; display: block; }
  .note { background: #fff4d6; border: 1px solid #e8cf87; padding: 6px 10px; max-width: 760px; }
  table { border-collapse: collapse; background: #fff; }
  th, td { border: 1px solid #ddd; padding: 3px 8px; text-align: left; font-size: 13px; vertical-align: top; }
  th { background: #f0f0f0; }
  td.num { text-align: right; font-variant-numeric: tabular-nums; }
  pre { background: #fff; border: 1px solid #ddd; padding: 8px; max-width: 900px; white-space: pre-wrap; }
  .ok { color: #1b7f2a; } .bad { color: #b00020; font-weight: bold; }
`;

function strip(run, s) {
  const figures = run.cycles.filter((c) => c.picture).map((c) => `
    <figure><img src="${escape(s.relative(c.picture))}" alt="screenshot ${c.index + 1}">
      <figcaption>${c.index + 1}: ${escape(c.frontmost.value?.app || '-')}</figcaption></figure>`);
  return figures.length ? figures.join('') : '<p>No screenshot was written.</p>';
}

const probeFacts = (p) => (p.error
  ? `ffprobe: ${escape(p.error)}`
  : `${mib(p.size)}, ${p.duration.toFixed(2)} s, ${escape(p.codec)} (${escape(p.tag)}), ` +
    `${p.width}&times;${p.height}, ${p.frames} frames`);

// A segment's player, or why there is none.
const player = (id, file, probe, outcome, s) => (outcome.packed
  ? `<video id="${id}" src="${escape(s.relative(file))}" controls muted preload="auto"
       data-codec="${escape(probe.codec)}"></video>`
  : `<p class="bad">pack failed: ${escape(outcome.packError)}</p>`);

function segment(run, s) {
  const p = run.probe ?? {};
  const frames = (run.frames ?? []).filter((f) => f.value?.ok).map((f) => `
    <figure><img src="${escape(s.relative(f.out))}" alt="frame ${f.index}">
      <figcaption>unpack frame ${f.index} (${f.index} s)</figcaption></figure>`).join('');
  const note = browserMayNotPlay(p.codec)
    ? `<p class="note" id="hevc-note">The segment is HEVC. Browsers without an HEVC decoder (Chromium on
       Linux without hardware decoding) show no picture in the player; the frames beside it were
       extracted from the segment with <code>unpack</code>, and the H.264 segment below plays.</p>`
    : '';
  return `
    <p class="facts">${escape(path.basename(run.segment ?? ''))}: ${probeFacts(p)}</p>
    ${note}
    <div id="segment">${player('segment-video', run.segment, p, s, s)}<div id="segment-frames">${frames}</div></div>`;
}

// The same screenshots as H.264, which every browser decodes: what an
// application that plays segments in Chromium or Electron asks for.
function h264Segment(run, s) {
  if (!run.h264) return '';
  const p = run.h264.probe ?? {};
  const fallback = browserMayNotPlay(p.codec)
    ? '<p class="note">No H.264 encoder was found: the helper fell back to HEVC.</p>'
    : '';
  return `
    <h2>Segment for browsers</h2>
    <p class="facts">${escape(path.basename(run.h264.segment))}, packed with
      <code>HELPER_SEGMENT_CODEC=h264</code>: ${probeFacts(p)}</p>
    ${fallback}
    <div id="h264-segment">${player('h264-video', run.h264.segment, p, s.h264, s)}</div>`;
}

function timeline(run) {
  const rows = run.cycles.map((c) => {
    const f = c.frontmost.value;
    if (!f) return `<tr><td class="num">${c.index + 1}</td><td colspan="9" class="bad">${escape(c.frontmost.error)}</td></tr>`;
    return `<tr><td class="num">${c.index + 1}</td><td class="num">${(c.at / 1000).toFixed(1)}</td>
      <td>${escape(f.app)}</td><td>${escape(f.bundle)}</td><td>${escape(f.title)}</td>
      <td>${escape(f.focus)}</td><td>${f.secure ? '<em>password field: not read</em>' : escape(f.typed)}</td>
      <td>${escape(f.url)}</td><td class="num">${f.wins.length}</td>
      <td class="num">${Math.round(c.frontmost.ms)}</td></tr>`;
  });
  return `<table id="timeline"><thead><tr><th>#</th><th>s</th><th>app</th><th>bundle</th><th>title</th>
    <th>focus</th><th>typed</th><th>url</th><th>other windows</th><th>ms</th></tr></thead>
    <tbody>${rows.join('')}</tbody></table>`;
}

function privacy(run, s) {
  const items = [
    `<li>typed password in any reply: <span class="${s.secretLeaked ? 'bad' : 'ok'}">${s.secretLeaked ? 'yes' : 'no'}</span>
     (a password field had the focus in ${s.passwordCycles} cycle(s))</li>`,
  ];
  if (s.excludedPixels !== undefined) {
    items.push(`<li>pixels of the excluded terminal's colour in any screenshot:
      <span class="${s.excludedPixels ? 'bad' : 'ok'}">${s.excludedPixels}</span></li>`);
    items.push(`<li>the excluded terminal's text in any OCR result:
      <span class="${s.markerRead ? 'bad' : 'ok'}">${s.markerRead ? 'yes' : 'no'}</span></li>`);
  }
  return `<ul>${items.join('')}</ul>`;
}

export function writeHtmlReport(run) {
  const s = summarise(run);
  const ocr = s.lastOcr
    ? `<p class="facts">cycle ${s.lastOcr.cycle}, ${escape(path.basename(s.lastOcr.picture))}</p>
       <pre id="ocr">${escape(lines(s.lastOcr.text).join('\n')) || '(no text recognised)'}</pre>`
    : '<p>No OCR result.</p>';
  const html = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>helper main job</title><style>${STYLE}</style></head>
<body>
  <h1>helper main job</h1>
  <p class="facts">${run.cycles.length} cycles in ${(run.elapsedMs / 1000).toFixed(1)} s, one every
    ${run.options.intervalMs} ms; screenshots exclude <code>${escape(run.options.hide)}</code>;
    frontmost saw ${escape(s.seen.map(([app, n]) => `${app} ×${n}`).join(', '))}.</p>
  <h2>Screenshots</h2>
  <div id="strip">${strip(run, s)}</div>
  <h2>Segment</h2>
  ${segment(run, s)}
  ${h264Segment(run, s)}
  <h2>Frontmost timeline</h2>
  ${timeline(run)}
  <h2>OCR of the last frame</h2>
  ${ocr}
  <h2>Privacy checks</h2>
  ${privacy(run, s)}
  ${run.diagnostics.length ? `<h2>Diagnostics</h2><pre>${escape(run.diagnostics.join('\n'))}</pre>` : ''}
</body></html>
`;
  const file = path.join(run.dir, 'report.html');
  writeFileSync(file, html);
  return file;
}
