// Shapes each typed result accepts and refuses.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { replies } from '../index.js';

const frontmost = {
  app: 'Terminal', bundle: 'xterm', title: 't', wid: 4194317, secure: false, typed: '',
  field: '', focus: 'none', toolong: false, wins: [{ app: 'a', bundle: 'b', title: 'c' }],
  url: '', locked: false, asleep: false,
};
const j = JSON.stringify;

test('typed results: accepted and refused replies', () => {
  const accepted = [
    ['frontmost', j(frontmost)],
    ['shot', '["\\/tmp\\/s.jpg","\\/tmp\\/s_2.jpg"]', ['/tmp/s.jpg', '/tmp/s_2.jpg']],
    ['shot', '[]', []],
    ['pack', '{"frames":3,"width":1920,"height":1200}'],
    ['pack', '{"error":"no images"}'],
    ['unpack', '{"ok":false}'],
    ['calendar', '[]'],
    ['calendar', '[{"title":"","start":1717200000.5,"end":1717203600,"cal":"Personal","allday":false}]'],
    ['perm', '{"screen":true,"ax":false,"calendar":null,"mic":false,"speech":null}'],
    ['reqscreen', '{"screen":false}'],
    ['idle', '12.046875', 12.046875],
    ['idle', '5e-05', 5e-5],
    ['idle', '0.0', 0],
  ];
  for (const [command, reply, expected = JSON.parse(reply)] of accepted) {
    assert.deepEqual(replies[command](reply), expected, `${command} ${reply}`);
  }

  const refused = [
    ['frontmost', ''],
    ['frontmost', j({ ...frontmost, wid: '1' })],
    ['frontmost', j({ ...frontmost, wins: [{ app: 'a' }] })],
    ['frontmost', j({ ...frontmost, url: undefined })],
    ['shot', '{}'],
    ['shot', '["a",1]'],
    ['pack', '{"frames":3}'],
    ['pack', '[]'],
    ['unpack', '{"ok":"yes"}'],
    ['calendar', '[{"title":"x"}]'],
    ['perm', '{"screen":true,"ax":true,"calendar":1,"mic":null,"speech":null}'],
    ['perm', 'null'],
    ['idle', ''],
    ['idle', 'abc'],
  ];
  for (const [command, reply] of refused) {
    assert.throws(() => replies[command](reply), (e) => e.code === 'EREPLY' && e.reply === reply,
                  `${command} ${reply}`);
  }
});
