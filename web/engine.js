// The page's whole interface to the compiled converter. Every call but the checksums starts a
// fresh module instance (from one compiled copy of the .wasm) with the track written into its
// in-memory file system, so that nothing a run leaves behind reaches the next one. Loaded into the
// worker after trackrev.js.
'use strict';

const TRACKS_DIR = '/tracks';  // the current directory of every instance; the track is a folder in it

let compiledWasm = null;

// The single-file page carries the module in the worker's own source, as base64 in
// `embeddedWasm`; the served page fetches it beside the worker.
function compiledModule() {
  if (!compiledWasm) {
    if (typeof embeddedWasm === 'string') {
      compiledWasm = WebAssembly.compile(Uint8Array.from(atob(embeddedWasm), (c) => c.charCodeAt(0)));
    } else {
      compiledWasm = fetch('trackrev.wasm').then((response) => {
        if (!response.ok) throw new Error(`trackrev.wasm: ${response.status}`);
        return WebAssembly.compileStreaming(response);
      });
    }
  }
  return compiledWasm;
}

// Bytes written to a stream, handed on line by line (each line with its "\n").
function lineSink(onLine) {
  const bytes = [];
  const decoder = new TextDecoder();
  const sink = (byte) => {
    if (byte === null || byte === undefined) return;
    bytes.push(byte & 0xff);
    if (byte === 10) sink.flush();
  };
  sink.flush = () => {
    if (bytes.length === 0) return;
    onLine(decoder.decode(Uint8Array.from(bytes)));
    bytes.length = 0;
  };
  return sink;
}

async function newInstance(onOut, onErr) {
  const wasm = await compiledModule();
  const streams = { onOut, onErr };
  const out = lineSink((line) => streams.onOut(line));
  const err = lineSink((line) => streams.onErr(line));
  const instance = await createTrackrev({
    stdin: () => null,
    stdout: out,
    stderr: err,
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasm, imports).then((made) => done(made, wasm));
      return {};
    },
  });
  // A file written piece by piece grows by an eighth at a time past 1 MB, each time copied whole:
  // a large track's output would be copied about eight times over. Doubling copies it about once.
  // The arrays come from the warm ones where they can (warmArray), and so does that of a file
  // written at once, which the file system would make as a new copy of what it is given; the
  // bytes past a file's end in such an array are the last run's, so a write or a reservation that
  // leaves a gap zeroes it, as a new array would have it.
  const memfs = instance.FS.filesystems.MEMFS;
  memfs.expandFileStorage = (node, capacity) => {
    const now = node.contents ? node.contents.length : 0;
    if (now >= capacity) return;
    const grown = warmArray(Math.max(capacity, now * 2));
    if (node.usedBytes > 0) grown.set(node.contents.subarray(0, node.usedBytes));
    node.contents = grown;
  };
  const fileOps = memfs.ops_table.file.stream;
  const { write, allocate } = fileOps;
  fileOps.write = (stream, buffer, offset, length, position, canOwn) => {
    const { node } = stream;
    const end = node.usedBytes;
    if (end === 0 && position === 0 && length > 0 && !canOwn) {
      memfs.expandFileStorage(node, length);
      node.contents.set(buffer.subarray(offset, offset + length));
      node.usedBytes = length;
      node.timestamp = Date.now();
      return length;
    }
    const written = write(stream, buffer, offset, length, position, canOwn);
    if (position > end && node.contents) node.contents.fill(0, end, position);
    return written;
  };
  fileOps.allocate = (stream, offset, length) => {
    const end = stream.node.usedBytes;
    allocate(stream, offset, length);
    if (stream.node.usedBytes > end) stream.node.contents.fill(0, end, stream.node.usedBytes);
  };
  instance.FS.mkdir(TRACKS_DIR);
  instance.FS.chdir(TRACKS_DIR);
  instance.flushStreams = () => {
    out.flush();
    err.flush();
  };
  instance.streams = streams;
  return instance;
}

// The arrays of the last run's new files, given back once they are packed: their pages are in
// place, so a new file's array taken from them is written at memory speed, where a new array's
// first touch of its pages costs about six times as much (34 MB: 5 against 29 ms in node 20).
// Never a track's own array, which the runs read.
let warmArrays = [];

function keepWarm(arrays) {
  warmArrays = arrays.map((array) => array.buffer).filter((buffer, i, all) => all.indexOf(buffer) === i);
}

// Another track: arrays of its own sizes are made instead (prepareRun).
function forgetWarm() {
  warmArrays = [];
}

