// What the text and the HTML report both say about one run.
import path from 'node:path';

export const lines = (text) => (text ? text.split('\n').filter((l) => l.trim() !== '') : []);

// Browsers without an HEVC decoder (Chromium on Linux without hardware
// decoding) show no picture for such a segment.
export const browserMayNotPlay = (codec) => codec === 'hevc';

// What a pack reply says: its value when a segment was written, else why not.
const packOutcome = (pack) => {
  const value = pack?.value;
  return value && !value.error ? { packed: value } : { packError: pack?.error ?? value?.error ?? 'not run' };
};

export function summarise(run) {
  const seen = new Map();
  for (const c of run.cycles) {
    const key = c.frontmost.value ? (c.frontmost.value.app || '(no frontmost app)') : 'failed';
    seen.set(key, (seen.get(key) ?? 0) + 1);
  }
  const withText = run.cycles.filter((c) => c.ocr?.value !== undefined);
  const lastOcr = withText.at(-1);
  const replies = JSON.stringify(run.cycles.map((c) => [c.frontmost, c.ocr]));
  const excluded = run.excludedPixels ?? [];
  return {
    seen: [...seen.entries()],
    lastOcr: lastOcr && { cycle: lastOcr.index + 1, picture: lastOcr.picture, text: lastOcr.ocr.value },
    ocrFailures: run.cycles.filter((c) => c.ocr?.error).length,
    shotFailures: run.cycles.filter((c) => !c.shot.value?.length).length,
    ...packOutcome(run.pack),
    // The same screenshots packed by a helper started with
    // HELPER_SEGMENT_CODEC=h264.
    h264: packOutcome(run.h264?.pack),
    secretLeaked: replies.includes(run.secret),
    markerRead: run.cycles.some((c) => (c.ocr?.value ?? '').includes(run.marker)),
    passwordCycles: run.cycles.filter((c) => c.frontmost.value?.secure).length,
    excludedPixels: excluded.length
      ? Math.max(...excluded.map((e) => e.count ?? 0))
      : undefined,
    relative: (file) => (file ? path.relative(run.dir, file) : ''),
  };
}

// The share of the page's visible lines the OCR of a screenshot with the
// browser in front must find.
export const PAGE_LINES_FOUND_AT_LEAST = 0.9;

// How the OCR read the browser's page in the cycles that had it in front:
// the cycle that found the smallest share, and whether every one found
// enough. A run that opened the applications and never read the page with
// the browser in front fails too: the check would have seen nothing.
export function pageReading(run) {
  const read = run.cycles.filter((c) => c.page);
  if (!run.apps) return { ok: true, cycles: 0 };
  const share = (c) => c.page.found / c.page.known;
  const worst = read.reduce((w, c) => (!w || share(c) < share(w) ? c : w), null);
  return {
    ok: read.length > 0 && read.every((c) => share(c) >= PAGE_LINES_FOUND_AT_LEAST),
    cycles: read.length,
    worst: worst && { cycle: worst.index + 1, ...worst.page },
  };
}

export const mib = (bytes) => `${(bytes / 1048576).toFixed(2)} MiB`;
