// What the page shows of one file, worked out from what the tools said and
// nothing else: no DOM, no worker, no rule of the format. d88info's JSON
// gives the verdict (a D88 file or not, and why), the anomalies with their
// words, which image's copy of each file d88extract leaves and the counts
// of records; d88extract gives its messages and the files it wrote. The
// page (app.js) turns this model into elements; the tests run it in Node
// (web/test/model.test.mjs).
//
// Loaded as a plain script by the page, where it defines D88Model, and as a
// CommonJS module by Node.
'use strict';

(function define(root, make) {
  const api = make();
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.D88Model = api;
})(globalThis, () => {
  // ---------------------------------------------------------------- words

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

  function describePlace(place) {
    if (place === null || place === undefined) return '';
    if (typeof place !== 'object') return String(place);
    if (Array.isArray(place)) return place.map(describePlace).join(' ');
    return Object.entries(place).map(([key, value]) =>
      `${key} ${typeof value === 'object' ? JSON.stringify(value) : value}`).join(', ');
  }

  // The places an anomaly names: `where` is a list, or one place.
  function placesOf(anomaly) {
    if (Array.isArray(anomaly.where)) return anomaly.where;
    return anomaly.where !== null && anomaly.where !== undefined ? [anomaly.where] : [];
  }

  // English for d88extract's Japanese lines; its other lines are English.
  function gloss(line) {
    const m = /^(Disk ([A-E])|User Disk)を認識しました\.$/.exec(line);
    if (m) return `${m[1]} recognised.`;
    if (line === 'ファイルをオープンできません.') return 'The file cannot be opened.';
    return null;
  }

  const DISK_WORDS = { A: 'disk A', B: 'disk B', C: 'disk C', D: 'disk D', E: 'disk E', U: 'user disk' };
  const SET_WORDS = 'The set is the disks d88extract knows: disks A to E and the user disk. ' +
    'It writes out the files of disks A and B, and names the others.';

  function diskWords(letter) {
    return DISK_WORDS[letter] ?? `disk ${letter}`;
  }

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

  // ------------------------------------------------------------ anomalies

  // An anomaly kind by the words d88info's summary and map use for it (the
  // JSON's "words"); a report without them gives the kind's own name.
  function anomalyName(anomaly) {
    if (typeof anomaly.words === 'string' && anomaly.words !== '') return anomaly.words;
    return String(anomaly.kind).replace(/[_-]+/g, ' ');
  }

  // One line of an anomaly list: its name, how often, its first places.
  function anomalyView(anomaly) {
    const places = placesOf(anomaly);
    const shown = places.slice(0, 4).map(describePlace).filter((text) => text !== '');
    const count = Number(anomaly.count ?? places.length ?? 1);
    const more = places.length > shown.length || (count > shown.length && shown.length > 1);
    return { kind: String(anomaly.kind), name: anomalyName(anomaly), count, places: shown, more };
  }

  // ------------------------------------------------------------- verdict

  // Whether d88info calls the file a D88 file, and why not: its verdict
  // object where the report has one, else its not-d88 anomaly.
  function verdictOf(doc) {
    const given = doc?.verdict;
    if (given && typeof given === 'object' && typeof given.d88 === 'boolean') {
      return { d88: given.d88, reason: given.d88 ? '' : String(given.reason ?? '') };
    }
    const notD88 = (doc?.anomalies ?? []).find((anomaly) => anomaly.kind === 'not-d88');
    if (notD88) return { d88: false, reason: placesOf(notD88).map(describePlace).join('; ') };
    return { d88: true, reason: '' };
  }

  // ----------------------------------------------------------- the files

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

  // The image whose copy of each file d88extract leaves, by file name, as
  // d88info's report says; null where the report does not say.
  function copiesLeft(doc) {
    if (!Array.isArray(doc.written)) return null;
    return new Map(doc.written.map((entry) => [String(entry.name), Number(entry.image)]));
  }

  // The rows of one image's file table, from its file plans: a file whose
  // copy d88extract leaves comes from this image offers the bytes it wrote
  // (`written`: name to bytes); another image's copy replaced this one's.
  function planRows(image, copies, written) {
    return image.files.map((file) => {
      const name = String(file.name);
      let state = String(file.state);
      let bytes = null;
      let replacedBy = null;
      const left = copies === null ? image.index : copies.get(name);
      if (left === image.index) {
        bytes = written.get(name) ?? null;
        if (bytes === null && state !== 'missing') state = 'unwritten';
      } else if (left !== undefined && state !== 'missing') {
        state = 'replaced';
        replacedBy = `image ${left}`;
      }
      return { name, planned: file.bytes, read: file.read, state, reasons: planReasons(file), bytes, replacedBy };
    });
  }

  function rowNote(row) {
    return row.state === 'replaced'
      ? `the file of the same name from ${row.replacedBy} replaced it, as d88extract does`
      : STATE_NOTES[row.state] ?? '';
  }

  // The size cell of a row: the bytes offered, or read, of those planned.
  function rowSize(row, sizeOf) {
    if (row.bytes) {
      const length = sizeOf(row.bytes);
      return row.planned !== null && row.planned !== undefined && length !== Number(row.planned)
        ? `${num(length)} of ${num(row.planned)}` : num(length);
    }
    if (row.planned != null && row.read != null) {
      return Number(row.read) === Number(row.planned) ? num(row.planned) : `${num(row.read)} of ${num(row.planned)}`;
    }
    return '–';
  }

  // ---------------------------------------------------------- the images

  // Tracks and records of an image as the report counts them.
  function trackWords(image) {
    const tracks = Array.isArray(image.tracks) ? image.tracks : [];
    let listed = 0;
    let shared = 0;
    for (const track of tracks) {
      listed += Number(track.listed ?? (Array.isArray(track.sectors) ? track.sectors.length : 0));
      if (track.same_records_as) ++shared;
    }
    const sectors = image.sectors ?? listed;
    let words = `${num(tracks.length)} with ${num(sectors)} sectors`;
    if (shared > 0) words += `; ${num(shared)} start at records listed before`;
    return words;
  }

  function imageFacts(image) {
    return [
      ['Offset', `${num(image.offset)} (${hex(image.offset, 6)})`],
      ['Media', `${hex(image.media)}${image.media_name ? ` ${image.media_name}` : ''}`],
      ['Write-protected', image.write_protected ? 'yes' : 'no'],
      ['Size', bytesWords(image.size)],
      ['Tracks', trackWords(image)],
      ['Name bytes', image.name_hex || '(none)'],
    ];
  }

  // d88extract's recognition line for each image it recognised, by image
  // index: it prints one, in image order, for each image d88info names a
  // disk of the set (those at an earlier image's offset too).
  function recognitionLines(images, stdout) {
    const said = stdout.filter((line) => gloss(line) !== null && !line.startsWith('ファイル'));
    const recognised = images.filter((image) => image.identified);
    const byImage = new Map();
    if (said.length !== recognised.length) return byImage;
    recognised.forEach((image, k) => byImage.set(image.index, { text: said[k], gloss: gloss(said[k]) }));
    return byImage;
  }

  // ------------------------------------------------------ file systems

  // An image's file system and its files as d88fs lists them (ls --json),
  // each with the bytes its get wrote (`entry.written`: path to bytes).
  function fileSystemView(entry) {
    const found = entry?.filesystem ?? null;
    if (!found || !found.kind) {
      return { kind: null, reason: String(found?.reason ?? 'no file system this tool knows'), rows: [], zip: null };
    }
    const written = new Map(entry.written ?? []);
    const rows = (entry.files ?? []).map((file) => {
      const path = String(file.path);
      return {
        path, name: path.slice(path.lastIndexOf('/') + 1), size: file.size,
        type: [file.type_text, file.attribute_text].filter((text) => text).join(', '),
        state: String(file.state ?? 'complete'), problem: file.problem ?? null, bytes: written.get(path) ?? null,
      };
    });
    return {
      kind: String(found.kind), title: String(found.title ?? found.kind), label: found.label ?? '',
      free: found.free_bytes ?? null, rows, zip: entry.zip ?? null, status: entry.status ?? 0, said: entry.said ?? [],
    };
  }

  // ------------------------------------------------------------ the page

  // Everything the page shows of one file: `result` is what the workers
  // made ({extract, written: [[name, bytes]], zip, info: {doc, problem},
  // map}); `sizeOf` gives the length of a file's bytes.
  function pageModel(result, sizeOf = (data) => data.length) {
    const { extract, info } = result;
    const written = new Map(result.written ?? []);
    const doc = info?.doc ?? null;
    const model = {
      verdict: '', tone: 'ok', setNote: false, notice: null, cards: [], rows: [], fileAnomalies: [], showMap: false, fsFiles: 0,
    };
    if (doc) {
      const images = doc.images;
      const fileAnomalies = Array.isArray(doc.anomalies) ? doc.anomalies : [];
      const copies = copiesLeft(doc);
      const lines = recognitionLines(images, extract?.stdout ?? []);
      const systems = new Map((result.fs?.images ?? []).map((entry) => [entry.index, entry]));
      const sameAs = new Map();
      for (const image of images) {
        if ((image.same_as ?? null) !== null) {
          if (!sameAs.has(image.same_as)) sameAs.set(image.same_as, []);
          sameAs.get(image.same_as).push(image.index);
        }
      }
      for (const image of images) {
        if ((image.same_as ?? null) !== null) continue;
        const identified = image.identified ?? null;
        const what = identified ? diskWords(identified) : 'not a disk of the set';
        let rows = null;
        if (Array.isArray(image.files) && image.files.length > 0) {
          rows = planRows(image, copies, written);
          model.rows.push(...rows);
        }
        // The files of its file system, where it is no disk of the set (a
        // disk of the set keeps the view of its files above).
        const fs = !identified && systems.has(image.index) ? fileSystemView(systems.get(image.index)) : null;
        if (fs) model.fsFiles += fs.rows.length;
        model.cards.push({
          kind: 'image', index: image.index, name: image.name ?? '', identified, what, fs,
          recognised: lines.get(image.index) ?? null, facts: imageFacts(image),
          anomalies: (image.anomalies ?? []).map(anomalyView), rows, caption: `Files of ${what}`,
        });
        if (sameAs.has(image.index)) model.cards.push({ kind: 'same', indices: sameAs.get(image.index), original: image.index });
      }
      const kinds = new Set(fileAnomalies.map((anomaly) => anomaly.kind));
      for (const image of images) for (const anomaly of image.anomalies ?? []) kinds.add(anomaly.kind);
      const recognised = images.filter((image) => image.identified && (image.same_as ?? null) === null);
      const count = images.length === 1 ? 'one image' : `${num(images.length)} images`;
      const verdict = verdictOf(doc);
      if (!verdict.d88) {
        model.verdict = `Not a D88 file${verdict.reason ? `: ${verdict.reason}` : ''}. There is nothing to show or extract.`;
        model.tone = 'neutral';
      } else if (images.length === 0) {
        const why = fileAnomalies.map((anomaly) => {
          const view = anomalyView(anomaly);
          return view.places.length > 0 ? `${view.name}: ${view.places.join('; ')}` : view.name;
        }).join('; ');
        model.verdict = `A D88 file with no image${why ? ` (${why})` : ''}. There is nothing to show or extract.`;
        model.tone = 'neutral';
      } else if (recognised.length === 0 && model.fsFiles > 0) {
        model.verdict = `No disk of the set: this D88 file holds ${count}, none of them one of the set. ` +
          `Their file systems hold ${model.fsFiles === 1 ? 'one file' : `${num(model.fsFiles)} files`}: see below.`;
        model.tone = kinds.size > 0 ? 'warn' : 'neutral';
        model.setNote = true;
      } else if (recognised.length === 0) {
        model.verdict = `No disk of the set: this D88 file holds ${count}, none of them one of the set, so there is nothing to extract.`;
        model.tone = kinds.size > 0 ? 'warn' : 'neutral';
        model.setNote = true;
      } else {
        model.verdict = `${count[0].toUpperCase()}${count.slice(1)}; recognised: ` +
          recognised.map((image) => diskWords(image.identified)).join(', ') + '.';
      }
      if (images.length > 0) {
        model.fileAnomalies = fileAnomalies.map(anomalyView);
        model.showMap = true;
        if (kinds.size > 0) {
          model.verdict += ` The inspector found ${kinds.size === 1 ? 'one kind of anomaly' : `${num(kinds.size)} kinds of anomaly`}.`;
          if (model.tone === 'ok') model.tone = 'warn';
        }
      }
    } else {
      // Without the inspector's report the page shows the files d88extract
      // wrote and its messages, and says why there is no more.
      model.verdict = extract.status === 0 ? `d88extract wrote ${written.size === 1 ? 'one file' : `${num(written.size)} files`}.`
        : `d88extract ended with exit status ${extract.status}; see its messages below.`;
      model.tone = extract.status === 0 ? 'warn' : 'bad';
      model.notice = `The inspector's details are not shown: ${info?.problem ?? 'no report'}. ` +
        'So there are no image facts, file states or anomalies, and no disk map.';
      if (written.size > 0) {
        const rows = [...written.keys()].map((name) => ({
          name, planned: null, read: null, state: 'written', reasons: [], bytes: written.get(name), replacedBy: null,
        }));
        model.rows.push(...rows);
        model.cards.push({ kind: 'written', rows, caption: 'Files d88extract wrote' });
      }
    }
    // The files of disks A and B by state, in the order of the table.
    const counts = new Map();
    for (const row of model.rows) counts.set(row.state, (counts.get(row.state) ?? 0) + 1);
    const troubled = model.rows.filter((row) => !['complete', 'written', 'replaced'].includes(row.state));
    if (model.rows.length > 0) {
      const order = ['complete', 'written', 'short', 'suspect', 'missing', 'unwritten', 'replaced'];
      const parts = order.filter((key) => counts.has(key)).map((key) => `${counts.get(key)} ${STATE_WORDS[key]}`);
      model.verdict += ` Files of disks A and B: ${parts.join(', ')}.`;
    }
    if (troubled.length > 0 && model.tone !== 'bad') {
      model.verdict += ` ${troubled.length === 1 ? 'One file is' : `${troubled.length} files are`} not whole: see below.`;
      model.tone = 'warn';
    }
    model.zip = result.zip ? { count: written.size, bytes: sizeOf(result.zip) } : null;
    return model;
  }

  // The progress line of a file being read: `shares` is how far each
  // worker has come (0 to 1); the line never goes back.
  function progressWords(name, size, shares) {
    const share = shares.length > 0 ? shares.reduce((sum, value) => sum + value, 0) / shares.length : 0;
    const percent = Math.max(0, Math.min(100, Math.floor(share * 100)));
    return { percent, text: `Reading ${name} (${megabytes(size)}): ${percent}%…` };
  }

  return {
    num, bytesWords, megabytes, hex, runsOf, sectorId, describePlace, placesOf, gloss, diskWords,
    STATE_WORDS, SET_WORDS, rowNote, rowSize, anomalyName, anomalyView, verdictOf, planReasons,
    planRows, copiesLeft, fileSystemView, trackWords, imageFacts, recognitionLines, pageModel, progressWords,
  };
});
