// Browser tests of the web page: headless Chromium (Debian's, driven by
// puppeteer-core) opens the D88 files that make_web_fixtures writes with the
// project's builder, through the file chooser and through a drop, and the
// page's texts, file states and downloads are checked against what the
// native d88extract (and d88info, where it has --json) make of the same
// files.
//
// Needs the page built (emcmake cmake -S web -B build-web && cmake --build
// build-web) and the native tools (cmake -S web -B build-web/native && cmake
// --build build-web/native); `.ci/web` does both. Paths can be changed with
// D88_WEB_SITE, D88_WEB_NATIVE, D88_WEB_ARTIFACTS and CHROMIUM.
//
// Screenshots of every state go to build-web/artifacts/ (1280 x 800 and a
// 390 x 844 phone), with timing.txt, the drop-to-shown time of the 2 MB file.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { unzipSync } from 'fflate';

const root = path.resolve(import.meta.dirname, '..', '..');
const site = path.resolve(process.env.D88_WEB_SITE ?? path.join(root, 'build-web', 'site'));
const native = path.resolve(process.env.D88_WEB_NATIVE ?? path.join(root, 'build-web', 'native'));
const artifacts = path.resolve(process.env.D88_WEB_ARTIFACTS ?? path.join(root, 'build-web', 'artifacts'));
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';

const sjis = new TextDecoder('shift_jis');
const DESKTOP = { width: 1280, height: 800 };
// A phone's width (changing isMobile would make puppeteer reload the page
// and lose the result shown).
const PHONE = { width: 390, height: 844, deviceScaleFactor: 2 };

let scratch;
let fixtures;
let server;
let origin;
let browser;
let cdp;
const native_ = {}; // fixture name -> what the native tools made of it

// ------------------------------------------------------------ native side

function tool(name) {
  // The project's tools are built in the native build's project/ folder.
  const file = path.join(native, ...(name === 'make_web_fixtures' ? [] : ['project']), name);
  assert.ok(fs.existsSync(file), `${file} is missing: build it with cmake -S web -B build-web/native && cmake --build build-web/native`);
  return file;
}

// d88extract FILE in a fresh folder: exit status, streams, written files.
function nativeExtract(fixture) {
  const folder = fs.mkdtempSync(path.join(scratch, `native-${path.basename(fixture)}-`));
  const run = spawnSync(tool('d88extract'), [fixture], { cwd: folder });
  const files = new Map();
  for (const name of fs.readdirSync(folder).sort()) files.set(name, fs.readFileSync(path.join(folder, name)));
  return {
    status: run.status,
    stdout: sjis.decode(run.stdout).split('\n').filter(Boolean),
    stderr: sjis.decode(run.stderr).split('\n').filter(Boolean),
    files,
  };
}

// d88info --json FILE, or null where this d88info has no --json.
function nativeInfo(fixture) {
  const run = spawnSync(tool('d88info'), ['--json', fixture]);
  try {
    const doc = JSON.parse(run.stdout.toString('utf8'));
    return Array.isArray(doc?.files) ? doc.files[0] : null;
  } catch {
    return null;
  }
}

// ------------------------------------------------------------------ server

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

function serve(folder) {
  return http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    const relative = decodeURIComponent(url.pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, relative);
    if (!file.startsWith(folder + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(response);
  });
}

// ----------------------------------------------------------------- browser

before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'index.html')),
    `${site} holds no built page: emcmake cmake -S web -B build-web && cmake --build build-web`);
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'd88web-test-'));
  fixtures = path.join(scratch, 'fixtures');
  fs.mkdirSync(fixtures);
  const made = spawnSync(tool('make_web_fixtures'), [fixtures], { encoding: 'utf8' });
  assert.equal(made.status, 0, made.stderr);
  for (const name of fs.readdirSync(fixtures)) {
    const file = path.join(fixtures, name);
    native_[name] = { path: file, bytes: fs.readFileSync(file), extract: nativeExtract(file), info: nativeInfo(file) };
  }
  fs.mkdirSync(artifacts, { recursive: true });

  server = serve(site);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;

  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(scratch, 'profile'),
    args,
  });
  cdp = await browser.target().createCDPSession();
});

after(async () => {
  await browser?.close();
  await new Promise((resolve) => (server ? server.close(resolve) : resolve()));
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A fresh browser context with the page open in it, and everything the
// page logs and requests recorded; downloads go to a fresh folder.
async function openPage(t) {
  const context = await browser.createBrowserContext();
  t.after(() => context.close());
  const downloads = fs.mkdtempSync(path.join(scratch, 'downloads-'));
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allow', browserContextId: context.id, downloadPath: downloads, eventsEnabled: true,
  });
  const h = { page: null, context, problems: [], requests: [], downloads, downloadsInPage: 0 };
  await addPage(h);
  return h;
}

