// Tests of the page's model (web/site/model.js) in Node, without a browser:
// what the page says of a file comes from the tools' reports. The reports
// here are made up in d88info's form; the browser tests hold the page to
// the real tools' reports on real files.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const M = require('../site/model.js');

// A report of one file in d88info --json --no-sectors form.
function report(images, extra = {}) {
  return { path: '/in/in.d88', size: 1000, images, written: [], anomalies: [], ...extra };
}

function image(index, fields = {}) {
  return {
    index, offset: index * 1000, name: `IMAGE ${index}`, name_hex: '', write_protected: false, media: 0,
    media_name: '2D', size: 1000, bytes: 1000, identified: null, same_as: null, tracks: [], sectors: 0,
    files: [], anomalies: [], ...fields,
  };
}

function plan(name, state = 'complete') {
  return { name, bytes: 1024, read: state === 'missing' ? 0 : 1024, state, stop: null, flagged: null };
}

function model(doc, extract = {}, written = []) {
  return M.pageModel({
    extract: { status: 0, stdout: [], stderr: [], ...extract }, written, zip: null, info: { doc }, map: null,
  });
}

test('the not-D88 verdict is the report\'s, in both of its forms', () => {
  const cases = [
    // The verdict object, where the report has one.
    [report([], { verdict: { d88: false, reason: 'the media byte 0x52 is none of 0x00, 0x10, 0x20, 0x30, 0x40' } }),
      'Not a D88 file: the media byte 0x52 is none of 0x00, 0x10, 0x20, 0x30, 0x40. There is nothing to show or extract.'],
    // The object wins over an anomaly that says otherwise.
    [report([], { verdict: { d88: true }, anomalies: [{ kind: 'no-image', words: 'no image', count: 1, where: ['12 bytes'] }] }),
      'A D88 file with no image (no image: 12 bytes). There is nothing to show or extract.'],
    // Without it, the not-d88 anomaly, its places as one reason.
    [report([], { anomalies: [{ kind: 'not-d88', words: 'not a D88 file', count: 1, where: ['the size field 12', 'no track'] }] }),
      'Not a D88 file: the size field 12; no track. There is nothing to show or extract.'],
    [report([], { anomalies: [{ kind: 'not-d88', count: 1, where: 'one place' }] }),
      'Not a D88 file: one place. There is nothing to show or extract.'],
    // No image and no not-d88 anomaly: a D88 file with no image, as d88info says.
    [report([], { anomalies: [{ kind: 'no-image', words: 'no image', count: 1, where: [] }] }),
      'A D88 file with no image (no image). There is nothing to show or extract.'],
  ];
  for (const [doc, words] of cases) {
    const shown = model(doc);
    assert.equal(shown.verdict, words);
    assert.equal(shown.tone, 'neutral');
    assert.equal(shown.showMap, false);
    assert.deepEqual(shown.cards, []);
  }
});

test('anomalies are named by the report\'s words, and counted by kind', () => {
  const doc = report([image(0, {
    anomalies: [
      { kind: 'flagged-sector', words: 'flagged sectors (status byte or deleted mark)', count: 7, where: ['a', 'b', 'c', 'd', 'e'] },
      { kind: 'some-new-kind', count: 1, where: ['x'] },
    ],
  })], { anomalies: [{ kind: 'trailing-bytes', words: 'bytes after the last image', count: 1, where: ['1 byte at 0x10'] }] });
  const shown = model(doc);
  assert.deepEqual(shown.cards[0].anomalies, [
    { kind: 'flagged-sector', name: 'flagged sectors (status byte or deleted mark)', count: 7, places: ['a', 'b', 'c', 'd'], more: true },
    { kind: 'some-new-kind', name: 'some new kind', count: 1, places: ['x'], more: false },
  ]);
  assert.deepEqual(shown.fileAnomalies, [{ kind: 'trailing-bytes', name: 'bytes after the last image', count: 1, places: ['1 byte at 0x10'], more: false }]);
  assert.match(shown.verdict, /The inspector found 3 kinds of anomaly\.$/);
  assert.equal(shown.tone, 'warn');
});

