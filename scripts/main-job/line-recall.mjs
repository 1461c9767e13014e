// How much of the text known to be on a screen came back from a reader.
// Texts are compared as Unicode code points after trimming each line and
// collapsing runs of white space, so only what a person would call a
// different text counts.
//
// - A known line is found when some output line holds it with at most 20 %
//   of its characters wrong: the edit distance from the known line to the
//   closest stretch of that output line (a reader may join a line with its
//   neighbours on the same row, and that is still reading it).
// - Best-match character error rate: those distances (at most the line's
//   length) summed over the known lines, over their summed length.
// - Reading-order character error rate: the edit distance between all known
//   lines and all output lines, each joined by line feeds, over the known
//   text's length. It also counts lines read in another order, lines made
//   up, and text the known lines do not hold.

export const FOUND_AT_MOST = 0.2;

export function textLines(text) {
  return text.split('\n').map((l) => l.trim().split(/\s+/).join(' ')).filter(Boolean).map((l) => [...l]);
}

// The least edit distance from `needle` to any stretch of `hay`.
export function stretchDistance(needle, hay, stopAt = 0) {
  const n = hay.length;
  let row = new Int32Array(n + 1);
  let next = new Int32Array(n + 1);
  for (let i = 1; i <= needle.length; i++) {
    next[0] = i;
    const c = needle[i - 1];
    for (let j = 1; j <= n; j++) {
      const substitute = row[j - 1] + (hay[j - 1] === c ? 0 : 1);
      next[j] = Math.min(substitute, row[j] + 1, next[j - 1] + 1);
    }
    [row, next] = [next, row];
  }
  let best = needle.length;
  for (let j = 0; j <= n && best > stopAt; j++) best = Math.min(best, row[j]);
  return best;
}

function editDistance(a, b) {
  let row = new Int32Array(b.length + 1).map((_, j) => j);
  let next = new Int32Array(b.length + 1);
  for (let i = 1; i <= a.length; i++) {
    next[0] = i;
    const c = a[i - 1];
    for (let j = 1; j <= b.length; j++) {
      next[j] = Math.min(row[j - 1] + (b[j - 1] === c ? 0 : 1), row[j] + 1, next[j - 1] + 1);
    }
    [row, next] = [next, row];
  }
  return row[b.length];
}

// Scores one picture's output against its known lines: { known, found,
// missed (the known lines not found), bestErrors, length, orderErrors }.
// Sums of several such scores give the rates of a class of pictures.
export function scoreLines(knownText, outputText) {
  const known = textLines(knownText);
  const output = textLines(outputText);
  let found = 0;
  let bestErrors = 0;
  let length = 0;
  const missed = [];
  for (const line of known) {
    let best = line.length;
    for (const out of output) {
      if (best === 0) break;
      best = Math.min(best, stretchDistance(line, out));
    }
    length += line.length;
    bestErrors += best;
    if (best <= FOUND_AT_MOST * line.length) found++;
    else missed.push(line.join(''));
  }
  const join = (lines) => lines.flatMap((l, i) => (i ? ['\n', ...l] : l));
  const knownAll = join(known);
  return { known: known.length, found, missed, bestErrors, length, orderErrors: editDistance(knownAll, join(output)),
           orderLength: knownAll.length };
}

export function rates(total) {
  return {
    recall: total.known ? total.found / total.known : 1,
    bestCer: total.length ? total.bestErrors / total.length : 0,
    orderCer: total.orderLength ? total.orderErrors / total.orderLength : 0,
  };
}

export function addScores(a, b) {
  const out = { ...a };
  for (const key of ['known', 'found', 'bestErrors', 'length', 'orderErrors', 'orderLength']) out[key] = (a[key] ?? 0) + b[key];
  return out;
}
