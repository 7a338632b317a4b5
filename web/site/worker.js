// The web page's worker: runs the project's tools (d88web.js/.wasm) on one
// file the page hands over, off the page's main thread, and hands back what
// they made. A new worker serves each file (or each tool, where the page
// runs them side by side on a small file), so that everything the module
// allocated for a file goes when the page ends the worker.
//
// The file is never copied into memory: it is mounted read-only with
// emscripten's WORKERFS, whose reads take slices of the File as the tools
// ask for them (a few megabytes of them are kept; see readBlocks). Then, in
// a fresh folder of the module's memory file system, the tools asked for:
//
//   d88extract /in/in.d88           the files of disks A and B, and the
//                                   tool's messages;
//   d88info --json --no-sectors --map /map.svg /in/in.d88
//                                   in one pass over the file: the images,
//                                   the file plans with their states, which
//                                   image's copy of each file stays, the
//                                   anomalies with their words and each
//                                   track's record counts (not the records);
//                                   and the disk map, drawn here in pieces
//                                   onto canvases as the page scrolls to
//                                   them;
//   d88fs ls --json /in/in.d88, then d88fs get -C /fsN /in/in.d88 N
//                                   each image's file system and its files,
//                                   the files of each image N that holds
//                                   some, and a zip of them.
//
// The page makes each worker from its own copy of this script, fflate.js and
// d88web.js, and hands it the compiled module, so that a file opened after
// the network is gone still gets a new worker.
//
// Messages in:  {type: 'init', wasm}, {type: 'open', file, tools} (tools:
//               some of 'extract', 'info' and 'fs'),
//               {type: 'tile', id, top, height, scale}
// Messages out: {type: 'ready'}, {type: 'progress', share} (0 to 1 of
//               this worker's tools), {type: 'result', result},
//               {type: 'tile', id, bitmap}, {type: 'failed', message}
'use strict';

// The most bytes kept of a tool's standard output; past it the tool's
// writes fail, and it stops. A JSON document larger than this is not shown.
const OUTPUT_LIMIT = 32 * 1024 * 1024;
// The largest map drawn: past it the page offers the map as a download.
const MAP_LIMIT = 32 * 1024 * 1024;
const INPUT = '/in/in.d88';

// ----------------------------------------------------------------- memory

// A buffer let go is handed to a message port whose other end is closed:
// that frees its memory at once. Left to the garbage collector, the buffers
// a tool goes through while it runs, without a pause, were seen to hold
// 250 MB more before they were freed (the blocks it reads; the file storage
// a long map outgrows 1.125 times at a time held 100 MB).
let sink = null;

function release(view) {
  const buffer = view?.buffer;
  for (let attempt = 0; attempt < 2 && buffer && buffer.byteLength > 0; ++attempt) {
    if (sink === null || attempt > 0) {
      const channel = new MessageChannel();
      channel.port2.close();
      sink = channel.port1;
    }
    try {
      sink.postMessage(null, [buffer]);
    } catch {
      return;
    }
  }
}

// ---------------------------------------------------------------- streams

// A tool's standard stream as bytes (emscripten's default print would
// decode them as UTF-8 and mangle the Shift_JIS messages), kept up to a
// limit: a byte past it throws, which the module turns into a failed write.
class ByteSink {
  constructor(limit) {
    this.limit = limit;
    this.bytes = new Uint8Array(1 << 16);
    this.length = 0;
    this.overflowed = false;
  }
  push(byte) {
    if (this.length === this.bytes.length) {
      if (this.length >= this.limit) {
        this.overflowed = true;
        throw new Error('output limit');
      }
      const grown = new Uint8Array(Math.min(this.bytes.length * 2, this.limit));
      grown.set(this.bytes);
      release(this.bytes);
      this.bytes = grown;
    }
    this.bytes[this.length++] = byte & 0xff;
  }
  take() {
    const taken = this.bytes.subarray(0, this.length);
    this.bytes = new Uint8Array(1 << 16);
    this.length = 0;
    this.overflowed = false;
    return taken;
  }
}

const stdoutSink = new ByteSink(OUTPUT_LIMIT);
const stderrSink = new ByteSink(1024 * 1024);