// Opens the page in a new tab of the context; it becomes h.page.
async function addPage(h) {
  const page = await h.context.newPage();
  await page.setViewport(DESKTOP);
  page.on('console', (message) => {
    if (message.type() === 'error' || message.type() === 'assert') h.problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => h.problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => h.problems.push(`request failed: ${request.url()} ${request.failure()?.errorText}`));
  page.on('response', (response) => {
    if (response.status() >= 400) h.problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  page.on('request', (request) => h.requests.push(request.url()));
  await page.goto(`${origin}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  const status = await page.$eval('#status', (node) => node.textContent);
  assert.match(status, /^Ready/, 'the module loaded');
  h.page = page;
  h.downloadsInPage = 0;
}

// Everything the page asked for came from its own folder; it logged no error.
function assertClean(h) {
  assert.deepEqual(h.problems, [], 'no console error, page error or failed request');
  for (const url of h.requests) {
    const own = url.startsWith(`${origin}/`) && !url.slice(origin.length + 1).includes('/');
    assert.ok(own || url.startsWith('blob:') || url.startsWith('data:'), `fetched from the page's own folder only: ${url}`);
  }
}

async function openedCount(page) {
  return page.evaluate(() => window.d88web.done ?? 0);
}

async function waitOpened(page, before) {
  await page.waitForFunction((count) => (window.d88web.done ?? 0) > count && document.body.dataset.state === 'ready',
    { timeout: 20000 }, before);
}

// Opens a fixture through the file chooser, reached with the keyboard alone.
async function openWithChooser(h, name) {
  const { page } = h;
  const before = await openedCount(page);
  // Keyboard navigation from the top of the page (a click on the title
  // moves the starting point there, as a reader's would).
  await page.click('header h1');
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement?.id);
  assert.equal(focused, 'file', 'the first Tab reaches the file chooser');
  // Space on the focused input opens the chooser. On a loaded machine the
  // chooser event has been seen to go astray, so a missed one is tried again.
  let chooser = null;
  for (let attempt = 0; chooser === null && attempt < 3; ++attempt) {
    [chooser] = await Promise.all([
      page.waitForFileChooser({ timeout: 10000 }).catch(() => null),
      page.focus('#file').then(() => page.keyboard.press('Space')),
    ]);
  }
  assert.ok(chooser, 'Space on the focused input opens the file chooser');
  await chooser.accept([native_[name].path]);
  await waitOpened(page, before);
}

// Drops a fixture on the page (a synthetic drop with a DataTransfer holding
// the file) and returns the milliseconds from the drop to everything shown.
async function openWithDrop(h, name, target = 'footer') {
  const { page } = h;
  const before = await openedCount(page);
  const base64 = native_[name].bytes.toString('base64');
  const dropped = await page.evaluate((data, fileName, selector) => {
    const binary = atob(data);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], fileName, { type: 'application/octet-stream' }));
    const element = document.querySelector(selector);
    const at = performance.now();
    for (const type of ['dragenter', 'dragover', 'drop']) {
      element.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: transfer }));
    }
    return at;
  }, base64, name, target);
  await waitOpened(page, before);
  const last = await page.evaluate(() => window.d88web.last);
  return { ms: last.finishedAt - dropped, phases: last.phases };
}

// The file rows the page shows, in order.
async function rows(page) {
  return page.$$eval('table.files tbody tr', (trs) => trs.map((tr) => {
    const link = tr.querySelector('a.download');
    return {
      image: tr.closest('section.image')?.dataset.index ?? null,
      disk: tr.closest('section.image')?.dataset.identified ?? null,
      name: tr.dataset.file,
      state: tr.dataset.state,
      size: tr.querySelector('td.size').textContent,
      link: link ? link.getAttribute('download') : null,
      reasons: Array.from(tr.querySelectorAll('.reasons .tool-text')).map((node) => node.textContent),
    };
  }));
}

// Clicks a download link (a real click) and returns the downloaded bytes and
// the name the browser saved them under.
async function download(h, selector) {
  const done = new Promise((resolve, reject) => {
    let name = null;
    const timer = setTimeout(() => reject(new Error(`download of ${selector} did not finish (began: ${name})`)), 15000);
    const begin = (event) => { name = event.suggestedFilename; };
    const progress = (event) => {
      if (event.state === 'completed' || event.state === 'canceled') {
        cdp.off('Browser.downloadWillBegin', begin);
        cdp.off('Browser.downloadProgress', progress);
        clearTimeout(timer);
        if (event.state === 'canceled') reject(new Error(`download of ${selector} was cancelled`));
        else resolve(name);
      }
    };
    cdp.on('Browser.downloadWillBegin', begin);
    cdp.on('Browser.downloadProgress', progress);
  });
  await h.page.click(selector);
  const name = await done;
  const file = path.join(h.downloads, name);
  const bytes = fs.readFileSync(file);
  fs.rmSync(file);
  return { name, bytes };
}

