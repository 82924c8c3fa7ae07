// Runs the converter away from the page, so that the page stays responsive during a run.
// Messages in: {op: 'load' | 'describe' | 'reverse', ...}; out: the track's files, what a run
// would do, the lines a run prints, then its outcome and the new track's map. The page also hands
// it its packers ('packers'), and starts each packer, a copy of this worker, with 'serve'.
'use strict';

// The single-file page has the module, the engine and the zip code in this worker's own source.
if (typeof createTrackrev === 'undefined') importScripts('trackrev.js', 'engine.js', 'zip.js');

// The track last loaded, read once: {id, name, files: [{path, data}]}, in name order.
let track = null;

function byPath(a, b) {
  return a.path < b.path ? -1 : a.path > b.path ? 1 : 0;
}

// In name order, whatever order the browser or the zip gives: the run lists its folder in the
// order the files were written, so the same track always gives the same progress text.
async function load(message) {
  let name;
  let files;
  if (message.zip) {
    const bytes = new Uint8Array(await message.zip.arrayBuffer());
    try {
      ({ name, files } = await readZip(bytes, message.zip.name, checksums));
    } catch (error) {
      if (!(error instanceof ZipRefusal)) throw error;
      postMessage({ op: 'refused', id: message.id, text: error.message });
      return;
    }
  } else {
    // picked: [{path: 'name/file', file: File}]; the first folder of the paths is the track.
    name = message.picked[0].path.split('/')[0];
    const own = message.picked.filter((entry) => entry.path.startsWith(name + '/'));
    files = await Promise.all(own.map(async ({ path, file }) => ({ path, data: new Uint8Array(await file.arrayBuffer()) })));
  }
  files.sort(byPath);
  track = { id: message.id, name, files };
  postMessage({ op: 'loaded', id: message.id, name, files: files.map(({ path, data }) => ({ path, size: data.length })) });
}

async function describe(message) {
  const map = await drawMap({ files: track.files, trackName: track.name });
  const plan = await planFiles({ files: track.files, trackName: track.name, newName: message.newName });
  postMessage({ op: 'described', id: message.id, map, plan });
}

// Packers: copies of this worker that sum the new files and wrap them for the zip side by side,
// for these two steps cost as much as the run on a large track. The page starts them (a worker
// opened from a file may start none itself) and hands this worker a port to each. Each file goes
// to one of them and comes back (its buffer moved there and back, never copied) with its
// checksum, inside that packer's stretch of the zip. Without packers this worker does it alone.
let packers = [];

function packersGiven(message) {
  packers = message.ports;
}

// Files [{path, data}] as one stretch of the zip, each file's header before its bytes: {body: a
// Blob, crcs}. One Blob for the stretch: each Blob made costs the browser as much as megabytes
// of copying.
async function packStretch(files, when) {
  const crcs = await checksums(files.map((file) => file.data));
  const parts = files.flatMap((file, i) => [localHeader(file.path, file.data.length, crcs[i], when), file.data]);
  return { body: new Blob(parts), crcs };
}

// In a packer: a stretch of the files handed through its port, the buffers given back. The module
// is compiled at once, so that it is ready by the first run.
function servePort(message) {
  const [port] = message.ports;
  port.onmessage = async (event) => {
    try {
      const { files, when } = event.data;
      const { body, crcs } = await packStretch(files, when);
      port.postMessage({ op: 'packed', files, body, crcs }, [...new Set(files.map((file) => file.data.buffer))]);
    } catch (error) {
      port.postMessage({ op: 'broken', text: String((error && error.stack) || error) });
    }
  };
  return compiledModule();
}

function packOn(port, files, when) {
  return new Promise((resolve, reject) => {
    port.onmessage = (event) => (event.data.op === 'packed' ? resolve(event.data) : reject(new Error(event.data.text)));
    port.postMessage({ op: 'pack', files, when }, [...new Set(files.map((file) => file.data.buffer))]);
  });
}

// files: [{path, data}] -> {zip: Blob, index: [{path, offset, size}] (where each file's bytes are
// in the zip, in the files' order), files (the same, their buffers back)}. The files are dealt
// largest first, each to the packer with the fewest bytes so far; each packer's stretch follows
// the one before it, and the list of contents keeps the files' order.
async function pack(files) {
  const when = new Date();
  const loads = (packers.length > 0 ? packers : [null]).map((port) => ({ port, bytes: 0, files: [] }));
  const order = files.map((file, i) => i).sort((a, b) => files[b].data.length - files[a].data.length);
  for (const i of order) {
    const least = loads.reduce((best, load) => (load.bytes < best.bytes ? load : best));
    least.bytes += files[i].data.length;
    least.files.push(i);
  }
  const stretches = await Promise.all(loads.map((load) => {
    const given = load.files.map((i) => files[i]);
    return load.port ? packOn(load.port, given, when) : packStretch(given, when).then((done) => ({ ...done, files: given }));
  }));
  const back = new Array(files.length);
  const entries = new Array(files.length);
  let offset = 0;
  loads.forEach((load, s) => {
    load.files.forEach((i, k) => {
      const { path, data } = stretches[s].files[k];
      back[i] = { path, data };
      entries[i] = { path, size: data.length, crc: stretches[s].crcs[k], offset };
      offset += localHeader(path, 0, 0, when).length + data.length;
    });
  });
  const zip = new Blob([...stretches.map((stretch) => stretch.body), zipEnd(entries, offset, when)], { type: 'application/zip' });
  const index = entries.map(({ path, size, offset: at }) => ({ path, size, offset: at + localHeader(path, 0, 0, when).length }));
  return { zip, index, files: back };
}

async function reverse(message) {
  const started = performance.now();
  const run = await runConversion({
    files: track.files,
    trackName: track.name,
    newName: message.newName,
    checkOnly: message.checkOnly,
    onOut: (text) => postMessage({ op: 'out', text }),
    onErr: (text) => postMessage({ op: 'err', text }),
  });
  const ran = performance.now();
  const outcome = { op: 'finished', id: message.id, status: run.status, zip: null, index: [], steps: run.steps };
  let files = run.files;
  if (run.status === 0 && !message.checkOnly) {
    const packed = await pack(run.files);
    ({ files } = packed);
    outcome.zip = packed.zip;
    outcome.index = packed.index;
    outcome.steps = { ...run.steps, pack: performance.now() - ran };
  }
  outcome.steps.worker = performance.now() - started;
  postMessage(outcome);
  // The new track's map comes after the download: the user has the track sooner.
  if (outcome.zip) postMessage({ op: 'reversed-map', id: message.id, map: await drawMap({ files, trackName: message.newName }) });
}

onmessage = (event) => {
  const message = { ...event.data, ports: event.ports };
  const ops = { load, describe, reverse, packers: packersGiven, serve: servePort };
  const work = Promise.resolve().then(() => ops[message.op](message));
  work.catch((error) => postMessage({ op: 'broken', id: message.id, text: String((error && error.stack) || error) }));
};