let modulePromise = null;

// The module's instance of the compiled module the page handed over.
function loadModule(wasm) {
  modulePromise = createD88Module({
    stdout: (byte) => stdoutSink.push(byte),
    stderr: (byte) => stderrSink.push(byte),
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance));
      return {};
    },
  });
  modulePromise.then(
    () => postMessage({ type: 'ready' }),
    (error) => postMessage({ type: 'failed', message: `the module did not load (${error?.message ?? error})` }));
}

// ---------------------------------------------------------------- progress

// How far this worker's tools have come, as one share from 0 to 1: each
// tool has an equal part, and within it counts how far it has read into
// the file. Sent at most ten times a second, and never less than before.
const progress = { tool: 0, tools: 1, furthest: 0, size: 0, sentAt: 0, sent: 0 };

function sendProgress(share) {
  if (share < progress.sent) return;
  progress.sent = share;
  postMessage({ type: 'progress', share });
}

function readAt(end) {
  if (end > progress.furthest) progress.furthest = end;
  const now = performance.now();
  if (now - progress.sentAt >= 100) {
    progress.sentAt = now;
    const within = Math.min(1, progress.furthest / Math.max(1, progress.size));
    sendProgress((progress.tool + within) / progress.tools);
  }
}

// The next tool starts reading from the file's start.
function nextTool(index) {
  progress.tool = index;
  progress.furthest = 0;
  progress.sentAt = 0;
}

// The file's bytes as the tools read them: blocks of it, read from the File
// when first asked for and kept, the most recent BLOCKS_KEPT of them. A
// File chosen on this computer is read through the browser at a cost of
// tens of milliseconds a read on a busy machine besides the bytes (a 1 GiB
// file took 20 s in blocks of 4 MiB and 11 s in blocks of 16 MiB, at a
// load of 9 on 2 cores), and the tools make tens of thousands of small
// reads on some files; this keeps that to one read a block, and the memory
// it holds to BLOCK * BLOCKS_KEPT bytes.
const BLOCK = 16 * 1024 * 1024;
const BLOCKS_KEPT = 2;
const blocks = new Map();
let reader = null;

function releaseBlocks() {
  for (const block of blocks.values()) release(block);
  blocks.clear();
}

function blockAt(file, index) {
  let block = blocks.get(index);
  if (block) {
    blocks.delete(index);
  } else {
    const start = index * BLOCK;
    const end = Math.min(start + BLOCK, file.size);
    reader ??= new FileReaderSync();
    block = new Uint8Array(reader.readAsArrayBuffer(file.slice(start, end)));
    readAt(end);
    if (blocks.size >= BLOCKS_KEPT) {
      const oldest = blocks.keys().next().value;
      release(blocks.get(oldest));
      blocks.delete(oldest);
    }
  }
  blocks.set(index, block);
  return block;
}

// WORKERFS's read, served from the blocks.
function readBlocks(stream, buffer, offset, length, position) {
  const file = stream.node.contents;
  const end = Math.min(position + length, file.size);
  let at = position;
  while (at < end) {
    const index = Math.floor(at / BLOCK);
    const block = blockAt(file, index);
    const from = at - index * BLOCK;
    const count = Math.min(block.length - from, end - at);
    if (count <= 0) break;
    buffer.set(block.subarray(from, from + count), offset + (at - position));
    at += count;
  }
  return at > position ? at - position : 0;
}

// ------------------------------------------------------------------ tools

function runTool(module, entry, types, args) {
  stdoutSink.take();
  stderrSink.take();
  const status = module.ccall(entry, 'number', types, args);
  const overflowed = stdoutSink.overflowed;
  return { status, overflowed, stdout: stdoutSink.take(), stderr: stderrSink.take() };
}

const utf8 = new TextDecoder('utf-8');
const sjis = new TextDecoder('shift_jis');

// The lines of a tool's stream, decoded from Shift_JIS as the tools write.
function lines(bytes) {
  return sjis.decode(bytes).split('\n').filter((line) => line !== '');
}

function firstLine(bytes) {
  return lines(bytes)[0] ?? '';
}