// Every file link and the zip link of the shown result, checked byte for
// byte against the files the native d88extract wrote from the same file.
// Chromium lets one tab start at most 10 downloads; the rest are taken from
// a new tab of the same context with the same file dropped on it.
const DOWNLOADS_PER_TAB = 10;

async function checkDownloads(h, fixture) {
  const expected = native_[fixture].extract.files;
  const links = await h.page.$$eval('table.files a.download', (anchors) => anchors.map((a) => a.getAttribute('download')));
  assert.deepEqual([...links].sort(), [...expected.keys()].sort(), 'one link per file the native tool wrote');
  const next = async (selector) => {
    if (h.downloadsInPage === DOWNLOADS_PER_TAB) {
      await addPage(h);
      await openWithDrop(h, fixture);
    }
    h.downloadsInPage++;
    return download(h, selector);
  };
  for (const name of links) {
    const got = await next(`table.files tr[data-file="${name}"] a.download`);
    assert.equal(got.name, name, `saved as ${name}`);
    assert.ok(got.bytes.equals(expected.get(name)), `${name} is byte-identical to the native tool's file`);
  }
  const zipName = await h.page.$eval('a.download-all', (a) => a.getAttribute('download'));
  assert.equal(zipName, fixture.replace(/\.[^.]*$/, '') + '.zip');
  const zip = await next('a.download-all');
  assert.equal(zip.name, zipName);
  const entries = unzipSync(new Uint8Array(zip.bytes));
  assert.deepEqual(Object.keys(entries).sort(), [...expected.keys()].sort(), 'the zip holds exactly the native files');
  for (const [name, bytes] of Object.entries(entries)) {
    assert.ok(Buffer.from(bytes).equals(expected.get(name)), `${name} in the zip is byte-identical`);
  }
}

// The states the page must show: the native inspector's file plans where
// it has --json, else what the native d88extract output says.
function expectedRows(fixture) {
  const { extract, info } = native_[fixture];
  if (info) {
    const rows = [];
    const last = {};
    for (const image of info.images) if (image.identified) last[image.identified] = image.index;
    for (const image of info.images) {
      for (const file of image.files ?? []) {
        const owner = last[image.identified] === image.index;
        rows.push({ name: file.name, state: owner || file.state === 'missing' ? file.state : 'replaced' });
      }
    }
    return rows;
  }
  // Without the inspector: the files each disk announced, a file short
  // where d88extract said so right after announcing it, and the files of a
  // disk that appears again later replaced by the later one's.
  const disks = [];
  for (const line of extract.stdout) {
    const recognised = /^(?:Disk ([A-E])|User Disk)を認識しました\.$/.exec(line);
    if (recognised) disks.push({ letter: recognised[1] ?? 'U', rows: [] });
    const cutting = /^cutting \.\.\. (.+)$/.exec(line);
    if (cutting && ['A', 'B'].includes(disks.at(-1)?.letter)) disks.at(-1).rows.push({ name: cutting[1], state: 'written' });
  }
  let shortOnes = extract.stderr.map((line) => /^d88extract: (.+): only \d+ of \d+ bytes/.exec(line)?.[1]).filter(Boolean);
  for (const disk of disks) {
    for (const row of disk.rows) {
      if (row.name === shortOnes[0]) {
        row.state = 'short';
        shortOnes = shortOnes.slice(1);
      }
    }
  }
  return disks.flatMap((disk, index) => disk.rows.map((row) =>
    disks.slice(index + 1).some((later) => later.letter === disk.letter) ? { ...row, state: 'replaced' } : row));
}

async function checkRows(h, fixture) {
  const shown = await rows(h.page);
  assert.deepEqual(shown.map(({ name, state }) => ({ name, state })), expectedRows(fixture), 'files and states');
  return shown;
}

// The recognition messages shown (Japanese as decoded from the tool's
// Shift_JIS bytes) and their English glosses.
async function recognitions(page) {
  return page.$$eval('.image .recognition', (nodes) => nodes.map((node) => ({
    text: node.querySelector('.tool-text').textContent,
    lang: node.querySelector('.tool-text').getAttribute('lang'),
    gloss: node.querySelector('.gloss').textContent,
  })));
}

