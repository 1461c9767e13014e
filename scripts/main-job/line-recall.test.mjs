// The line recall the main job, the corpus scorer and the all-day bench
// judge the OCR by.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { rates, scoreLines } from './line-recall.mjs';

test('a known line is found in any output line that holds it with at most a fifth wrong', () => {
  const cases = [
    // [known, output, found, best-match errors]
    ['Release checklist', 'Release checklist', 1, 0],
    ['Release checklist', '> @ Release checklist x +', 1, 0],  // joined with its row
    ['Write the notes', '1. Write  the\tnotes', 1, 0],          // white space collapsed
    ['Release checklist', 'Re1ease checklist', 1, 1],
    ['Release checklist', 'Rel3ase chockl1st', 1, 3],           // 3 of 17: still found
    ['Release checklist', 'Relxxxx checklist', 0, 4],           // 4 of 17: missed
    ['새 버전이 설치되었습니다.', '새 버전이 설치되없습니다.', 1, 1],  // a syllable is one character
    ['Sign in', '', 0, 7],
    ['Sign in', 'Sign\nin', 0, 3],                                 // split across two lines
  ];
  for (const [known, output, found, errors] of cases) {
    const s = scoreLines(known, output);
    assert.deepEqual([s.found, s.bestErrors], [found, errors], `${known} in ${JSON.stringify(output)}`);
  }
});

test('the reading-order rate counts lines read out of order; recall does not', () => {
  const known = 'first line here\nsecond line here';
  const inOrder = rates(scoreLines(known, known));
  const swapped = rates(scoreLines(known, 'second line here\nfirst line here'));
  assert.deepEqual(inOrder, { recall: 1, bestCer: 0, orderCer: 0 });
  assert.equal(swapped.recall, 1);
  assert.equal(swapped.bestCer, 0);
  assert.ok(swapped.orderCer > 0.3, JSON.stringify(swapped));
  // Made-up text costs only the reading-order rate.
  const extra = rates(scoreLines(known, `${known}\nnoise noise noise`));
  assert.equal(extra.recall, 1);
  assert.ok(extra.orderCer > 0.3);
});
