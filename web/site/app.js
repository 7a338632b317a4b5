// The d88extract web page: opens a D88 file (file chooser or drop), hands
// it to a worker (worker.js) that runs the project's own tools on it, and
// shows what they report:
//
//   d88extract       the files of disks A and B, and the tool's messages;
//   d88info --json   the images, the file plans with their states, and the
//                    anomalies;
//   d88info --map    the disk map, drawn by the worker in pieces as the page
//                    scrolls to them.
//
// The page's own thread only shows results: the file is read, the tools run
// and the map is drawn in the worker, one new worker for each file. Every
// byte offered for download is a byte the tool wrote.
'use strict';

(() => {
  const statusLine = document.getElementById('status');
  const resultBox = document.getElementById('result');
  const fileInput = document.getElementById('file');
  const overlay = document.getElementById('drop-overlay');

  // What the page did last, for people and for the browser tests.
  const state = { runs: 0, done: 0, last: null, progress: [] };
  window.d88web = state;

  // Files larger than this show how far the tools have read them.
  const PROGRESS_FROM = 10 * 1000 * 1000;

  // ---------------------------------------------------------------- worker

  // What every worker is made of, fetched and compiled once: its script
  // (fflate.js, d88web.js and worker.js in one blob) and the module.
  const parts = (async () => {
    const fetched = await Promise.all(['fflate.js', 'd88web.js', 'worker.js', 'd88web.wasm'].map(async (name) => {
      const response = await fetch(name);
      if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
      return response;
    }));
    const wasm = await WebAssembly.compileStreaming(fetched[3]);
    const scripts = await Promise.all(fetched.slice(0, 3).map((response) => response.text()));
    const url = URL.createObjectURL(new Blob(scripts.map((text) => `${text}\n;\n`), { type: 'text/javascript' }));
    return { url, wasm };
  })();

  // A worker with the module loaded, made ready before a file is chosen.
  function startWorker() {
    let worker = null;
    const ready = parts.then(({ url, wasm }) => new Promise((resolve, reject) => {
      worker = new Worker(url);
      worker.postMessage({ type: 'init', wasm });
      worker.onmessage = ({ data }) => {
        if (data.type === 'ready') resolve(worker);
        else if (data.type === 'failed') reject(new Error(data.message));
      };
      worker.onerror = (event) => {
        event.preventDefault();
        reject(new Error(event.message || 'the worker did not start'));
      };
    }));
    const made = { worker: null, ready: ready.then((w) => { made.worker = w; return w; }) };
    made.ready.catch(() => worker?.terminate());
    return made;
  }

  // Workers made ready before a file is chosen: one as the page loads,
  // then as many as the tools, so that a small file's tools can start side
  // by side at once.
  const SPARES = 3;
  let spares = [startWorker()];

  function topUp() {
    while (spares.length < SPARES) spares.push(startWorker());
  }

  // The worker of the file on show, which draws its map.
  let current = null;

  // Runs `tools` on `file` in a ready worker; resolves to what they made.
  function runInWorker(worker, file, tools, onProgress) {
    return new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => {
        if (data.type === 'progress') onProgress(data);
        else if (data.type === 'result') resolve(data.result);
        else if (data.type === 'failed') reject(new Error(data.message));
        else if (data.type === 'tile') tileDrawn(data);
      };
      worker.onerror = (event) => {
        event.preventDefault();
        reject(new Error(event.message || 'the worker stopped'));
      };
      worker.postMessage({ type: 'open', file, tools });
    });
  }

  // ----------------------------------------------------------------- words

  // English for the tool's Japanese lines; its other lines are English.
  function gloss(line) {
    const m = /^(Disk ([A-E])|User Disk)を認識しました\.$/.exec(line);
    if (m) return `${m[1]} recognised.`;
    if (line === 'ファイルをオープンできません.') return 'The file cannot be opened.';
    return null;
  }

  const DISK_WORDS = { A: 'disk A', B: 'disk B', C: 'disk C', D: 'disk D', E: 'disk E', U: 'user disk' };
  const SET_WORDS = 'The set is the disks d88extract knows: disks A to E and the user disk. ' +
    'It writes out the files of disks A and B, and names the others.';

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
    'not-d88': 'not a D88 file',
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

  // The places an anomaly names: `where` is a list, or one place.
  function placesOf(anomaly) {
    if (Array.isArray(anomaly.where)) return anomaly.where;
    return anomaly.where !== null && anomaly.where !== undefined ? [anomaly.where] : [];
  }

  // A number with its thousands grouped by commas (toLocaleString would
  // load the browser's locale data on the page's thread the first time).
  function num(value) {
    const text = String(Math.trunc(Number(value)));
    return text.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  }

  function bytesWords(count) {
    return `${num(count)} ${Number(count) === 1 ? 'byte' : 'bytes'}`;
  }

  function megabytes(count) {
    return `${(count / 1e6).toFixed(count < 1e7 ? 1 : 0)} MB`;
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

  // Image numbers as runs: [5, 6, 7, 9] gives "5–7, 9".
  function runsOf(numbers) {
    const parts = [];
    for (let k = 0; k < numbers.length;) {
      let end = k;
      while (end + 1 < numbers.length && numbers[end + 1] === numbers[end] + 1) ++end;
      parts.push(end === k ? `${numbers[k]}` : `${numbers[k]}–${numbers[end]}`);
      k = end + 1;
    }
    return parts.join(', ');
  }

  function sectorId(place) {
    return [place.c, place.h, place.r, place.n].map((value) => hex(value).slice(2)).join('-');
  }

  // Where the inspector says a file's reading stopped or met a flag.
  function planReasons(file) {
    const reasons = [];
    if (file.stop) {
      reasons.push(`Reading stopped at track ${file.stop.track}, sector ${sectorId(file.stop)} (C-H-R-N), ` +
        `which holds ${bytesWords(file.stop.held ?? 0)}.`);
    }
    if (file.flagged) {
      const marks = [`status ${hex(file.flagged.status)}`];
      if (file.flagged.deleted) marks.push(`deleted-data mark ${hex(file.flagged.deleted)}`);
      reasons.push(`Sector ${sectorId(file.flagged)} (C-H-R-N) on track ${file.flagged.track} is flagged: ${marks.join(', ')}.`);
    }
    return reasons;
  }

  // ------------------------------------------------------------------ DOM

  function sizeOf(data) {
    return data instanceof Blob ? data.size : data.length;
  }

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

  // What the worker made is a Blob; a made-up report may give bytes.
  function blobUrl(data, type) {
    const url = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type }));
    liveUrls.push(url);
    return url;
  }

  function messageItem(line) {
    const english = gloss(line);
    const japanese = /[^\x00-\x7f]/.test(line);
    return el('li', {},
      el('span', { class: 'tool-text', lang: japanese ? 'ja' : 'en' }, line),
      english ? el('span', { class: 'gloss' }, english) : null);
  }

  // ------------------------------------------------------------- the model

  // The rows of one image's file table, from its file plans.
  function planRows(image, owner, written, replacedBy) {
    return image.files.map((file) => {
      let stateKey = String(file.state);
      const bytes = owner ? written.get(file.name) ?? null : null;
      if (!owner && replacedBy !== null) stateKey = stateKey === 'missing' ? 'missing' : 'replaced';
      else if (owner && bytes === null && stateKey !== 'missing') stateKey = 'unwritten';
      return {
        name: file.name, planned: file.bytes, read: file.read, state: stateKey,
        reasons: planReasons(file), bytes, replacedBy,
      };
    });
  }

  // --------------------------------------------------------------- render

  function fileTable(rows, caption) {
    const body = el('tbody');
    for (const row of rows) {
      const nameCell = row.bytes
        ? el('a', { href: blobUrl(row.bytes, 'application/octet-stream'), download: row.name,
          class: 'download', title: `Download ${row.name} (${bytesWords(sizeOf(row.bytes))})` }, row.name)
        : el('span', { class: 'no-download' }, row.name);
      let size;
      if (row.bytes) {
        const length = sizeOf(row.bytes);
        size = row.planned !== null && row.planned !== undefined && length !== Number(row.planned)
          ? `${num(length)} of ${num(row.planned)}` : num(length);
      } else if (row.planned != null && row.read != null) {
        size = Number(row.read) === Number(row.planned) ? num(row.planned) : `${num(row.read)} of ${num(row.planned)}`;
      } else {
        size = '–';
      }
      const note = row.state === 'replaced'
        ? `the file of the same name from ${row.replacedBy} replaced it, as d88extract does`
        : STATE_NOTES[row.state] ?? '';
      const stateCell = el('td', { class: 'state' },
        el('span', { class: `badge state-${row.state}` }, STATE_WORDS[row.state] ?? row.state),
        note ? el('span', { class: 'note' }, ` ${note}`) : null,
        row.reasons.length > 0 ? el('ul', { class: 'reasons' }, row.reasons.map((reason) => el('li', {}, reason))) : null);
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
      const places = placesOf(anomaly);
      const shown = places.slice(0, 4).map(describePlace).filter((text) => text !== '');
      const count = Number(anomaly.count ?? places.length ?? 1);
      const more = places.length > shown.length || (count > shown.length && shown.length > 1);
      return el('li', { 'data-kind': anomaly.kind },
        el('strong', {}, anomalyWords(anomaly.kind)),
        count > 1 ? ` (${num(count)} times)` : '',
        shown.length > 0 ? `: ${shown.join('; ')}${more ? '; …' : ''}` : '');
    }));
  }

  function imageSection(image, rows) {
    const identified = image.identified ?? null;
    const what = identified ? DISK_WORDS[identified] ?? `disk ${identified}` : 'not a disk of the set';
    let tracks = `${num(image.track_count)} with ${num(image.sector_count)} sectors`;
    if (image.shared_track_count > 0) {
      tracks += `; ${num(image.shared_track_count)} start at records listed before`;
    }
    const facts = [
      ['Offset', `${num(image.offset)} (${hex(image.offset, 6)})`],
      ['Media', `${hex(image.media)}${image.media_name ? ` ${image.media_name}` : ''}`],
      ['Write-protected', image.write_protected ? 'yes' : 'no'],
      ['Size', bytesWords(image.size)],
      ['Tracks', tracks],
      ['Name bytes', image.name_hex || '(none)'],
    ];
    return el('section', { class: 'image', 'data-index': image.index, 'data-identified': identified ?? '' },
      el('h3', {}, `Image ${image.index}: `, el('q', {}, image.name ?? ''), ` – ${what}`),
      el('dl', { class: 'facts' }, facts.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, value)))),
      image.anomalies && image.anomalies.length > 0
        ? [el('h4', {}, 'Anomalies'), anomalyList(image.anomalies)] : null,
      rows ? fileTable(rows, `Files of ${what}`) : null);
  }

  // One card for every image that is the same image as an earlier one.
  function sameImagesSection(indices, original) {
    const which = indices.length === 1 ? `Image ${indices[0]}` : `Images ${runsOf(indices)}`;
    return el('section', { class: 'image same-image', 'data-same-as': original, 'data-indices': indices.join(' ') },
      el('h3', {}, `${which}: the same image as image ${original}`),
      el('p', { class: 'note' }, indices.length === 1
        ? 'Its header lies where that image\'s does, so it holds the same tracks and files.'
        : `Their headers lie where that image's does, so these ${num(indices.length)} images hold the same tracks and files.`));
  }

  function mapSection(map, fileName, stem) {
    const figure = el('figure', { class: 'disk-map' });
    if (!map) return null;
    const url = map.svg && sizeOf(map.svg) > 0 ? blobUrl(map.svg, 'image/svg+xml') : null;
    const link = url ? el('a', { href: url, download: `${stem}-map.svg`, class: 'map-download' }, 'Download the map (SVG)') : null;
    if (map.width > 0 && map.height > 0 && !map.problem) {
      figure.append(el('div', { class: 'map-scroll', tabindex: '0', role: 'img',
        'aria-label': `Disk map of the images of ${fileName}: tracks by sectors, coloured by state` }, mapSheet(map)));
      figure.append(el('figcaption', {}, 'Disk map (d88info --map), at its natural size: scroll sideways on a small screen. ',
        map.unknown > 0 ? `${num(map.unknown)} of its shapes are not drawn here; the download has them all. ` : '',
        link));
      return figure;
    }
    const why = map.problem ?? (map.status === 0 ? 'd88info drew none for this file'
      : `d88info could not draw one${map.said ? ` (it said “${map.said}”)` : ''}`);
    return el('p', { class: 'notice', 'data-missing': 'map' }, `No disk map shown: ${why}. `, link);
  }

  // The map as a column of canvases, each drawn by the worker when it comes
  // near the screen and let go when it is far from it. A piece is let go by
  // putting a new blank canvas in its place: emptying a canvas in place
  // (transferFromImageBitmap(null)) paints it blank at its full size, which
  // held the page's thread for 30 to 110 ms a piece.
  const TILE = 1024;
  let tiles = new Map();
  let tileObserver = null;

  function blankTile(tile, width) {
    const canvas = el('canvas', { 'data-tile': tile.id, width: 1, height: 1 });
    canvas.style.width = `${width}px`;
    canvas.style.height = `${tile.height}px`;
    return canvas;
  }

  function mapSheet(map) {
    const sheet = el('div', { class: 'map-sheet' });
    sheet.style.width = `${map.width}px`;
    tileObserver?.disconnect();
    tiles = new Map();
    const observer = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const tile = tiles.get(Number(entry.target.dataset.tile));
        if (!tile || entry.target !== tile.canvas) continue;
        if (entry.isIntersecting && !tile.asked) {
          tile.asked = true;
          const scale = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
          current?.worker.postMessage({ type: 'tile', id: tile.id, top: tile.top, height: tile.height, scale });
        } else if (!entry.isIntersecting && tile.asked) {
          tile.asked = tile.drawn = false;
          const blank = blankTile(tile, map.width);
          observer.unobserve(tile.canvas);
          tile.canvas.replaceWith(blank);
          tile.canvas = blank;
          observer.observe(blank);
        }
      }
    }, { rootMargin: '2000px 0px' });
    tileObserver = observer;
    for (let top = 0, id = 0; top < map.height; top += TILE, ++id) {
      const tile = { id, top, height: Math.min(TILE, map.height - top), canvas: null, asked: false, drawn: false };
      tile.canvas = blankTile(tile, map.width);
      tiles.set(id, tile);
      sheet.append(tile.canvas);
      observer.observe(tile.canvas);
    }
    return sheet;
  }

  function tileDrawn({ id, bitmap }) {
    const tile = tiles.get(id);
    if (!tile || !tile.asked) {
      bitmap.close();
      return;
    }
    tile.canvas.width = bitmap.width;
    tile.canvas.height = bitmap.height;
    tile.canvas.getContext('bitmaprenderer').transferFromImageBitmap(bitmap);
    tile.drawn = true;
    state.tilesDrawn = (state.tilesDrawn ?? 0) + 1;
  }

  function render(fileName, fileSize, result) {
    const started = performance.now();
    for (const url of liveUrls) URL.revokeObjectURL(url);
    liveUrls = [];
    tileObserver?.disconnect();
    tiles = new Map();

    const { extract, info } = result;
    const written = new Map(result.written);
    const doc = info.doc ?? null;
    const stem = fileName.replace(/\.[^.]*$/, '') || 'files';

    const article = el('article', { class: 'file-result', 'data-file': fileName });
    const heading = el('h2', { tabindex: '-1' }, fileName, ' ', el('span', { class: 'sub' }, bytesWords(fileSize)));
    article.append(heading);

    const sections = [];
    const allRows = [];
    let verdict;
    let verdictClass = 'ok';
    const notes = [];
    if (doc) {
      const images = doc.images;
      const fileAnomalies = Array.isArray(doc.anomalies) ? doc.anomalies : [];
      // The image whose files d88extract wrote last for each disk, by the
      // first of the images that are the same image.
      const original = (image) => (image.same_as ?? null) !== null ? image.same_as : image.index;
      const lastOf = {};
      for (const image of images) if (image.identified) lastOf[image.identified] = image;
      const sameAs = new Map();
      for (const image of images) {
        if ((image.same_as ?? null) !== null) {
          if (!sameAs.has(image.same_as)) sameAs.set(image.same_as, []);
          sameAs.get(image.same_as).push(image.index);
        }
      }
      for (const image of images) {
        if ((image.same_as ?? null) !== null) continue;
        let rows = null;
        if (Array.isArray(image.files) && image.files.length > 0) {
          const last = lastOf[image.identified];
          const owner = original(last) === image.index;
          rows = planRows(image, owner, written, owner ? null : `image ${last.index}`);
          allRows.push(...rows);
        }
        sections.push(() => imageSection(image, rows));
        if (sameAs.has(image.index)) sections.push(() => sameImagesSection(sameAs.get(image.index), image.index));
      }
      const kinds = new Set(fileAnomalies.map((anomaly) => anomaly.kind));
      for (const image of images) for (const anomaly of image.anomalies ?? []) kinds.add(anomaly.kind);
      const recognised = images.filter((image) => image.identified && (image.same_as ?? null) === null);
      const count = images.length === 1 ? 'one image' : `${num(images.length)} images`;
      if (images.length === 0) {
        const notD88 = fileAnomalies.find((anomaly) => anomaly.kind === 'not-d88');
        const reason = notD88 ? placesOf(notD88).map(describePlace).join('; ')
          : fileAnomalies.map((anomaly) => anomalyWords(anomaly.kind)).join('; ');
        verdict = `Not a D88 file${reason ? `: ${reason}` : ''}. There is nothing to show or extract.`;
        verdictClass = 'neutral';
      } else if (recognised.length === 0) {
        verdict = `No disk of the set: this D88 file holds ${count}, none of them one of the set, so there is nothing to extract.`;
        verdictClass = kinds.size > 0 ? 'warn' : 'neutral';
        notes.push(el('p', { class: 'set-note' }, SET_WORDS));
      } else {
        verdict = `${count[0].toUpperCase()}${count.slice(1)}; recognised: ` +
          recognised.map((image) => DISK_WORDS[image.identified] ?? `disk ${image.identified}`).join(', ') + '.';
      }
      if (fileAnomalies.length > 0 && images.length > 0) {
        sections.unshift(() => el('section', { class: 'file-anomalies' }, el('h3', {}, 'Anomalies of the file'), anomalyList(fileAnomalies)));
      }
      if (kinds.size > 0 && images.length > 0) {
        verdict += ` The inspector found ${kinds.size === 1 ? 'one kind of anomaly' : `${num(kinds.size)} kinds of anomaly`}.`;
        if (verdictClass === 'ok') verdictClass = 'warn';
      }
    } else {
      // Without the inspector's report the page shows the files d88extract
      // wrote and its messages, and says why there is no more.
      verdict = extract.status === 0 ? `d88extract wrote ${written.size === 1 ? 'one file' : `${num(written.size)} files`}.`
        : `d88extract ended with exit status ${extract.status}; see its messages below.`;
      verdictClass = extract.status === 0 ? 'warn' : 'bad';
      notes.push(el('p', { class: 'notice', 'data-missing': 'json' },
        `The inspector's details are not shown: ${info.problem}. `,
        'So there are no image facts, file states or anomalies, and no disk map.'));
      if (written.size > 0) {
        const rows = [...written.keys()].map((name) => ({
          name, planned: null, read: null, state: 'written', reasons: [], bytes: written.get(name), replacedBy: null,
        }));
        allRows.push(...rows);
        sections.push(() => el('section', { class: 'image' }, fileTable(rows, 'Files d88extract wrote')));
      }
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
    if (troubled.length > 0 && verdictClass !== 'bad') {
      verdict += ` ${troubled.length === 1 ? 'One file is' : `${troubled.length} files are`} not whole: see below.`;
      verdictClass = 'warn';
    }
    article.append(el('p', { class: `verdict verdict-${verdictClass}`, role: 'note' }, verdict), ...notes);

    if (result.zip) {
      const zipName = `${stem}.zip`;
      article.append(el('p', { class: 'zip' },
        el('a', { href: blobUrl(result.zip, 'application/zip'), download: zipName, class: 'button download-all' },
          `Download all ${written.size === 1 ? 'one file' : `${written.size} files`} as a zip`),
        el('span', { class: 'hint' }, ` ${zipName}, ${bytesWords(sizeOf(result.zip))}`)));
    }
    if (doc && doc.images.length > 0) sections.push(() => mapSection(result.map, fileName, stem));

    // Everything d88extract printed, line by line.
    const out = extract.stdout;
    const err = extract.stderr;
    sections.push(() => el('details', { class: 'tool-output' },
      el('summary', {}, `What d88extract printed (exit status ${extract.status})`),
      out.length > 0 ? [el('h4', {}, 'Standard output'), el('ul', { class: 'messages stdout' }, out.map(messageItem))] : el('p', {}, 'Nothing on standard output.'),
      err.length > 0 ? [el('h4', {}, 'Standard error'), el('ul', { class: 'messages stderr' }, err.map(messageItem))] : el('p', {}, 'Nothing on standard error.')));

    resultBox.replaceChildren(article);
    return { heading, done: appendInSlices(article, sections, started) };
  }

  // Makes and appends the parts of a result in slices of about SLICE_MS, each
  // in a task of its own, so that a file of many images does not hold the
  // page's thread while its cards are made and laid out. A newer result
  // stops the slicing of an older one.
  const SLICE_MS = 30;
  let renderToken = 0;

  async function appendInSlices(article, parts, started) {
    const token = ++renderToken;
    let sliceStart = started;
    for (const make of parts) {
      if (performance.now() - sliceStart > SLICE_MS) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        if (token !== renderToken) return;
        sliceStart = performance.now();
      }
      const part = make();
      if (part) article.append(part);
    }
  }
  // The tests show made-up reports with it.
  state.render = render;

  // ----------------------------------------------------------- opening

  let queue = Promise.resolve();

  function setStatus(text, busy) {
    statusLine.textContent = text;
    document.body.dataset.state = busy ? 'busy' : 'ready';
  }

  function showProgress(file, report) {
    if (file.size <= PROGRESS_FROM || report.phase === 'done') return;
    const share = Math.min(100, Math.floor((report.furthest / Math.max(1, report.size)) * 100));
    const text = `Reading ${file.name} (${megabytes(file.size)}): ${report.phase}, ${share}% of the file reached…`;
    state.progress.push(text);
    setStatus(text, true);
  }

  // Resolves once the page has been painted (or after 200 ms, where a tab
  // out of sight paints nothing).
  function afterPaint() {
    return new Promise((resolve) => {
      requestAnimationFrame(() => setTimeout(resolve, 0));
      setTimeout(resolve, 200);
    });
  }

  // The tools, and the largest file whose tools run side by side, each in
  // a worker of its own: that takes less time on a computer of more than one
  // core. A larger file's tools run one after another in one worker, which
  // then holds the least memory.
  const TOOLS = ['extract', 'json', 'map'];
  const SIDE_BY_SIDE_UP_TO = 32 * 1024 * 1024;

  async function openFile(file, started) {
    setStatus(`Reading ${file.name}…`, true);
    state.progress = [];
    // The previous file's worker goes, and with it all it held.
    current?.worker.terminate();
    current = null;
    const plan = file.size <= SIDE_BY_SIDE_UP_TO ? TOOLS.map((tool) => [tool]) : [TOOLS];
    const taken = plan.map(() => spares.shift() ?? startWorker());
    let workers;
    try {
      workers = await Promise.all(taken.map((made) => made.ready));
    } catch (error) {
      for (const made of taken) made.ready.then((worker) => worker.terminate(), () => {});
      spares = [startWorker()];
      setStatus('The WebAssembly module could not be loaded, so no file can be read. ' +
        'Serve this folder over HTTP (see docs/web.md) and reload the page.', false);
      return;
    }
    let parts;
    try {
      parts = await Promise.all(workers.map((worker, k) =>
        runInWorker(worker, file, plan[k], (report) => showProgress(file, report))));
    } catch (error) {
      for (const worker of workers) worker.terminate();
      topUp();
      setStatus(`Reading ${file.name} failed (${error.message}). Try again or reload the page.`, false);
      return;
    }
    const result = Object.assign({}, ...parts);
    result.phases = Object.assign({}, ...parts.map((part) => part.phases));
    // The worker that read the map keeps it to draw, where the page shows
    // it; the others go.
    const drawer = result.info.doc?.images.length > 0 ? plan.findIndex((tools) => tools.includes('map')) : -1;
    workers.forEach((worker, k) => {
      if (k !== drawer) worker.terminate();
    });
    current = drawer >= 0 ? { worker: workers[drawer] } : null;
    let mark = performance.now();
    const shown = render(file.name, file.size, result);
    await shown.done;
    result.phases.render = performance.now() - mark;
    // The result is laid out and painted in a task of its own before the
    // heading takes the focus, which would otherwise lay it out at once.
    await afterPaint();
    shown.heading.focus({ preventScroll: true });
    const finishedAt = performance.now();
    const elapsed = finishedAt - started;
    state.runs++;
    state.last = { name: file.name, size: file.size, ms: elapsed, finishedAt, status: result.extract.status, phases: result.phases };
    resultBox.dataset.run = String(state.runs);
    setStatus(`Opened ${file.name} in ${Math.round(elapsed)} ms. Choose or drop another file to open it instead.`, false);
    // Workers for the next file, loaded while this one is looked at.
    topUp();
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

  // The first worker loads the module at once, so that the first file
  // opens without waiting; the others follow once it has.
  setStatus('Loading the WebAssembly module…', true);
  spares[0].ready.then(
    () => {
      setStatus('Ready: choose a D88 file or drop one on this page.', false);
      topUp();
    },
    () => setStatus('The WebAssembly module could not be loaded, so no file can be read. ' +
      'Serve this folder over HTTP (see docs/web.md) and reload the page.', false));
})();