async function verdict(page) {
  return page.$eval('.verdict', (node) => ({ text: node.textContent, kind: node.className }));
}

// Whether the page shows the inspector's details, which it must exactly
// when the native d88info of the same code has --json.
async function checkInspector(h, fixture) {
  const missing = await h.page.$$eval('[data-missing]', (nodes) => nodes.flatMap((node) => node.dataset.missing.split(' ')));
  const hasJson = native_[fixture].info !== null;
  assert.equal(missing.includes('json'), !hasJson, 'inspector details shown exactly when d88info has --json');
  const maps = await h.page.$$eval('figure.disk-map img', (imgs) => imgs.map((img) => img.naturalWidth));
  if (!hasJson) {
    assert.ok(missing.includes('map'), 'says that there is no disk map');
    assert.deepEqual(maps, []);
  } else {
    for (const width of maps) assert.ok(width > 0, 'the disk map is drawn');
  }
  const images = await h.page.$$eval('section.image[data-index]', (nodes) => nodes.map((node) => node.dataset.index));
  if (hasJson) assert.equal(images.length, native_[fixture].info.images.length, 'one section per image');
}

async function screenshot(h, name) {
  const { page } = h;
  await page.screenshot({ path: path.join(artifacts, `${name}-1280.png`), fullPage: true });
  await page.setViewport(PHONE);
  await page.screenshot({ path: path.join(artifacts, `${name}-phone.png`), fullPage: true });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - document.documentElement.clientWidth);
  await page.setViewport(DESKTOP);
  assert.ok(overflow <= 0, `${name}: nothing wider than a phone screen (${overflow} px over)`);
}

// ------------------------------------------------------------------- tests