test('which image\'s copy of a file stays is the report\'s "written"', () => {
  const files = ['GAME', 'MUS02F'];
  const doc = report([
    image(0, { identified: 'B', files: files.map((name) => plan(name)) }),
    image(1, { identified: 'B', files: [plan('GAME'), plan('MUS02F', 'missing')] }),
    image(2, { identified: 'B', same_as: 1, files: [plan('GAME'), plan('MUS02F', 'missing')] }),
  ], { written: [{ name: 'GAME', image: 1 }, { name: 'MUS02F', image: 0 }] });
  const bytes = new Uint8Array(4);
  const shown = model(doc, { stdout: ['Disk Bを認識しました.', 'cutting ... GAME', 'Disk Bを認識しました.', 'Disk Bを認識しました.'] },
    [['GAME', bytes], ['MUS02F', bytes]]);
  const rows = shown.rows.map(({ name, state, bytes: offered, replacedBy }) => ({ name, state, offered: offered !== null, replacedBy }));
  assert.deepEqual(rows, [
    { name: 'GAME', state: 'replaced', offered: false, replacedBy: 'image 1' },
    // The later image cannot read it: this copy stays, as d88extract leaves it.
    { name: 'MUS02F', state: 'complete', offered: true, replacedBy: null },
    { name: 'GAME', state: 'complete', offered: true, replacedBy: null },
    { name: 'MUS02F', state: 'missing', offered: false, replacedBy: null },
  ]);
  assert.deepEqual(shown.cards.map((card) => card.kind), ['image', 'image', 'same']);
  assert.deepEqual(shown.cards[2], { kind: 'same', indices: [2], original: 1 });
  assert.match(shown.verdict, /^3 images; recognised: disk B, disk B\. Files of disks A and B: 2 complete, 1 missing, 1 replaced\. One file is not whole: see below\.$/);
});

test('a file d88extract should have written but did not is "not written"', () => {
  const doc = report([image(0, { identified: 'A', files: [plan('IPL')] })], { written: [{ name: 'IPL', image: 0 }] });
  const shown = model(doc, {}, []);
  assert.equal(shown.rows[0].state, 'unwritten');
  assert.equal(shown.tone, 'warn');
});

test('each card carries d88extract\'s recognition line and its gloss', () => {
  const doc = report([
    image(0, { identified: 'A' }), image(1), image(2, { identified: 'U' }), image(3, { identified: 'U', same_as: 2 }),
  ]);
  const stdout = ['Disk Aを認識しました.', 'cutting ... IPL', 'User Diskを認識しました.', 'User Diskを認識しました.'];
  const shown = model(doc, { stdout });
  const lines = shown.cards.filter((card) => card.kind === 'image').map((card) => card.recognised);
  assert.deepEqual(lines, [
    { text: 'Disk Aを認識しました.', gloss: 'Disk A recognised.' },
    null,
    { text: 'User Diskを認識しました.', gloss: 'User Disk recognised.' },
  ]);
  // Lines that do not match the images d88info identified are not pinned
  // to any card.
  const odd = model(doc, { stdout: stdout.slice(0, 1) });
  assert.ok(odd.cards.every((card) => card.kind !== 'image' || card.recognised === null));
});

test('track and sector counts come from the report, with or without records', () => {
  const tracks = [
    { track: 0, entry: 688, start: 688, records: 16, listed: 16 },
    { track: 1, entry: 688, start: 688, records: 16, listed: 0, same_records_as: { image: 0, track: 0, record: 0 } },
  ];
  assert.equal(M.trackWords(image(0, { tracks, sectors: 16 })), '2 with 16 sectors; 1 start at records listed before');
  // An older report: the records listed, and no image count.
  const listedTracks = [{ track: 0, sectors: new Array(5).fill({}) }, { track: 1, sectors: [] }];
  const old = image(0, { tracks: listedTracks });
  delete old.sectors;
  assert.equal(M.trackWords(old), '2 with 5 sectors');
});

test('the progress line runs once from 0 to 100 % over every worker', () => {
  const size = 1071406000;
  assert.deepEqual(M.progressWords('large.d88', size, [0]), { percent: 0, text: 'Reading large.d88 (1071 MB): 0%…' });
  assert.equal(M.progressWords('a', size, [1, 0.5]).percent, 75);
  assert.equal(M.progressWords('a', size, [1, 1]).percent, 100);
  assert.equal(M.progressWords('a', size, [1.5]).percent, 100);
});

test('words: numbers, bytes, runs and places', () => {
  assert.equal(M.num(1234567), '1,234,567');
  assert.equal(M.bytesWords(1), '1 byte');
  assert.equal(M.bytesWords(2048), '2,048 bytes');
  assert.equal(M.runsOf([2, 3, 4, 6, 8, 9]), '2–4, 6, 8–9');
  assert.equal(M.sectorId({ c: 37, h: 1, r: 10, n: 1 }), '25-01-0A-01');
  assert.deepEqual(M.planReasons({ stop: { track: 6, c: 3, h: 0, r: 9, n: 1, held: 0 },
    flagged: { track: 75, c: 37, h: 1, r: 10, n: 1, status: 0xb0, deleted: 0x10 } }), [
    'Reading stopped at track 6, sector 03-00-09-01 (C-H-R-N), which holds 0 bytes.',
    'Sector 25-01-0A-01 (C-H-R-N) on track 75 is flagged: status 0xB0, deleted-data mark 0x10.',
  ]);
  assert.equal(M.gloss('ファイルをオープンできません.'), 'The file cannot be opened.');
  assert.equal(M.gloss('cutting ... IPL'), null);
});
