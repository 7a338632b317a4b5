// The d88extract web page: opens a D88 file (file chooser or drop), runs the
// project's own tools on it in the WebAssembly module (d88web.js/.wasm) and
// shows what they report:
//
//   d88extract /in.d88              in a fresh folder of the module's file
//                                   system: the files of disks A and B, the
//                                   recognition messages (Shift_JIS), and one
//                                   stderr line per file not extracted whole;
//   d88info --json /in.d88          the images, the file plans with their
//                                   states, and the anomalies;
//   d88info --map /out.svg /in.d88  the disk map picture.
//
// Every byte offered for download is a byte the tool wrote. Where this
// build's d88info has no --json or --map yet, the page says so and shows
// what d88extract alone tells.
'use strict';

(() => {
  const statusLine = document.getElementById('status');
  const resultBox = document.getElementById('result');
  const fileInput = document.getElementById('file');
  const overlay = document.getElementById('drop-overlay');

  // What the page did last, for people and for the browser tests.
  const state = { runs: 0, done: 0, last: null };
  window.d88web = state;

  // ---------------------------------------------------------------- module

  // The tool's standard streams as bytes: the module hands over every byte
  // written to stdout and stderr one at a time (emscripten's default print
  // would decode them as UTF-8 and mangle the Shift_JIS messages).
  class ByteSink {
    constructor() {
      this.bytes = new Uint8Array(1 << 16);
      this.length = 0;
    }
    push(byte) {
      if (this.length === this.bytes.length) {
        const grown = new Uint8Array(this.bytes.length * 2);
        grown.set(this.bytes);
        this.bytes = grown;
      }
      this.bytes[this.length++] = byte;
    }
    take() {
      const taken = this.bytes.slice(0, this.length);
      this.length = 0;
      return taken;
    }
  }
  const stdoutSink = new ByteSink();
  const stderrSink = new ByteSink();
  // For each stderr line, how many stdout bytes came before it: the tool
  // flushes stdout before it writes to stderr, so this places every warning
  // after the recognition message of the disk it is about.
  let stderrLineAt = [];

  function takeStderrByte(byte) {
    if (stderrSink.length === 0 || stderrSink.bytes[stderrSink.length - 1] === 0x0a) {
      stderrLineAt.push(stdoutSink.length);
    }
    stderrSink.push(byte & 0xff);
  }

  let modulePromise = null;

  function loadModule() {
    if (modulePromise === null) {
      if (typeof window.createD88Module !== 'function') {
        return Promise.reject(new Error('d88web.js did not load'));
      }
      modulePromise = window.createD88Module({
        stdout: (byte) => stdoutSink.push(byte & 0xff),
        stderr: takeStderrByte,
      });
      // A module that failed to load is not kept: the next file tries again.
      modulePromise.catch(() => { modulePromise = null; });
    }
    return modulePromise;
  }

  // One call of a tool entry of the shim: its exit status and the bytes it
  // wrote to stdout and stderr.
  function runTool(module, entry, types, args) {
    stdoutSink.take();
    stderrSink.take();
    stderrLineAt = [];
    const status = module.ccall(entry, 'number', types, args);
    const stderrAt = stderrLineAt;
    stderrLineAt = [];
    return { status, stdout: stdoutSink.take(), stderr: stderrSink.take(), stderrAt };
  }

  function exists(module, path) {
    return module.FS.analyzePath(path).exists;
  }

  // Runs the tools on `bytes` in a fresh folder and takes everything they
  // produced out of the module's file system, leaving nothing behind.
  function runTools(module, bytes) {
    const FS = module.FS;
    const folder = `/run${++state.runs}`;
    FS.mkdir(folder);
    FS.writeFile('/in.d88', bytes);
    if (exists(module, '/out.svg')) FS.unlink('/out.svg');
    FS.chdir(folder);
    const phases = {};
    let mark = performance.now();
    const lap = (name) => {
      const now = performance.now();
      phases[name] = now - mark;
      mark = now;
    };
    try {
      const extract = runTool(module, 'd88web_extract', ['string'], ['/in.d88']);
      const written = new Map();
      for (const name of FS.readdir(folder).sort()) {
        if (name === '.' || name === '..') continue;
        written.set(name, FS.readFile(`${folder}/${name}`));
      }
      lap('extract');
      const info = runTool(module, 'd88web_info_json', ['string'], ['/in.d88']);
      lap('json');
      const mapRun = runTool(module, 'd88web_info_map', ['string', 'string'], ['/out.svg', '/in.d88']);
      const map = exists(module, '/out.svg') ? FS.readFile('/out.svg') : null;
      lap('map');
      return { extract, written, info, mapRun, map, phases };
    } finally {
      FS.chdir('/');
      for (const name of FS.readdir(folder)) {
        if (name !== '.' && name !== '..') FS.unlink(`${folder}/${name}`);
      }
      FS.rmdir(folder);
      if (exists(module, '/out.svg')) FS.unlink('/out.svg');
      FS.unlink('/in.d88');
    }
  }

  // ----------------------------------------------------------------- words

  const sjis = new TextDecoder('shift_jis');
  const utf8 = new TextDecoder('utf-8');

  function lines(bytes) {
    return sjis.decode(bytes).split('\n').filter((line) => line !== '');
  }

  // The lines of a stream, each with the byte offset where it starts.
  function linesWithOffsets(bytes) {
    const found = [];
    let start = 0;
    while (start < bytes.length) {
      let end = bytes.indexOf(0x0a, start);
      if (end < 0) end = bytes.length;
      if (end > start) found.push({ text: sjis.decode(bytes.subarray(start, end)), start });
      start = end + 1;
    }
    return found;
  }

  const RECOGNISED = /^(Disk ([A-E])|User Disk)を認識しました\.$/;
  const CUTTING = /^cutting \.\.\. (.+)$/;

  // An English gloss of a line d88extract printed, or null.
  function gloss(line) {
    let m = RECOGNISED.exec(line);
    if (m) return `${m[1]} recognised.`;
    if (line === 'ファイルをオープンできません.') return 'The file cannot be opened.';
    m = CUTTING.exec(line);
    if (m) return `Writing the file ${m[1]}.`;
    m = /^d88extract: (.+): short: only (\d+) of (\d+) bytes could be read$/.exec(line);
    if (m) return `Only ${num(m[2])} of the ${num(m[3])} bytes of ${m[1]} could be read; the file holds just those.`;
    m = /^d88extract: (.+): missing: track (\d+) has no sector (\S+) \(C-H-R-N\)$/.exec(line);
    if (m) return `${m[1]} was not written: track ${m[2]} has no sector ${m[3]}, where the file begins.`;
    m = /^d88extract: (.+): missing: sector (\S+) on track (\d+) holds only (\d+) of (\d+) bytes$/.exec(line);
    if (m) return `${m[1]} was not written: its first sector ${m[2]} on track ${m[3]} holds only ${num(m[4])} of ${num(m[5])} bytes.`;
    m = /^d88extract: (.+): suspect: sector (\S+) on track (\d+): (.*)$/.exec(line);
    if (m) return `${m[1]} was written whole, but sector ${m[2]} on track ${m[3]} is flagged: ${m[4]}.`;
    m = /^d88extract: cannot write (.+?): it is the input file$/.exec(line);
    if (m) return `${m[1]} was left alone: it is the D88 file being read.`;
    m = /^d88extract: cannot write (.+?): (.*)$/.exec(line);
    if (m) return `The file ${m[1]} could not be written (${m[2]}).`;
    return null;
  }

  const DISK_WORDS = { A: 'disk A', B: 'disk B', C: 'disk C', D: 'disk D', E: 'disk E', U: 'user disk' };

  const STATE_WORDS = {
    complete: 'complete',
    short: 'short',
    missing: 'missing',
    suspect: 'suspect',
    written: 'written',
    unwritten: 'not written',
    replaced: 'replaced',
  };

  const STATE_NOTES = {
    complete: 'read whole from clean sectors',
    short: 'only the first bytes could be read; the file holds just those',
    missing: 'its first sector cannot be read: no file',
    suspect: 'read whole, but a sector is flagged (error status or deleted mark)',
    written: '',
    unwritten: 'could not be written',
  };

  // Plain words for the inspector's anomaly kinds (d88info --json); a kind
  // not listed here is shown by its own name.
  const ANOMALY_WORDS = {
    'truncated-header': 'sector headers cut short by the end of the file',
    'truncated-data': 'sector data cut short by the end of the file',
    'out-of-range': 'records at or past 2^31 bytes, which no read reaches',
    'data-size': 'data sizes other than the size code N gives (128 << N)',
    'count-mismatch': 'records of a track that disagree on their count',
    'duplicate-id': 'the same sector ID twice on one track',
    'flagged-sector': 'sectors with an error status or a deleted-data mark',
    'track-overlap': 'tracks that share bytes with an earlier track',
    'track-outside': 'tracks that lie outside their image',
    'size-field': 'an image size field that disagrees with the bytes present',
    'one-sided': 'only one side recorded under a two-sided media type',
    'geometry': 'a layout that the media type cannot hold',
    'no-image': 'fewer bytes than one image header',
    'trailing-bytes': 'bytes after the last image',
    'images-past-limit': 'images past the 64th, which are not read',
  };

  function anomalyWords(kind) {
    const key = String(kind);
    return ANOMALY_WORDS[key] ?? key.replace(/[_-]+/g, ' ');
  }

  function num(value) {
    return Number(value).toLocaleString('en-US');
  }

  function bytesWords(count) {
    return `${num(count)} ${Number(count) === 1 ? 'byte' : 'bytes'}`;
  }

  function hex(value, digits = 2) {
    return `0x${Number(value).toString(16).toUpperCase().padStart(digits, '0')}`;
  }

  function describePlace(place) {
    if (place === null || place === undefined) return '';
    if (typeof place !== 'object') return String(place);
    if (Array.isArray(place)) return place.map(describePlace).join(' ');
    return Object.entries(place).map(([key, value]) =>
      `${key} ${typeof value === 'object' ? JSON.stringify(value) : value}`).join(', ');
  }

  // ------------------------------------------------------------------ DOM

  function el(tag, attributes = {}, ...children) {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(attributes)) {
      if (value === null || value === undefined || value === false) continue;
      if (key === 'class') node.className = value;
      else if (key === 'text') node.textContent = value;
      else node.setAttribute(key, value === true ? '' : String(value));
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : String(child));
    }
    return node;
  }

  // Blob URLs of the result on show, revoked when the next one replaces it.
  let liveUrls = [];

  function blobUrl(bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    liveUrls.push(url);
    return url;
  }

  function messageItem(line) {
    const english = gloss(line);
    const japanese = /[^\x00-\x7f]/.test(line);
    return el('li', {},
      el('span', { class: 'tool-text', lang: japanese ? 'ja' : 'en' }, line),
      english && english !== line ? el('span', { class: 'gloss' }, english) : null);
  }

  // ------------------------------------------------------------- the model

  // What d88extract's output says: the recognised disks in order, each with
  // its recognition message, the files it announced and the stderr lines
  // written while it was being extracted.
  function readExtractOutput(extract) {
    const disks = [];
    for (const { text, start } of linesWithOffsets(extract.stdout)) {
      const recognised = RECOGNISED.exec(text);
      if (recognised) {
        disks.push({ letter: recognised[2] ?? 'U', message: text, start, announced: [], errors: [] });
        continue;
      }
      const cutting = CUTTING.exec(text);
      if (cutting && disks.length > 0) disks[disks.length - 1].announced.push(cutting[1]);
    }
    linesWithOffsets(extract.stderr).forEach(({ text }, index) => {
      const at = extract.stderrAt[index] ?? Infinity;
      let owner = null;
      for (const disk of disks) if (disk.start < at) owner = disk;
      if (owner) owner.errors.push(text);
    });
    return disks;
  }

  // The stderr lines of d88extract that name file `name`.
  function linesNaming(errorLines, name) {
    const escaped = name.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
    const pattern = new RegExp(`(^|[\\s:'"])${escaped}($|[\\s:,.'"])`);
    return errorLines.filter((line) => pattern.test(line.replace(/^d88extract:\s*/, ' ')));
  }

  // The inspector's document for the one input file, or a reason why there
  // is none.
  function readInspector(info) {
    const text = utf8.decode(info.stdout).trim();
    if (text.startsWith('{')) {
      try {
        const doc = JSON.parse(text);
        if (doc && Array.isArray(doc.files) && doc.files.length > 0 &&
            Array.isArray(doc.files[0].images)) {
          return { doc: doc.files[0] };
        }
      } catch (error) {
        return { reason: `its JSON could not be read (${error.message})` };
      }
    }
    const said = lines(info.stderr)[0];
    return {
      reason: `this build's d88info has no --json yet` +
        (said ? ` (it answered “${said}”, exit status ${info.status})` : ` (exit status ${info.status})`),
    };
  }

  // The rows of one image's file table: name, sizes, state, reason, bytes.
  function planRows(plan, owner, written, errorLines, replacedBy) {
    return plan.map((file) => {
      const reasons = linesNaming(errorLines, file.name);
      const bytes = owner ? written.get(file.name) ?? null : null;
      let stateKey = String(file.state);
      if (!owner && replacedBy !== null) stateKey = stateKey === 'missing' ? 'missing' : 'replaced';
      return {
        name: file.name, planned: file.bytes, read: file.read, state: stateKey,
        reasons, bytes, replacedBy,
      };
    });
  }

  function extractRows(disk, owner, written, errorLines, replacedBy) {
    return disk.announced.map((name) => {
      const reasons = linesNaming(errorLines, name);
      const bytes = owner ? written.get(name) ?? null : null;
      let stateKey = 'written';
      let planned = null;
      let read = bytes ? bytes.length : null;
      for (const line of reasons) {
        const short = /only (\d+) of (\d+) bytes/.exec(line);
        if (short) {
          stateKey = 'short';
          read = Number(short[1]);
          planned = Number(short[2]);
        }
      }
      if (reasons.some((line) => /cannot write/.test(line)) || (owner && bytes === null)) stateKey = 'unwritten';
      if (!owner) stateKey = 'replaced';
      return { name, planned, read, state: stateKey, reasons, bytes, replacedBy };
    });
  }

  // --------------------------------------------------------------- render

  function fileTable(rows, caption) {
    const body = el('tbody');
    for (const row of rows) {
      const nameCell = row.bytes
        ? el('a', { href: blobUrl(row.bytes, 'application/octet-stream'), download: row.name,
          class: 'download', title: `Download ${row.name} (${bytesWords(row.bytes.length)})` }, row.name)
        : el('span', { class: 'no-download' }, row.name);
      let size;
      if (row.bytes) {
        size = row.planned !== null && row.planned !== undefined && row.bytes.length !== Number(row.planned)
          ? `${num(row.bytes.length)} of ${num(row.planned)}` : num(row.bytes.length);
      } else if (row.planned != null && row.read != null) {
        size = Number(row.read) === Number(row.planned) ? num(row.planned) : `${num(row.read)} of ${num(row.planned)}`;
      } else if (row.planned != null && row.state === 'missing') {
        size = `0 of ${num(row.planned)}`;
      } else {
        size = '–';
      }
      const note = row.state === 'replaced'
        ? `the file of the same name from ${row.replacedBy} replaced it, as d88extract does`
        : STATE_NOTES[row.state] ?? '';
      const stateCell = el('td', { class: 'state' },
        el('span', { class: `badge state-${row.state}` }, STATE_WORDS[row.state] ?? row.state),
        note && (row.reasons.length === 0 || row.state === 'replaced') ? el('span', { class: 'note' }, ` ${note}`) : null,
        row.reasons.length > 0 ? el('ul', { class: 'reasons' }, row.reasons.map(messageItem)) : null);
      body.append(el('tr', { 'data-file': row.name, 'data-state': row.state },
        el('th', { scope: 'row' }, nameCell), el('td', { class: 'size' }, size), stateCell));
    }
    return el('table', { class: 'files' },
      el('caption', {}, caption),
      el('thead', {}, el('tr', {}, el('th', { scope: 'col', class: 'col-file' }, 'File'),
        el('th', { scope: 'col', class: 'col-size' }, 'Bytes'), el('th', { scope: 'col' }, 'State'))),
      body);
  }

  function anomalyList(anomalies) {
    if (!Array.isArray(anomalies) || anomalies.length === 0) return null;
    return el('ul', { class: 'anomalies' }, anomalies.map((anomaly) => {
      const places = Array.isArray(anomaly.where) ? anomaly.where : anomaly.where != null ? [anomaly.where] : [];
      const shown = places.slice(0, 4).map(describePlace).filter((text) => text !== '');
      const count = Number(anomaly.count ?? places.length ?? 1);
      return el('li', { 'data-kind': anomaly.kind },
        el('strong', {}, anomalyWords(anomaly.kind)),
        count > 1 ? ` (${num(count)} times)` : '',
        shown.length > 0 ? `: ${shown.join('; ')}${places.length > shown.length || count > shown.length && shown.length > 1 ? '; …' : ''}` : '');
    }));
  }

  function recognitionBlock(message) {
    if (!message) return null;
    return el('p', { class: 'recognition' },
      el('span', { class: 'tool-text', lang: 'ja' }, message),
      el('span', { class: 'gloss' }, gloss(message)));
  }

  function imageSection(image, message, rows) {
    const identified = image.identified ?? null;
    const what = identified ? DISK_WORDS[identified] ?? `disk ${identified}` : 'not a disk of the set';
    const tracks = Array.isArray(image.tracks) ? image.tracks : [];
    const sectors = tracks.reduce((sum, track) => sum + (Array.isArray(track.sectors) ? track.sectors.length : 0), 0);
    const facts = [
      ['Offset', `${num(image.offset)} (${hex(image.offset, 6)})`],
      ['Media', `${hex(image.media)}${image.media_name ? ` ${image.media_name}` : ''}`],
      ['Write-protected', image.write_protected ? 'yes' : 'no'],
      ['Size', bytesWords(image.size)],
      ['Tracks', `${num(tracks.length)} with ${num(sectors)} sectors`],
      ['Name bytes', image.name_hex || '(none)'],
    ];
    return el('section', { class: 'image', 'data-index': image.index, 'data-identified': identified ?? '' },
      el('h3', {}, `Image ${image.index}: `, el('q', {}, image.name ?? ''), ` – ${what}`),
      el('dl', { class: 'facts' }, facts.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, value)))),
      recognitionBlock(message),
      image.anomalies && image.anomalies.length > 0
        ? [el('h4', {}, 'Anomalies'), anomalyList(image.anomalies)] : null,
      rows ? fileTable(rows, `Files of ${what}`) : null);
  }

  function diskSection(disk, index, rows) {
    const what = DISK_WORDS[disk.letter];
    return el('section', { class: 'image', 'data-identified': disk.letter },
      el('h3', {}, `Recognised disk ${index + 1}: ${what}`),
      recognitionBlock(disk.message),
      rows ? fileTable(rows, `Files of ${what}`) : null);
  }

  function render(fileName, fileSize, runs) {
    for (const url of liveUrls) URL.revokeObjectURL(url);
    liveUrls = [];

    const { extract, written, info, map } = runs;
    const disks = readExtractOutput(extract);
    const errorLines = lines(extract.stderr);
    const inspector = readInspector(info);
    const doc = inspector.doc ?? null;
    const stem = fileName.replace(/\.[^.]*$/, '') || 'files';
    let mapImage = null;

    const article = el('article', { class: 'file-result', 'data-file': fileName });
    const heading = el('h2', { tabindex: '-1' }, fileName, ' ', el('span', { class: 'sub' }, bytesWords(fileSize)));
    article.append(heading);

    // The images, from the inspector where it is there, else from d88extract.
    const sections = [];
    const allRows = [];
    let verdict;
    let verdictClass = 'ok';
    if (doc) {
      const images = doc.images;
      const lastOf = {};
      for (const image of images) if (image.identified) lastOf[image.identified] = image.index;
      let next = 0;
      for (const image of images) {
        let disk = null;
        if (image.identified && next < disks.length && disks[next].letter === image.identified) {
          disk = disks[next++];
        }
        const message = disk ? disk.message : null;
        let rows = null;
        if (Array.isArray(image.files) && image.files.length > 0) {
          const owner = lastOf[image.identified] === image.index;
          rows = planRows(image.files, owner, written, disk ? disk.errors : [], owner ? null : `image ${lastOf[image.identified]}`);
          allRows.push(...rows);
        }
        sections.push(imageSection(image, message, rows));
      }
      const fileAnomalies = Array.isArray(doc.anomalies) ? doc.anomalies : [];
      const imageAnomalies = images.reduce((sum, image) => sum + (Array.isArray(image.anomalies) ? image.anomalies.length : 0), 0);
      const recognised = images.filter((image) => image.identified);
      if (images.length === 0) {
        verdict = `Not a D88 file: ${fileName} holds no D88 disk image, so there is nothing to show or extract.`;
        verdictClass = 'bad';
      } else if (recognised.length === 0) {
        verdict = `No disk of the set: this D88 file holds ${images.length === 1 ? 'one image' : `${images.length} images`}, ` +
          'none of them disk A to E or a user disk, so there is nothing to extract.';
        verdictClass = 'bad';
      } else {
        verdict = `${images.length === 1 ? 'One image' : `${images.length} images`}; recognised: ` +
          recognised.map((image) => DISK_WORDS[image.identified]).join(', ') + '.';
      }
      if (fileAnomalies.length > 0) {
        sections.unshift(el('section', { class: 'file-anomalies' }, el('h3', {}, 'Anomalies of the file'), anomalyList(fileAnomalies)));
      }
      if (fileAnomalies.length + imageAnomalies > 0) {
        verdict += ` The inspector found ${fileAnomalies.length + imageAnomalies === 1 ? 'one kind of anomaly' : `${fileAnomalies.length + imageAnomalies} kinds of anomaly`}.`;
        if (verdictClass === 'ok') verdictClass = 'warn';
      }
    } else {
      const lastOf = {};
      disks.forEach((disk, index) => { lastOf[disk.letter] = index; });
      disks.forEach((disk, index) => {
        let rows = null;
        if (disk.letter === 'A' || disk.letter === 'B') {
          const owner = lastOf[disk.letter] === index;
          rows = extractRows(disk, owner, written, disk.errors, owner ? null : `recognised disk ${lastOf[disk.letter] + 1}`);
          allRows.push(...rows);
        }
        sections.push(diskSection(disk, index, rows));
      });
      if (disks.length === 0 && extract.status !== 1) {
        verdict = `No disk of the set was recognised: ${fileName} is either not a D88 file, or a D88 file ` +
          'that holds none of disks A to E and no user disk. There is nothing to extract.';
        verdictClass = 'bad';
      } else if (disks.length > 0) {
        verdict = `Recognised: ${disks.map((disk) => DISK_WORDS[disk.letter]).join(', ')}.`;
      }
    }
    if (extract.status === 1) {
      verdict = `d88extract could not open ${fileName}.`;
      verdictClass = 'bad';
    }
    // The files of disks A and B by state, in the order of the table.
    const counts = new Map();
    for (const row of allRows) counts.set(row.state, (counts.get(row.state) ?? 0) + 1);
    const troubled = allRows.filter((row) => !['complete', 'written', 'replaced'].includes(row.state));
    if (allRows.length > 0) {
      const order = ['complete', 'written', 'short', 'suspect', 'missing', 'unwritten', 'replaced'];
      const parts = order.filter((key) => counts.has(key)).map((key) => `${counts.get(key)} ${STATE_WORDS[key]}`);
      verdict += ` Files of disks A and B: ${parts.join(', ')}.`;
    }
    if (verdictClass !== 'bad' && (extract.status === 2 || troubled.length > 0)) {
      verdict += troubled.length > 0
        ? ` ${troubled.length === 1 ? 'One file is' : `${troubled.length} files are`} not whole: see below.`
        : ' d88extract reported a problem: see its messages below.';
      verdictClass = 'warn';
    }
    article.append(el('p', { class: `verdict verdict-${verdictClass}`, role: 'note' }, verdict));

    if (written.size > 0) {
      const entries = {};
      for (const [name, bytes] of written) entries[name] = bytes;
      const zip = window.fflate.zipSync(entries, { level: 6 });
      const zipName = `${stem}.zip`;
      article.append(el('p', { class: 'zip' },
        el('a', { href: blobUrl(zip, 'application/zip'), download: zipName, class: 'button download-all' },
          `Download all ${written.size === 1 ? 'one file' : `${written.size} files`} as a zip`),
        el('span', { class: 'hint' }, ` ${zipName}, ${bytesWords(zip.length)}`)));
    }

    // What the inspector could not give, in one notice.
    // A file without images has nothing to draw, whatever the map holds.
    const hasMap = map !== null && map.length > 0 && !(doc && doc.images.length === 0);
    const mapSaid = lines(runs.mapRun.stderr)[0];
    if (!doc) {
      const lacks = hasMap ? 'no --json' : 'neither --json nor --map';
      article.append(el('p', { class: 'notice', 'data-missing': hasMap ? 'json' : 'json map' },
        `The inspector's details are not shown: ${inspector.reason.replace('has no --json', `has ${lacks}`)}. `,
        'So what this page shows comes from d88extract alone: ',
        hasMap ? '' : 'no disk map, ',
        'no image names, media or anomalies, no files that could not be read at all, ',
        'and no telling complete files from suspect ones.'));
    } else if (!hasMap && doc.images.length > 0) {
      article.append(el('p', { class: 'notice', 'data-missing': 'map' },
        runs.mapRun.status === 0 ? 'No disk map: d88info drew none for this file.'
          : `No disk map: d88info could not draw one${mapSaid ? ` (it said “${mapSaid}”)` : ''}.`));
    }
    article.append(...sections);

    if (hasMap) {
      const url = blobUrl(map, 'image/svg+xml');
      mapImage = el('img', { src: url, alt: `Disk map of the images of ${fileName}: tracks by sectors, coloured by state`, class: 'map' });
      article.append(el('figure', { class: 'disk-map' },
        el('div', { class: 'map-scroll' }, mapImage),
        el('figcaption', {}, 'Disk map (d88info --map). ',
          el('a', { href: url, download: `${stem}-map.svg` }, 'Download the map'))));
    }


    // Everything d88extract printed, line by line, with glosses.
    const out = lines(extract.stdout);
    const err = errorLines;
    article.append(el('details', { class: 'tool-output' },
      el('summary', {}, `What d88extract printed (exit status ${extract.status})`),
      out.length > 0 ? [el('h4', {}, 'Standard output'), el('ul', { class: 'messages stdout' }, out.map(messageItem))] : el('p', {}, 'Nothing on standard output.'),
      err.length > 0 ? [el('h4', {}, 'Standard error'), el('ul', { class: 'messages stderr' }, err.map(messageItem))] : el('p', {}, 'Nothing on standard error.')));

    resultBox.replaceChildren(article);
    return { heading, mapImage };
  }

  // ----------------------------------------------------------- opening

  let queue = Promise.resolve();

  function setStatus(text, busy) {
    statusLine.textContent = text;
    document.body.dataset.state = busy ? 'busy' : 'ready';
  }

  async function openFile(file, started) {
    setStatus(`Reading ${file.name}…`, true);
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      setStatus(`${file.name} could not be read (${error.message}). Choose another file.`, false);
      return;
    }
    let module;
    try {
      module = await loadModule();
    } catch (error) {
      setStatus('The WebAssembly module could not be loaded, so no file can be read. ' +
        'Serve this folder over HTTP (see the README) and reload the page.', false);
      return;
    }
    let runs;
    try {
      runs = runTools(module, bytes);
    } catch (error) {
      // The module may be left in any state: the next file gets a new one.
      modulePromise = null;
      console.error(error);
      setStatus(`Reading ${file.name} failed inside the module (${error.message}). Try again or reload the page.`, false);
      return;
    }
    let mark = performance.now();
    const shown = render(file.name, bytes.length, runs);
    runs.phases.render = performance.now() - mark;
    mark = performance.now();
    if (shown.mapImage) {
      try {
        await shown.mapImage.decode();
      } catch (error) {
        shown.mapImage.replaceWith(el('p', { class: 'notice' }, 'The disk map could not be drawn.'));
      }
    }
    runs.phases.mapDecode = performance.now() - mark;
    const finishedAt = performance.now();
    const elapsed = finishedAt - started;
    state.last = { name: file.name, size: bytes.length, ms: elapsed, finishedAt, status: runs.extract.status, phases: runs.phases };
    resultBox.dataset.run = String(state.runs);
    setStatus(`Opened ${file.name} in ${Math.round(elapsed)} ms. Choose or drop another file to open it instead.`, false);
    shown.heading.focus({ preventScroll: true });
  }

  function open(files, started) {
    const list = Array.from(files ?? []);
    if (list.length === 0) {
      setStatus('That was not a file: drop or choose a D88 file.', false);
      state.done++;
      return;
    }
    queue = queue.then(() => openFile(list[0], started)).then(() => {
      if (list.length > 1) {
        statusLine.textContent += ` (Only the first of the ${list.length} files dropped is shown.)`;
      }
      state.done++;
    });
  }

  fileInput.addEventListener('change', () => {
    const started = performance.now();
    open(fileInput.files, started);
    fileInput.value = '';
  });

  // Dropping a file anywhere on the page opens it.
  let dragDepth = 0;
  const carriesFiles = (event) => Array.from(event.dataTransfer?.types ?? []).includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    dragDepth++;
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) document.body.classList.remove('dragging');
  });
  window.addEventListener('drop', (event) => {
    event.preventDefault();
    const started = performance.now();
    dragDepth = 0;
    document.body.classList.remove('dragging');
    open(event.dataTransfer?.files, started);
  });
  overlay.addEventListener('click', () => document.body.classList.remove('dragging'));

  // Load the module at once, so that the first file opens without waiting.
  setStatus('Loading the WebAssembly module…', true);
  loadModule().then(
    () => setStatus('Ready: choose a D88 file or drop one on this page.', false),
    () => setStatus('The WebAssembly module could not be loaded, so no file can be read. ' +
      'Serve this folder over HTTP (see the README) and reload the page.', false));
})();
