#!/usr/bin/env node
// Scores readers on the real-screen corpus, per picture class: line recall,
// best-match and reading-order character error rates (line-recall.mjs) and
// seconds per picture.
//
//   node score.mjs [--keep DIR] [--json FILE] [--missed] CORPUS_DIR... -- READER...
//
// A READER is `helper=PATH` (a co-process for each picture, its engines
// loaded on a picture outside the corpus first, so each figure is one full
// read) or `tesseract` (the command line, `IMG stdout -l kor+eng`, default
// layout analysis, one process per picture). Any other NAME=PATH is read
// as another build of the program. Run the whole scorer under `taskset` to
// hold both to the same cores. --keep writes each reader's output beside
// the picture's name; --missed lists the known lines each reader missed.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { execFile } from 'node:child_process';

import { Helper } from '../../../clients/node/index.js';
import { addScores, rates, scoreLines } from '../../../scripts/main-job/line-recall.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const WARM = path.join(here, '../../fixtures/ocr/goodbye.png');

function tesseract(picture) {
  return new Promise((resolve, reject) => {
    execFile('tesseract', [picture, 'stdout', '-l', 'kor+eng'], { maxBuffer: 64 << 20, timeout: 300000 },
             (error, stdout) => (error ? reject(error) : resolve(stdout)));
  });
}

async function readAll(reader, pictures) {
  const outputs = [];
  if (reader.name === 'tesseract') {
    for (const p of pictures) {
      const began = performance.now();
      outputs.push({ text: await tesseract(p.file), seconds: (performance.now() - began) / 1000 });
    }
    return outputs;
  }
  // A co-process per picture: nothing of one picture can be reused for
  // the next, so every figure is a full read.
  for (const p of pictures) {
    const helper = new Helper({ binary: reader.binary, timeoutMs: 300000 });
    try {
      await helper.ocr([WARM]);
      const began = performance.now();
      const text = await helper.ocr([p.file]);
      outputs.push({ text, seconds: (performance.now() - began) / 1000 });
    } finally {
      await helper.close();
    }
  }
  return outputs;
}

function corpus(dirs) {
  const pictures = [];
  for (const dir of dirs) {
    for (const name of readdirSync(dir).filter((n) => n.endsWith('.json')).sort()) {
      const record = JSON.parse(readFileSync(path.join(dir, name), 'utf8'));
      pictures.push({ ...record, file: path.join(dir, record.picture), known: readFileSync(path.join(dir, `${record.name}.txt`), 'utf8') });
    }
  }
  return pictures;
}

async function main() {
  const argv = process.argv.slice(2);
  const o = { dirs: [], readers: [], keep: null, json: null, missed: false };
  let i = 0;
  for (; i < argv.length && argv[i] !== '--'; i++) {
    if (argv[i] === '--keep') o.keep = argv[++i];
    else if (argv[i] === '--json') o.json = argv[++i];
    else if (argv[i] === '--missed') o.missed = true;
    else o.dirs.push(argv[i]);
  }
  for (const r of argv.slice(i + 1)) {
    const [name, binary] = r.includes('=') ? r.split(/=(.*)/s) : [r, null];
    o.readers.push({ name, binary });
  }
  if (!o.dirs.length || !o.readers.length) throw new Error('usage: score.mjs [--keep DIR] [--json FILE] [--missed] CORPUS_DIR... -- READER...');
  const pictures = corpus(o.dirs);
  const classes = [...new Set(pictures.map((p) => p.class))];
  const table = {};
  for (const reader of o.readers) {
    const outputs = await readAll(reader, pictures);
    table[reader.name] = {};
    pictures.forEach((p, k) => {
      const score = scoreLines(p.known, outputs[k].text);
      if (o.keep) {
        mkdirSync(o.keep, { recursive: true });
        writeFileSync(path.join(o.keep, `${p.name}.${reader.name}.txt`), outputs[k].text);
      }
      if (o.missed && score.missed.length) console.log(`${reader.name} ${p.name} missed: ${JSON.stringify(score.missed)}`);
      for (const key of [p.class, 'all']) {
        const t = table[reader.name][key] ?? { pictures: 0, seconds: 0 };
        table[reader.name][key] = { ...addScores(t, score), pictures: t.pictures + 1, seconds: t.seconds + outputs[k].seconds };
      }
    });
  }
  const rows = [];
  const header = ['class', 'pictures', 'lines', ...o.readers.flatMap((r) => [`${r.name} recall`, 'best CER', 'order CER', 's/pic'])];
  for (const key of [...classes, 'all']) {
    const first = table[o.readers[0].name][key];
    const cells = [key, String(first.pictures), String(first.known)];
    for (const r of o.readers) {
      const t = table[r.name][key];
      const x = rates(t);
      cells.push(x.recall.toFixed(3), x.bestCer.toFixed(3), x.orderCer.toFixed(3), (t.seconds / t.pictures).toFixed(2));
    }
    rows.push(cells);
  }
  const widths = header.map((h, c) => Math.max(h.length, ...rows.map((r) => r[c].length)));
  for (const r of [header, ...rows]) console.log(r.map((cell, c) => cell.padEnd(widths[c])).join('  '));
  if (o.json) {
    const out = {};
    for (const [reader, byClass] of Object.entries(table)) {
      out[reader] = Object.fromEntries([...classes, 'all'].map((k) => [k, byClass[k]]).map(([k, t]) => [k, { ...rates(t), pictures: t.pictures, lines: t.known, secondsPerPicture: t.seconds / t.pictures }]));
    }
    writeFileSync(o.json, `${JSON.stringify(out, null, 1)}\n`);
  }
}

main().catch((error) => {
  console.error(`score: ${error.message}`);
  process.exitCode = 1;
});