// The inspector's document for the input (each track's records counted,
// not listed), or the reason why there is none.
function readInspector(run) {
  const said = firstLine(run.stderr);
  if (run.overflowed) {
    return { problem: `its report is larger than ${OUTPUT_LIMIT / (1024 * 1024)} MB, too large to show here` };
  }
  let doc;
  try {
    doc = JSON.parse(utf8.decode(run.stdout));
    release(run.stdout);
  } catch (error) {
    const why = said ? `d88info said “${said}”, exit status ${run.status}` : `exit status ${run.status}`;
    return { problem: `d88info gave no readable report (${why})` };
  }
  const file = Array.isArray(doc?.files) ? doc.files[0] : null;
  if (!file || !Array.isArray(file.images)) {
    return { problem: `d88info's report holds no images list (exit status ${run.status})` };
  }
  return { doc: file };
}

// ------------------------------------------------------------------- map

// The map's shapes, read from the SVG that d88info drew: rectangles and
// texts, which is all it draws (a title, a cell's tooltip, is not drawn).
// Any other element is counted, so that the page can say the drawing may
// lack something. The map is read as its panels, one for each image: the
// head of a panel (its title, its lines of facts and anomalies, the legend)
// goes to the page as text, which wraps on a narrow screen; its grid is
// drawn here in pieces. Lines above the first panel are the file's.
const mapShapes = { width: 0, height: 0, font: 'sans-serif', shapes: [], unknown: 0, panels: [], lead: [] };

// Where a panel's grid starts below the top of its title (d88info draws the
// title's baseline 18 below the panel's top, the legend down to 70, and the
// record numbers above the grid from 80).
const TITLE_BASELINE = 18;
const HEAD_HEIGHT = 76;

// Splits the shapes into the panels' heads and the grids drawn in pieces.
function readPanels() {
  const { shapes, panels } = mapShapes;
  for (let k = 0; k < panels.length; ++k) {
    const panel = panels[k];
    const end = k + 1 < panels.length ? panels[k + 1].top : mapShapes.height;
    panel.height = Math.max(0, end - panel.top);
    panel.gridTop = panel.top + HEAD_HEIGHT;
    panel.gridHeight = 0;
  }
  let legendFill = null;
  for (const shape of shapes) {
    const panel = shape.panel >= 0 ? panels[shape.panel] : null;
    if (!panel) {
      if (shape.kind === 'text') {
        shape.head = true;
        mapShapes.lead.push({ text: shape.text, fill: shape.fill });
      }
      continue;
    }
    if (shape.y >= panel.gridTop) {
      panel.gridHeight = panel.height - HEAD_HEIGHT;
      continue;
    }
    shape.head = true;
    if (shape.kind === 'rect') {
      legendFill = shape;
    } else if (legendFill !== null && shape.size <= 10) {
      panel.legend.push({ fill: legendFill.fill, stroke: legendFill.stroke, words: shape.text });
      legendFill = null;
    } else {
      panel.lines.push({ y: shape.y, text: shape.text, fill: shape.fill, bold: shape.weight === 'bold' });
    }
  }
  for (const panel of panels) {
    panel.lines.sort((a, b) => a.y - b.y);
    for (const line of panel.lines) delete line.y;
  }
}

const ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: '\'' };

function unescapeXml(text) {
  if (!text.includes('&')) return text;
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (whole, name) => {
    if (name[0] === '#') {
      const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
      return Number.isFinite(code) && code <= 0x10ffff ? String.fromCodePoint(code) : whole;
    }
    return ENTITIES[name] ?? whole;
  });
}

// The properties of a style attribute; a map draws its many cells with a
// few styles, each read once.
const styles = new Map();

function styleOf(text) {
  let found = styles.get(text);
  if (!found) {
    found = [];
    for (const part of text.split(';')) {
      const colon = part.indexOf(':');
      if (colon > 0) found.push([part.slice(0, colon).trim(), part.slice(colon + 1).trim()]);
    }
    styles.set(text, found);
  }
  return found;
}

const ATTRIBUTE = /([\w:-]+)="([^"]*)"/g;

