// The d88extract web page: opens a D88 file (file chooser or drop), hands
// it to a worker (worker.js) that runs the project's own tools on it, and
// shows what they report:
//
//   d88extract       the files of disks A and B, and the tool's messages;
//   d88info --json --no-sectors --map
//                    in one pass: the verdict, the images, the file plans
//                    with their states, the anomalies with their words; and
//                    the disk map, drawn by the worker in pieces as the page
//                    scrolls to them.
//
// What to show is worked out by model.js from those reports alone; this
// file makes it into elements. The page's own thread only shows results:
// the file is read, the tools run and the map is drawn in the worker, one
// new worker for each file. Every byte offered for download is a byte the
// tool wrote.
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
  const SPARES = 2;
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

  // The model of what is shown (model.js): words, numbers and the page's
  // reading of the tools' reports.
  const M = window.D88Model;
  const { num, bytesWords } = M;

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
    const english = M.gloss(line);
    const japanese = /[^\x00-\x7f]/.test(line);
    return el('li', {},
      el('span', { class: 'tool-text', lang: japanese ? 'ja' : 'en' }, line),
      english ? el('span', { class: 'gloss' }, english) : null);
  }

  // --------------------------------------------------------------- render

  function fileTable(rows, caption) {
    const body = el('tbody');
    for (const row of rows) {
      const nameCell = row.bytes
        ? el('a', { href: blobUrl(row.bytes, 'application/octet-stream'), download: row.name,
          class: 'download', title: `Download ${row.name} (${bytesWords(sizeOf(row.bytes))})` }, row.name)
        : el('span', { class: 'no-download' }, row.name);
      const note = M.rowNote(row);
      const stateCell = el('td', { class: 'state' },
        el('span', { class: `badge state-${row.state}` }, M.STATE_WORDS[row.state] ?? row.state),
        note ? el('span', { class: 'note' }, ` ${note}`) : null,
        row.reasons.length > 0 ? el('ul', { class: 'reasons' }, row.reasons.map((reason) => el('li', {}, reason))) : null);
      body.append(el('tr', { 'data-file': row.name, 'data-state': row.state },
        el('th', { scope: 'row' }, nameCell), el('td', { class: 'size' }, M.rowSize(row, sizeOf)), stateCell));
    }
    return el('table', { class: 'files' },
      el('caption', {}, caption),
      el('thead', {}, el('tr', {}, el('th', { scope: 'col', class: 'col-file' }, 'File'),
        el('th', { scope: 'col', class: 'col-size' }, 'Bytes'), el('th', { scope: 'col' }, 'State'))),
      body);
  }

  function anomalyList(views) {
    if (views.length === 0) return null;
    return el('ul', { class: 'anomalies' }, views.map((view) => el('li', { 'data-kind': view.kind },
      el('strong', {}, view.name),
      view.count > 1 ? ` (${num(view.count)} times)` : '',
      view.places.length > 0 ? `: ${view.places.join('; ')}${view.more ? '; …' : ''}` : '')));
  }

  // d88extract's recognition line for the image, in Japanese as the tool
  // wrote it, with its English gloss.
  function recognition(line) {
    if (!line) return null;
    return el('p', { class: 'recognised' },
      el('span', { class: 'tool-text', lang: 'ja' }, line.text),
      line.gloss ? el('span', { class: 'gloss' }, line.gloss) : null);
  }

  // The files of an image's file system as d88fs lists them, each a
  // download, and one zip of them all (a folder keeps its path in it).
  function fileSystemSection(fs, index, stem) {
    if (!fs) return null;
    if (!fs.kind) return el('p', { class: 'fs-none', 'data-fs': '' }, `File system: ${fs.reason}.`);
    const heading = `${fs.title}${fs.label ? ` “${fs.label}”` : ''}: ` +
      `${fs.rows.length === 1 ? 'one file' : `${num(fs.rows.length)} files`}` +
      `${fs.free !== null ? `, ${bytesWords(fs.free)} free` : ''}`;
    const body = el('tbody');
    for (const row of fs.rows) {
      const nameCell = row.bytes
        ? el('a', { href: blobUrl(row.bytes, 'application/octet-stream'), download: row.name, class: 'download',
          title: `Download ${row.path} (${bytesWords(sizeOf(row.bytes))})` }, row.path)
        : el('span', { class: 'no-download' }, row.path);
      body.append(el('tr', { 'data-path': row.path, 'data-state': row.state },
        el('th', { scope: 'row' }, nameCell),
        el('td', { class: 'size' }, row.size === null || row.size === undefined ? '–' : num(row.size)),
        el('td', { class: 'type' }, row.type || '–'),
        el('td', { class: 'state' }, el('span', { class: `badge state-${row.state === 'complete' ? 'complete' : 'short'}` }, row.state),
          row.problem ? el('span', { class: 'note' }, ` ${row.problem}`) : null)));
    }
    const zipName = `${stem}-image${index}.zip`;
    return el('div', { class: 'fs', 'data-fs': fs.kind },
      el('h4', {}, `Files: ${heading}`),
      fs.zip ? el('p', { class: 'zip' }, el('a', { href: blobUrl(fs.zip, 'application/zip'), download: zipName, class: 'button fs-zip' },
        `Download image ${index}'s files as a zip`), el('span', { class: 'hint' }, ` ${zipName}, ${bytesWords(sizeOf(fs.zip))}`)) : null,
      fs.rows.length > 0 ? el('table', { class: 'files fs-files' },
        el('caption', {}, `Files of image ${index}, read by d88fs`),
        el('thead', {}, el('tr', {}, el('th', { scope: 'col', class: 'col-file' }, 'File'),
          el('th', { scope: 'col', class: 'col-size' }, 'Bytes'), el('th', { scope: 'col' }, 'Type'), el('th', { scope: 'col' }, 'State'))),
        body) : null,
      fs.said.length > 0 ? el('ul', { class: 'messages stderr' }, fs.said.map(messageItem)) : null);
  }

  function imageSection(card, stem) {
    return el('section', { class: 'image', 'data-index': card.index, 'data-identified': card.identified ?? '' },
      el('h3', {}, `Image ${card.index}: `, el('q', {}, card.name), ` – ${card.what}`),
      recognition(card.recognised),
      el('dl', { class: 'facts' }, card.facts.map(([term, value]) => el('div', {}, el('dt', {}, term), el('dd', {}, value)))),
      card.anomalies.length > 0 ? [el('h4', {}, 'Anomalies'), anomalyList(card.anomalies)] : null,
      card.rows ? fileTable(card.rows, card.caption) : null,
      fileSystemSection(card.fs, card.index, stem));
  }

  // One card for every image that is the same image as an earlier one.
  function sameImagesSection({ indices, original }) {
    const which = indices.length === 1 ? `Image ${indices[0]}` : `Images ${M.runsOf(indices)}`;
    return el('section', { class: 'image same-image', 'data-same-as': original, 'data-indices': indices.join(' ') },
      el('h3', {}, `${which}: the same image as image ${original}`),
      el('p', { class: 'note' }, indices.length === 1
        ? 'Its header lies where that image\'s does, so it holds the same tracks and files.'
        : `Their headers lie where that image's does, so these ${num(indices.length)} images hold the same tracks and files.`));
  }

  function cardSection(card, stem) {
    if (card.kind === 'image') return imageSection(card, stem);
    if (card.kind === 'same') return sameImagesSection(card);
    return el('section', { class: 'image' }, fileTable(card.rows, card.caption));
  }

  // The legend of the map's colours, as d88info drew it, in text that wraps.
  function mapLegend(items) {
    if (items.length === 0) return null;
    return el('ul', { class: 'map-legend' }, items.map((item) => {
      const swatch = el('span', { class: 'swatch', 'aria-hidden': 'true' });
      if (item.fill && item.fill !== 'none') swatch.style.background = item.fill;
      if (item.stroke && item.stroke !== 'none') swatch.style.borderColor = item.stroke;
      return el('li', {}, swatch, item.words);
    }));
  }

  function headLine(line) {
    const node = el('p', { class: line.bold ? 'map-title' : 'map-line' }, line.text);
    if (line.fill && line.fill !== 'none') node.style.color = line.fill;
    return node;
  }

  // The disk map: a heading, the hint to scroll and the legend first, then
  // each image's panel: its title and lines as text, which wraps on a
  // narrow screen, and its grid drawn at its natural size in a box that
  // scrolls sideways.
  function mapSection(map, fileName, stem) {
    if (!map) return null;
    const url = map.svg && sizeOf(map.svg) > 0 ? blobUrl(map.svg, 'image/svg+xml') : null;
    const link = url ? el('a', { href: url, download: `${stem}-map.svg`, class: 'map-download' }, 'Download the map (SVG)') : null;
    if (map.width > 0 && map.height > 0 && !map.problem) {
      const figure = el('figure', { class: 'disk-map' });
      const panels = map.panels ?? [];
      figure.append(el('figcaption', {},
        el('h3', {}, 'Disk map'),
        el('p', { class: 'hint' }, 'Drawn by d88info --map at its natural size: one row for each track, one cell for each record. ',
          'On a small screen, scroll each grid sideways. ',
          map.unknown > 0 ? `${num(map.unknown)} of its shapes are not drawn here; the download has them all. ` : '',
          link),
        mapLegend(panels.find((panel) => panel.legend.length > 0)?.legend ?? [])));
      for (const line of map.lead ?? []) figure.append(headLine(line));
      tileObserver?.disconnect();
      tiles = new Map();
      panels.forEach((panel, k) => {
        const part = el('section', { class: 'map-panel', 'data-panel': k }, panel.lines.map(headLine));
        if (panel.gridHeight > 0) {
          part.append(el('div', { class: 'map-scroll', tabindex: '0', role: 'img',
            'aria-label': `Disk map of image ${k} of ${fileName}: tracks by records, coloured by state` },
          mapSheet(map.width, panel.gridTop, panel.gridHeight)));
        }
        figure.append(part);
      });
      return figure;
    }
    const why = map.problem ?? (map.status === 0 ? 'd88info drew none for this file'
      : `d88info could not draw one${map.said ? ` (it said “${map.said}”)` : ''}`);
    return el('p', { class: 'notice', 'data-missing': 'map' }, `No disk map shown: ${why}. `, link);
  }

  // A grid as a column of canvases, each drawn by the worker when it comes
  // near the screen and let go when it is far from it. A piece is let go by
  // putting a new blank canvas in its place: emptying a canvas in place
  // (transferFromImageBitmap(null)) paints it blank at its full size, which
  // held the page's thread for 30 to 110 ms a piece.
  const TILE = 1024;
  let tiles = new Map();
  let tileObserver = null;

  function blankTile(tile) {
    const canvas = el('canvas', { 'data-tile': tile.id, 'data-top': tile.top, width: 1, height: 1 });
    canvas.style.width = `${tile.width}px`;
    canvas.style.height = `${tile.height}px`;
    return canvas;
  }

  function observer() {
    tileObserver ??= new IntersectionObserver((entries) => {
      for (const entry of entries) {
        const tile = tiles.get(Number(entry.target.dataset.tile));
        if (!tile || entry.target !== tile.canvas) continue;
        if (entry.isIntersecting && !tile.asked) {
          tile.asked = true;
          const scale = Math.min(2, Math.max(1, window.devicePixelRatio || 1));
          current?.worker.postMessage({ type: 'tile', id: tile.id, top: tile.top, height: tile.height, scale });
        } else if (!entry.isIntersecting && tile.asked) {
          tile.asked = tile.drawn = false;
          const blank = blankTile(tile);
          tileObserver.unobserve(tile.canvas);
          tile.canvas.replaceWith(blank);
          tile.canvas = blank;
          tileObserver.observe(blank);
        }
      }
    }, { rootMargin: '2000px 0px' });
    return tileObserver;
  }

  function mapSheet(width, top, height) {
    const sheet = el('div', { class: 'map-sheet' });
    sheet.style.width = `${width}px`;
    for (let at = top; at < top + height; at += TILE) {
      const id = tiles.size;
      const tile = { id, top: at, width, height: Math.min(TILE, top + height - at), canvas: null, asked: false, drawn: false };
      tile.canvas = blankTile(tile);
      tiles.set(id, tile);
      sheet.append(tile.canvas);
      observer().observe(tile.canvas);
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
    tileObserver = null;
    tiles = new Map();

    const model = M.pageModel(result, sizeOf);
    const { extract } = result;
    const stem = fileName.replace(/\.[^.]*$/, '') || 'files';

    const article = el('article', { class: 'file-result', 'data-file': fileName });
    const heading = el('h2', { tabindex: '-1' }, fileName, ' ', el('span', { class: 'sub' }, bytesWords(fileSize)));
    article.append(heading);
    article.append(el('p', { class: `verdict verdict-${model.tone}`, role: 'note' }, model.verdict));
    if (model.setNote) article.append(el('p', { class: 'set-note' }, M.SET_WORDS));
    if (model.notice) article.append(el('p', { class: 'notice', 'data-missing': 'json' }, model.notice));
    if (model.zip) {
      const zipName = `${stem}.zip`;
      article.append(el('p', { class: 'zip' },
        el('a', { href: blobUrl(result.zip, 'application/zip'), download: zipName, class: 'button download-all' },
          `Download all ${model.zip.count === 1 ? 'one file' : `${model.zip.count} files`} as a zip`),
        el('span', { class: 'hint' }, ` ${zipName}, ${bytesWords(model.zip.bytes)}`)));
    }

    const sections = [];
    if (model.fileAnomalies.length > 0) {
      sections.push(() => el('section', { class: 'file-anomalies' }, el('h3', {}, 'Anomalies of the file'), anomalyList(model.fileAnomalies)));
    }
    for (const card of model.cards) sections.push(() => cardSection(card, stem));
    if (model.showMap) sections.push(() => mapSection(result.map, fileName, stem));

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

  // One line for the file, from 0 to 100 % of what all its workers do.
  function showProgress(file, shares) {
    if (file.size <= PROGRESS_FROM) return;
    const { percent, text } = M.progressWords(file.name, file.size, shares);
    if (percent === state.shownPercent) return;
    state.shownPercent = percent;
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

  // The tools, in two workers side by side: d88extract, then d88fs (which
  // reads little); and d88info's report and map in one pass. On a computer
  // of more than one core the file takes the time of the slower one.
  async function openFile(file, started) {
    setStatus(`Reading ${file.name}…`, true);
    state.progress = [];
    state.shownPercent = -1;
    // The previous file's worker goes, and with it all it held.
    current?.worker.terminate();
    current = null;
    const plan = [['extract', 'fs'], ['info']];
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
    const shares = plan.map(() => 0);
    showProgress(file, shares);
    try {
      parts = await Promise.all(workers.map((worker, k) =>
        runInWorker(worker, file, plan[k], (report) => {
          shares[k] = report.share;
          showProgress(file, shares);
        })));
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
    const drawer = result.info.doc?.images.length > 0 ? plan.findIndex((tools) => tools.includes('info')) : -1;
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