// The smallest warm buffer that holds `size` bytes, as an array of that length, or a new one.
function warmArray(size) {
  let best = -1;
  warmArrays.forEach((buffer, i) => {
    if (buffer.byteLength >= size && (best < 0 || buffer.byteLength < warmArrays[best].byteLength)) best = i;
  });
  if (best < 0) return new Uint8Array(size);
  const [buffer] = warmArrays.splice(best, 1);
  return new Uint8Array(buffer, 0, size);
}

// The next run's instance, made while the page waits for the user, with its memory grown to
// `bytes` and touched: the pages of a new instance's memory are the system's fresh ones, and
// their first touch during a run costs nearly as much as the converting (a 95 MB track: about
// 80 of 180 ms a run). Nothing has run in it, so it is as fresh as one made for the run. Touched
// a few megabytes at a time, so that a run asked for meanwhile waits for no more than one step.
// Before the first run there are no warm arrays (warmArray) either: arrays of `sizes` (those of
// the new files to expect) are made and touched the same way.
let spare = null;

function prepareRun(bytes, sizes) {
  if (warmArrays.length === 0) {
    const made = sizes.map((size) => new ArrayBuffer(size));
    warmArrays = [...made];
    (async () => {
      for (const buffer of made) {
        // Only while it is still unused: a run may have taken it meanwhile.
        if (!warmArrays.includes(buffer)) continue;
        new Uint8Array(buffer).fill(1);  // any bytes: the files to come write over them
        await new Promise((resolve) => setTimeout(resolve, 0));
      }
    })();
  }
  if (spare && spare.bytes >= bytes) return;
  if (spare) spare.stop = true;
  const made = { bytes, stop: false };
  spare = made;
  made.ready = newInstance(() => {}, () => {}).then(async (instance) => {
    // The whole of it, from the start of the free memory (most of a new instance's is free).
    const size = Math.min(bytes, 2 ** 31);
    const at = instance._malloc(size);
    const step = 8 << 20;
    for (let done = 0; at && done < size && !made.stop; done += step) {
      instance.HEAPU8.fill(0, at + done, at + Math.min(size, done + step));
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
    if (at) instance._free(at);
    return instance;
  });
}

async function instanceForRun(onOut, onErr) {
  if (!spare) return newInstance(onOut, onErr);
  const made = spare;
  spare = null;
  made.stop = true;
  const instance = await made.ready;
  Object.assign(instance.streams, { onOut, onErr });
  return instance;
}

// files: [{path: 'name/sub/file', data: Uint8Array}], paths relative to TRACKS_DIR. The file system
// takes the arrays as they are, without a copy: the runs only read the track's files.
function writeFiles(instance, files) {
  const { FS } = instance;
  for (const file of files) {
    const parts = file.path.split('/');
    let dir = TRACKS_DIR;
    for (const part of parts.slice(0, -1)) {
      dir += '/' + part;
      if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
    }
    FS.writeFile(`${TRACKS_DIR}/${file.path}`, file.data, { canOwn: true });
  }
}

// A file's bytes where the in-memory file system keeps them, not copied: the instance is not used
// again once its files are read.
function contents(node) {
  return node.contents ? node.contents.subarray(0, node.usedBytes) : new Uint8Array(0);
}

// A new file is whole once it is put under its own name: the run writes each under a temporary
// name, closes it and renames it (support/output_file), and never opens it again. From then on
// it is handed to `onWhole(path, data)`, which may take its array away (a transfer to another
// worker), so that it is packed while the run goes on. Its node keeps its length but no bytes:
// were the run to read or write it after all, the file system would throw rather than give
// other bytes, and readTree() refuses one that changed. Not a file still open, nor one whose
// array is a track's file (which the next run reads again).
function handOnWhenWhole(instance, folder, sources, onWhole) {
  const { FS } = instance;
  const rename = FS.rename;
  const inside = `${TRACKS_DIR}/${folder}/`;
  FS.rename = (from, to) => {
    rename(from, to);
    const { path, node } = FS.lookupPath(to);
    if (!path.startsWith(inside) || !FS.isFile(node.mode) || !node.contents || sources.has(node.contents.buffer)) return;
    if (FS.streams.some((stream) => stream && stream.node === node)) return;
    node.handedOn = path;
    onWhole(path.slice(TRACKS_DIR.length + 1), node.contents.subarray(0, node.usedBytes));
    node.contents = null;
  };
}

// The files of the folder after the run: {path, data}, or {path, size, handedOn: true} for one
// handed on whole, which must still be there as it was.
function readTree(instance, folder) {
  const { FS } = instance;
  const files = [];
  const walk = (relative) => {
    for (const name of FS.readdir(`${TRACKS_DIR}/${relative}`)) {
      if (name === '.' || name === '..') continue;
      const path = `${relative}/${name}`;
      const stat = FS.stat(`${TRACKS_DIR}/${path}`);
      if (FS.isDir(stat.mode)) {
        walk(path);
        continue;
      }
      const { node } = FS.lookupPath(`${TRACKS_DIR}/${path}`);
      if (!node.handedOn) {
        files.push({ path, data: contents(node) });
      } else if (node.handedOn === `${TRACKS_DIR}/${path}` && node.contents === null) {
        files.push({ path, size: node.usedBytes, handedOn: true });
      } else {
        throw new Error(`${path} changed after the run had finished it`);
      }
    }
  };
  if (FS.analyzePath(`${TRACKS_DIR}/${folder}`).exists) walk(folder);
  return files;
}

function callString(instance, name, args) {
  const pointers = args.map((text) => {
    const size = instance.lengthBytesUTF8(text) + 1;
    const at = instance._malloc(size);
    instance.stringToUTF8(text, at, size);
    return at;
  });
  const result = instance.UTF8ToString(instance[name](...pointers));
  pointers.forEach((at) => instance._free(at));
  return result;
}

// Runs the command line `trackrev [--check] TRACK NEW_NAME` beside the track, in the instance
// prepareRun() made when there is one. Returns the exit status, the new folder's files
// (readTree), the size its memory reached and the time each step took. `onWhole`, when given,
// receives each new file as soon as it is whole (handOnWhenWhole).
async function runConversion({ files, trackName, newName, checkOnly, onOut, onErr, onWhole }) {
  const times = [performance.now()];
  const instance = await instanceForRun(onOut, onErr);
  times.push(performance.now());
  writeFiles(instance, files);
  if (onWhole && !checkOnly) handOnWhenWhole(instance, newName, new Set(files.map((file) => file.data.buffer)), onWhole);
  times.push(performance.now());
  const args = checkOnly ? ['--check', trackName, newName] : [trackName, newName];
  const status = instance.callMain(args);
  instance.flushStreams();
  const memory = instance.HEAPU8.length;
  times.push(performance.now());
  const out = checkOnly || status !== 0 ? [] : readTree(instance, newName);
  times.push(performance.now());
  // Where the time went, in milliseconds, for the page's console.
  const [instanced, written, ran, read] = times.slice(1).map((time, i) => time - times[i]);
  return { status, files: out, memory, steps: { instance: instanced, write: written, run: ran, read } };
}

// The track folder's map as SVG text, or '' with the message that says why. Only the files that
// the drawing reads go into the instance: the layout, the archive and the settings.
async function drawMap({ files, trackName }) {
  let message = '';
  const instance = await newInstance(() => {}, (line) => { message += line; });
  const read = [`${trackName}.trk`, `${trackName}.dat`, 'track.ini'].map((name) => `${trackName}/${name}`.toLowerCase());
  writeFiles(instance, files.filter((file) => read.includes(file.path.toLowerCase())));
  const svg = callString(instance, '_trackrev_map_svg', [trackName]);
  instance.flushStreams();
  return { svg, message };
}

// What a run would do with each entry of the track folder and each member of its archive:
// [{fate, name, newName, archive}], archive being '' for a folder entry.
async function planFiles({ files, trackName, newName }) {
  const instance = await newInstance(() => {}, () => {});
  writeFiles(instance, files);
  const text = callString(instance, '_trackrev_file_plan', [trackName, newName]);
  return text.split('\n').filter((line) => line !== '').map((line) => {
    const [fate, name, renamed, archive] = line.split('\t');
    return { fate, name, newName: renamed, archive };
  });
}

// The zip checksum of each of the arrays, reckoned in the module a piece at a time. The sum keeps
// nothing from one call to the next, so one instance serves them all.
let checksumInstance = null;

async function checksums(arrays) {
  if (!checksumInstance) checksumInstance = newInstance(() => {}, () => {});
  const instance = await checksumInstance;
  const piece = 1 << 20;
  const at = instance._malloc(piece);
  const sums = arrays.map((data) => {
    let crc = 0;
    for (let start = 0; start < data.length; start += piece) {
      const part = data.subarray(start, start + piece);
      instance.HEAPU8.set(part, at);
      crc = instance._trackrev_crc32(at, part.length, crc);
    }
    return crc >>> 0;
  });
  instance._free(at);
  return sums;
}