function attributesOf(text) {
  const found = {};
  ATTRIBUTE.lastIndex = 0;
  for (let m = ATTRIBUTE.exec(text); m !== null; m = ATTRIBUTE.exec(text)) found[m[1]] = unescapeXml(m[2]);
  if (found.style) {
    for (const [name, value] of styleOf(found.style)) found[name] = value;
  }
  return found;
}

function readMap(svg) {
  const map = mapShapes;
  map.shapes = [];
  map.unknown = 0;
  map.panels = [];
  map.lead = [];
  let panel = -1;
  let titled = true;
  const tags = /<(\/?)([\w:-]+)([^>]*?)(\/?)>|<!--[\s\S]*?-->|<\?[\s\S]*?\?>/g;
  let text = null;
  let last = 0;
  for (let m = tags.exec(svg); m !== null; m = tags.exec(svg)) {
    if (text !== null) text.text += svg.slice(last, m.index);
    last = tags.lastIndex;
    const [, closing, name, rest, selfClosing] = m;
    if (name === undefined) continue;
    if (closing) {
      if (name === 'text' && text !== null) {
        text.text = unescapeXml(text.text);
        map.shapes.push(text);
        text = null;
      }
      continue;
    }
    const a = attributesOf(rest);
    if (name === 'svg') {
      map.width = Number(a.width) || 0;
      map.height = Number(a.height) || 0;
      if (a['font-family']) map.font = a['font-family'];
    } else if (name === 'rect') {
      const shape = {
        kind: 'rect', x: +a.x || 0, y: +a.y || 0, w: +a.width || 0, h: +a.height || 0,
        fill: a.fill ?? '#000', stroke: a.stroke ?? 'none', strokeWidth: +(a['stroke-width'] ?? 1),
        dash: a['stroke-dasharray'] ? a['stroke-dasharray'].split(/[\s,]+/).map(Number) : null, panel,
      };
      // The sheet's background lies under every panel.
      if (shape.x === 0 && shape.y === 0 && shape.w === map.width && shape.h === map.height) shape.panel = -2;
      map.shapes.push(shape);
    } else if (name === 'text') {
      text = {
        kind: 'text', x: +a.x || 0, y: +a.y || 0, size: parseFloat(a['font-size'] ?? '16') || 16,
        anchor: a['text-anchor'] ?? 'start', fill: a.fill ?? '#000', weight: a['font-weight'] ?? 'normal',
        stroke: a.stroke ?? 'none', strokeWidth: +(a['stroke-width'] ?? 1),
        strokeFirst: (a['paint-order'] ?? '').startsWith('stroke'), text: '', panel,
      };
      // A panel's top lies above its title, its first text.
      if (!titled) {
        map.panels[panel].top = text.y - TITLE_BASELINE;
        titled = true;
      }
      if (selfClosing) text = null;
    } else if (name === 'g') {
      if (/\bd88map-image\b/.test(a.class ?? '')) {
        panel = map.panels.length;
        map.panels.push({ top: 0, height: 0, gridTop: 0, gridHeight: 0, lines: [], legend: [] });
        titled = false;
      }
    } else if (name !== 'title') {
      ++map.unknown;
    }
  }
  readPanels();
}

const ALIGN = { start: 'left', middle: 'center', end: 'right' };

// Draws the map's band [top, top + height) at `scale` pixels per unit.
function drawTile(top, height, scale) {
  const map = mapShapes;
  const canvas = new OffscreenCanvas(Math.ceil(map.width * scale), Math.ceil(height * scale));
  const g = canvas.getContext('2d');
  g.scale(scale, scale);
  g.translate(0, -top);
  const bottom = top + height;
  for (const shape of map.shapes) {
    if (shape.head) continue;
    if (shape.kind === 'rect') {
      if (shape.y > bottom || shape.y + shape.h < top) continue;
      if (shape.fill !== 'none') {
        g.fillStyle = shape.fill;
        g.fillRect(shape.x, shape.y, shape.w, shape.h);
      }
      if (shape.stroke !== 'none') {
        g.strokeStyle = shape.stroke;
        g.lineWidth = shape.strokeWidth;
        g.setLineDash(shape.dash ?? []);
        g.strokeRect(shape.x, shape.y, shape.w, shape.h);
      }
    } else {
      if (shape.y - shape.size > bottom || shape.y + shape.size < top) continue;
      g.font = `${shape.weight} ${shape.size}px ${map.font}`;
      g.textAlign = ALIGN[shape.anchor] ?? 'left';
      g.textBaseline = 'alphabetic';
      const paintStroke = () => {
        if (shape.stroke === 'none') return;
        g.strokeStyle = shape.stroke;
        g.lineWidth = shape.strokeWidth;
        g.setLineDash([]);
        g.lineJoin = 'round';
        g.strokeText(shape.text, shape.x, shape.y);
      };
      if (shape.strokeFirst) paintStroke();
      if (shape.fill !== 'none') {
        g.fillStyle = shape.fill;
        g.fillText(shape.text, shape.x, shape.y);
      }
      if (!shape.strokeFirst) paintStroke();
    }
  }
  return canvas.transferToImageBitmap();
}