test('the module (wasm + glue) is under 300 KB and nothing is fetched from elsewhere', () => {
  const size = ['d88web.wasm', 'd88web.js'].reduce((sum, name) => sum + fs.statSync(path.join(site, name)).size, 0);
  assert.ok(size < 300 * 1024, `module is ${size} bytes`);
  const html = fs.readFileSync(path.join(site, 'index.html'), 'utf8');
  assert.doesNotMatch(html, /(src|href)="(https?:)?\/\//, 'no address outside the page folder');
});

test('the start page', async (t) => {
  const h = await openPage(t);
  await screenshot(h, '0-start');
  assertClean(h);
});

test('disk A + disk B + user disk through the file chooser', async (t) => {
  const h = await openPage(t);
  await openWithChooser(h, 'set.d88');
  assert.deepEqual(await recognitions(h.page), [
    { text: 'Disk Aを認識しました.', lang: 'ja', gloss: 'Disk A recognised.' },
    { text: 'Disk Bを認識しました.', lang: 'ja', gloss: 'Disk B recognised.' },
    { text: 'User Diskを認識しました.', lang: 'ja', gloss: 'User Disk recognised.' },
  ]);
  assert.equal(native_['set.d88'].extract.status, 0);
  const shown = await checkRows(h, 'set.d88');
  assert.equal(shown.length, 11);
  for (const row of shown) {
    assert.ok(['complete', 'written'].includes(row.state), `${row.name} is whole`);
    assert.equal(row.link, row.name, `${row.name} is offered for download under its own name`);
    assert.equal(row.size, native_['set.d88'].extract.files.get(row.name).length.toLocaleString('en-US'));
  }
  const { text, kind } = await verdict(h.page);
  assert.match(text, /disk A, disk B, user disk/);
  assert.match(text, /Files of disks A and B: 11 (complete|written)\./);
  assert.match(kind, /verdict-(ok|warn)/);
  await checkInspector(h, 'set.d88');
  await checkDownloads(h, 'set.d88');
  await screenshot(h, '1-set');
  assertClean(h);
});

test('a damaged disk B through a drop', async (t) => {
  const h = await openPage(t);
  await openWithDrop(h, 'damaged.d88');
  const recognised = await recognitions(h.page);
  assert.deepEqual(recognised.map((r) => r.gloss), ['Disk A recognised.', 'Disk B recognised.']);
  const shown = await checkRows(h, 'damaged.d88');
  const game = shown.find((row) => row.name === 'GAME');
  assert.equal(game.state, 'short');
  assert.equal(game.size, '22,528 of 24,576');
  assert.ok(game.reasons.some((line) => /GAME/.test(line)), 'the short file carries d88extract\'s line about it');
  // Every stderr line of the native tool is shown beside its file or in
  // the tool's output.
  const shownErrors = await h.page.$$eval('.tool-output .stderr .tool-text', (nodes) => nodes.map((node) => node.textContent));
  assert.deepEqual(shownErrors, native_['damaged.d88'].extract.stderr);
  const { text, kind } = await verdict(h.page);
  assert.match(text, /1 short/);
  assert.match(text, /not whole: see below/);
  assert.match(kind, /verdict-warn/);
  if (native_['damaged.d88'].info) {
    const states = Object.fromEntries(shown.map((row) => [row.name, row.state]));
    assert.equal(states.MUS02F, 'missing');
    assert.equal(states.MUS01F, 'suspect');
    assert.equal(states.MUS01P, 'suspect');
  }
  await checkInspector(h, 'damaged.d88');
  await checkDownloads(h, 'damaged.d88');
  await screenshot(h, '2-damaged');
  assertClean(h);
});

test('disk B twice: the later image\'s files win', async (t) => {
  const h = await openPage(t);
  await openWithDrop(h, 'twice.d88');
  const shown = await checkRows(h, 'twice.d88');
  assert.equal(shown.length, 16);
  const games = shown.filter((row) => row.name === 'GAME');
  assert.equal(games[0].state, 'replaced');
  assert.equal(games[0].link, null, 'no link to a file the later image replaced');
  assert.equal(games[0].size, '22,528 of 24,576');
  assert.ok(games[0].reasons.some((line) => /GAME: short: only/.test(line)), 'the warning stays with the first image');
  assert.deepEqual(games[1].reasons, [], 'the second image\'s GAME is whole');
  assert.equal(games[1].size, '24,576');
  await checkDownloads(h, 'twice.d88');
  await screenshot(h, '6-twice');
  assertClean(h);
});

test('a D88 file that holds no disk of the set', async (t) => {
  const h = await openPage(t);
  await openWithDrop(h, 'other.d88', 'main');
  const { text, kind } = await verdict(h.page);
  assert.match(text, /No disk of the set/);
  assert.match(text, /nothing to extract/);
  assert.match(kind, /verdict-bad/);
  assert.deepEqual(await rows(h.page), []);
  assert.equal(await h.page.$('a.download-all'), null, 'no zip of nothing');
  await checkInspector(h, 'other.d88');
  await screenshot(h, '3-other');
  assertClean(h);
});

test('a file that is not a D88 file', async (t) => {
  const h = await openPage(t);
  await openWithChooser(h, 'not-d88.txt');
  const { text, kind } = await verdict(h.page);
  assert.match(text, /not a D88 file/i);
  assert.match(kind, /verdict-bad/);
  assert.deepEqual(await rows(h.page), []);
  assert.equal(await h.page.$('a.download-all'), null);
  await screenshot(h, '4-not-d88');
  assertClean(h);
});

test('files opened one after another never mix, also offline', async (t) => {
  const h = await openPage(t);
  await openWithDrop(h, 'set.d88');
  assert.equal((await rows(h.page)).length, 11);
  // From here on the page has no network at all.
  await h.page.setOfflineMode(true);
  await openWithChooser(h, 'damaged.d88');
  await checkRows(h, 'damaged.d88');
  await checkDownloads(h, 'damaged.d88');
  await openWithDrop(h, 'not-d88.txt');
  assert.deepEqual(await rows(h.page), []);
  assert.match((await verdict(h.page)).text, /not a D88 file/i);
  assertClean(h);
});

test('a 2 MB two-disk file: drop to everything shown', async (t) => {
  const h = await openPage(t);
  assert.ok(native_['big.d88'].bytes.length >= 2_000_000);
  const times = [];
  for (let i = 0; i < 5; ++i) times.push(await openWithDrop(h, 'big.d88'));
  const shown = await checkRows(h, 'big.d88');
  assert.equal(shown.length, 11);
  await checkInspector(h, 'big.d88');
  await checkDownloads(h, 'big.d88');
  await screenshot(h, '5-big');
  const sorted = times.map((time) => time.ms).sort((a, b) => a - b);
  const phases = (time) => Object.entries(time.phases).map(([name, ms]) => `${name} ${ms.toFixed(0)}`).join(', ');
  const report = `big.d88 (${native_['big.d88'].bytes.length} bytes, disk A + disk B): drop to everything shown ` +
    `in ${times.map((time) => time.ms.toFixed(0)).join(', ')} ms (first, then warm); median ${sorted[2].toFixed(0)} ms\n` +
    times.map((time, i) => `  run ${i + 1}: ${phases(time)} ms`).join('\n');
  for (const line of report.split('\n')) t.diagnostic(line);
  fs.writeFileSync(path.join(artifacts, 'timing.txt'), `${report}\n`);
  assertClean(h);
});
