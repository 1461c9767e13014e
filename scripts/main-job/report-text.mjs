// The report printed at the end of the main job.
import path from 'node:path';

import { PAGE_LINES_FOUND_AT_LEAST, browserMayNotPlay, lines, mib, pageReading, summarise } from './summary.mjs';

const probeLine = (p) => (p.error
  ? `ffprobe: ${p.error}`
  : `ffprobe: ${mib(p.size)}, ${p.duration.toFixed(2)} s, ${p.codec} (${p.tag}) ` +
    `${p.width}x${p.height}, ${p.frames} frames, ${p.container}`);

export function printReport(run, htmlFile) {
  const s = summarise(run);
  const p = run.probe ?? {};
  const out = [];
  out.push('', '== main job report');
  out.push(`cycles:     ${run.cycles.length} in ${(run.elapsedMs / 1000).toFixed(1)} s ` +
           `(one every ${run.options.intervalMs} ms), excluding ${run.options.hide}`);
  out.push(`frontmost:  ${s.seen.map(([app, n]) => `${app} x${n}`).join(', ')}`);
  if (s.passwordCycles) out.push(`            a password field had the focus in ${s.passwordCycles} cycle(s)`);
  if (s.shotFailures) out.push(`shot:       ${s.shotFailures} cycle(s) wrote no screenshot`);
  if (s.lastOcr) {
    const text = lines(s.lastOcr.text);
    out.push(`ocr:        last frame (${path.basename(s.lastOcr.picture)}), ${text.length} line(s)` +
             (text.length ? ':' : ' (no text recognised)'));
    for (const line of text.slice(0, 12)) out.push(`            | ${line}`);
    if (text.length > 12) out.push(`            | ... ${text.length - 12} more line(s)`);
  } else {
    out.push(`ocr:        no OCR result${s.ocrFailures ? ` (${s.ocrFailures} failed)` : ''}`);
  }
  const page = pageReading(run);
  if (run.apps) {
    const need = `${Math.round(PAGE_LINES_FOUND_AT_LEAST * 100)} %`;
    if (!page.cycles) {
      out.push(`page text:  FAILED: no OCR of a screenshot with the browser in front`);
    } else {
      const w = page.worst;
      out.push(`page text:  ${page.ok ? 'ok' : 'FAILED'}: in ${page.cycles} cycle(s) with the browser in front, ` +
               `at least ${w.found} of ${w.known} visible page lines found (cycle ${w.cycle}; ${need} needed)`);
      for (const line of w.missed.slice(0, 12)) out.push(`            missed: ${line}`);
    }
  }
  if (s.packed) {
    out.push(`segment:    ${run.segment}`);
    out.push(`            helper: ${s.packed.frames} frames of ${s.packed.width}x${s.packed.height}`);
  } else {
    out.push(`segment:    pack failed: ${s.packError}`);
  }
  out.push(`            ${probeLine(p)}`);
  for (const f of run.frames ?? []) {
    const result = f.value ? (f.value.ok ? 'written' : 'not written') : `failed: ${f.error}`;
    out.push(`unpack:     frame ${f.index} -> ${path.basename(f.out)} ${result}`);
  }
  if (run.h264) {
    out.push(s.h264.packed ? `h264:       ${run.h264.segment} (HELPER_SEGMENT_CODEC=h264)`
                           : `h264:       pack failed: ${s.h264.packError}`);
    out.push(`            ${probeLine(run.h264.probe ?? {})}`);
  }
  out.push(`privacy:    typed password in any reply: ${s.secretLeaked ? 'YES (leaked!)' : 'no'}`);
  if (s.excludedPixels !== undefined) {
    out.push(`            pixels of the excluded terminal's colour in any screenshot: ${s.excludedPixels}`);
    out.push(`            the excluded terminal's text in any OCR result: ${s.markerRead ? 'YES (leaked!)' : 'no'}`);
  }
  if (run.diagnostics.length) {
    out.push(`stderr:     ${run.diagnostics.length} diagnostic line(s): ${run.diagnostics.slice(0, 3).join(' | ')}`);
  }
  out.push(`files:      ${run.dir}`);
  out.push(`report:     ${htmlFile}` +
           (browserMayNotPlay(p.codec) ? ' (HEVC segment: the page shows frames extracted by unpack, and the H.264 segment plays)' : ''));
  console.log(out.join('\n'));
}