// ------------------------------------------------------------------ open

// A file the tools wrote, as bytes that share its storage (which may be an
// Int8Array, a slice of the module's memory), and the file gone from the
// memory file system.
function takeFile(FS, path) {
  const node = FS.lookupPath(path).node;
  const stored = node.contents;
  const bytes = stored ? new Uint8Array(stored.buffer, stored.byteOffset, node.usedBytes) : new Uint8Array(0);
  FS.unlink(path);
  return bytes;
}

// The memory file system's files grow to twice their size, and the storage
// they outgrow is let go at once.
function growFile(node, wanted) {
  const had = node.contents ? node.contents.length : 0;
  if (had >= wanted) return;
  const old = node.contents;
  node.contents = new Uint8Array(Math.max(wanted, had * 2, 256));
  if (old && node.usedBytes > 0) node.contents.set(old.subarray(0, node.usedBytes));
  if (old && old.byteOffset === 0 && old.byteLength === old.buffer.byteLength) release(old);
}

async function open(file, tools) {
  const module = await modulePromise;
  const FS = module.FS;
  FS.filesystems.MEMFS.expandFileStorage = growFile;
  progress.size = file.size;
  progress.tools = tools.length;
  FS.mkdir('/in');
  FS.filesystems.WORKERFS.stream_ops.read = readBlocks;
  FS.mount(FS.filesystems.WORKERFS, { blobs: [{ name: 'in.d88', data: file }] }, '/in');
  FS.mkdir('/out');
  FS.chdir('/out');
  const phases = {};
  let mark = performance.now();
  const lap = (name) => {
    const now = performance.now();
    phases[name] = now - mark;
    mark = now;
  };
  // A file larger than the blocks hold is read again from its start by
  // the next tool: the blocks kept from this one would only be in the way.
  const run = (entry, types, args) => {
    const done = runTool(module, entry, types, args);
    if (file.size > BLOCK * BLOCKS_KEPT) releaseBlocks();
    return done;
  };

  const result = { phases };
  tools.forEach((tool, index) => {
    nextTool(index);
    if (tool === 'extract') {
      Object.assign(result, extractFiles(FS, run));
      lap('extract');
    } else if (tool === 'info') {
      Object.assign(result, inspect(FS, run));
      lap('info');
    } else if (tool === 'fs') {
      result.fs = fileSystems(FS, run);
      lap('fs');
    }
  });
  releaseBlocks();
  sendProgress(1);
  return result;
}

// d88extract: its messages, and the files it wrote, one by one and zipped.
function extractFiles(FS, run) {
  const done = run('d88web_extract', ['string'], [INPUT]);
  const extract = { status: done.status, stdout: lines(done.stdout), stderr: lines(done.stderr) };
  const files = [];
  for (const name of FS.readdir('/out').sort()) {
    if (name === '.' || name === '..') continue;
    files.push([name, takeFile(FS, `/out/${name}`)]);
  }
  // What the page offers for download goes over as Blobs, made here: making
  // one copies its bytes, which would hold the page's thread.
  const written = files.map(([name, bytes]) => [name, new Blob([bytes], { type: 'application/octet-stream' })]);
  const zip = files.length > 0
    ? new Blob([fflate.zipSync(Object.fromEntries(files), { level: 6 })], { type: 'application/zip' }) : null;
  return { extract, written, zip };
}

// The files below `folder` of the memory file system, by their paths
// under it, each taken out of the file system.
function takeTree(FS, folder, prefix = '', found = []) {
  for (const name of FS.readdir(folder).sort()) {
    if (name === '.' || name === '..') continue;
    const full = `${folder}/${name}`;
    if (FS.isDir(FS.stat(full).mode)) takeTree(FS, full, `${prefix}${name}/`, found);
    else found.push([`${prefix}${name}`, takeFile(FS, full)]);
  }
  return found;
}

// d88fs: each image's file system and files (ls --json), and for each image
// whose file system holds files, those files as get writes them (a folder
// keeps its path) and one zip of them.
function fileSystems(FS, run) {
  const listed = run('d88web_fs_ls', ['string'], [INPUT]);
  let doc = null;
  try {
    doc = JSON.parse(utf8.decode(listed.stdout));
  } catch {
    return { status: listed.status, problem: `d88fs gave no readable listing (exit status ${listed.status})`, images: [] };
  }
  const images = [];
  for (const image of Array.isArray(doc?.images) ? doc.images : []) {
    const files = (image.files ?? []).filter((file) => !file.folder && !file.deleted);
    const entry = { index: image.index, filesystem: image.filesystem ?? null, files, written: [], zip: null, status: 0, said: [] };
    if (image.filesystem?.kind && files.length > 0) {
      const folder = `/fs${image.index}`;
      FS.mkdir(folder);
      const got = run('d88web_fs_get', ['string', 'string', 'string'], [folder, INPUT, String(image.index)]);
      entry.status = got.status;
      entry.said = lines(got.stderr);
      const taken = takeTree(FS, folder);
      entry.written = taken.map(([path, bytes]) => [path, new Blob([bytes], { type: 'application/octet-stream' })]);
      if (taken.length > 0) {
        entry.zip = new Blob([fflate.zipSync(Object.fromEntries(taken), { level: 6 })], { type: 'application/zip' });
      }
    }
    images.push(entry);
  }
  return { status: listed.status, problem: null, images };
}

// d88info --json --no-sectors --map: the report, and the picture, offered
// for download as it is and read into the shapes that this worker then
// draws in pieces (where the report shows images to draw).
function inspect(FS, run) {
  const done = run('d88web_info', ['string', 'string'], ['/map.svg', INPUT]);
  const info = readInspector(done);
  info.status = done.status;
  const bytes = FS.analyzePath('/map.svg').exists ? takeFile(FS, '/map.svg') : null;
  let map = null;
  if (!info.doc || info.doc.images.length > 0) {
    map = {
      status: done.status, said: firstLine(done.stderr), width: 0, height: 0, unknown: 0, problem: null, panels: [],
      svg: bytes && bytes.length > 0 ? new Blob([bytes], { type: 'image/svg+xml' }) : null,
    };
    if (bytes && bytes.length > MAP_LIMIT) {
      map.problem = `the map is ${Math.round(bytes.length / (1024 * 1024))} MB, too large to draw here`;
    } else if (bytes && bytes.length > 0) {
      readMap(utf8.decode(bytes));
      Object.assign(map, { width: mapShapes.width, height: mapShapes.height, unknown: mapShapes.unknown, panels: mapShapes.panels, lead: mapShapes.lead });
    }
  }
  release(bytes);
  return { info, map };
}

onmessage = async ({ data }) => {
  if (data.type === 'init') {
    loadModule(data.wasm);
  } else if (data.type === 'open') {
    try {
      const result = await open(data.file, data.tools ?? ['extract', 'info']);
      // The module is not needed again: this worker only draws the map
      // from here on, and the module's memory goes with the last reference.
      modulePromise = null;
      postMessage({ type: 'result', result });
    } catch (error) {
      postMessage({ type: 'failed', message: String(error?.message ?? error) });
    }
  } else if (data.type === 'tile') {
    const bitmap = drawTile(data.top, data.height, data.scale);
    postMessage({ type: 'tile', id: data.id, bitmap }, [bitmap]);
  }
};
