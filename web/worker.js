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
  forgetWarm();
  postMessage({ op: 'loaded', id: message.id, name, files: files.map(({ path, data }) => ({ path, size: data.length })) });
}

// The memory the next run of the track is given touched beforehand (prepareRun): what its last
// run reached or, before the first, about the track's size, which a run keeps in memory little
// more than once at a time.
function runMemory() {
  return track.memory || track.files.reduce((sum, file) => sum + file.data.length, 32 << 20);
}

// The new files' sizes to expect: about those of the track's, of which the small ones hardly
// matter (prepareRun).
function newSizes() {
  return track.files.map((file) => file.data.length).filter((size) => size >= 64 << 10);
}

async function describe(message) {
  const map = await drawMap({ files: track.files, trackName: track.name });
  const plan = await planFiles({ files: track.files, trackName: track.name, newName: message.newName });
  postMessage({ op: 'described', id: message.id, map, plan });
  prepareRun(runMemory(), newSizes());
}

// Packers: copies of this worker that sum the new files and wrap them for the zip side by side,
// for these two steps cost as much as the run on a large track. The page starts them (a worker
// opened from a file may start none itself) and hands this worker a port to each. During a run
// each new file goes to one of them as soon as it is whole (its buffer moved, never copied),
// which sums it and wraps it with its header at once, so that after the run only the zip's list
// of contents is left to make. Without packers this worker does it alone, after the run.
let packers = [];

function packersGiven(message) {
  packers = message.ports;
}

// In a packer: {op: 'file', id, path, data, when} is summed at once and put with its header into
// the packer's stretch of the zip; {op: 'finish', keep: [id]} answers with those files in the
// order they came, as one Blob, and their buffers back, and forgets the rest. The stretch is made
// of a Blob for every two megabytes or so, each made as soon as its files are in: a Blob costs a
// couple of milliseconds to make however small, and copying the bytes in about as much per
// megabyte, so one a file would cost the many small files their time twice over, and one for the
// whole stretch would leave all the copying for after the run. The messages are taken one at a
// time, in order. The module is compiled at once, so that it is ready by the first run.
function servePort(message) {
  const [port] = message.ports;
  let held = [];     // [{id, path, data, crc}], in the order they came
  let pieces = [];   // [{ids: [id], blob}], the Blobs made so far
  let waiting = [];  // the files of the next Blob
  const piece = () => {
    if (waiting.length === 0) return;
    pieces.push({ ids: waiting.map((file) => file.id), blob: new Blob(waiting.flatMap((file) => [file.header, file.data])) });
    waiting = [];
  };
  let queue = Promise.resolve();
  const take = async (order) => {
    if (order.op === 'file') {
      const [crc] = await checksums([order.data]);
      const file = { id: order.id, path: order.path, data: order.data, crc, header: localHeader(order.path, order.data.length, crc, order.when) };
      held.push(file);
      waiting.push(file);
      if (waiting.reduce((sum, one) => sum + one.data.length, 0) >= 2 << 20) piece();
      return;
    }
    piece();
    const keep = new Set(order.keep);
    const files = held.filter((file) => keep.has(file.id)).map(({ id, path, data, crc }) => ({ id, path, data, crc }));
    // A piece with a file that is not kept is made again without it.
    const parts = pieces.map((one) => (one.ids.every((id) => keep.has(id)) ? one.blob
      : new Blob(held.filter((file) => one.ids.includes(file.id) && keep.has(file.id)).flatMap((file) => [file.header, file.data]))));
    const body = files.length > 0 ? new Blob(parts) : null;
    held = [];
    pieces = [];
    port.postMessage({ op: 'packed', files, body }, [...new Set(files.map((file) => file.data.buffer))]);
  };
  port.onmessage = (event) => {
    queue = queue.then(() => take(event.data)).catch((error) => {
      held = [];
      pieces = [];
      waiting = [];
      port.postMessage({ op: 'broken', text: String((error && error.stack) || error) });
    });
  };
  return compiledModule();
}

// One run's packing over the packers: each file dealt, when whole, to the packer with the fewest
// bytes so far. A path dealt again (a file put under the name of one before it) replaces it.
function packingOver(ports, when) {
  const loads = ports.map((port) => ({ port, bytes: 0 }));
  const dealt = new Map();  // path -> {load, id}
  let next = 0;
  return {
    deal(path, data) {
      const load = loads.reduce((best, each) => (each.bytes < best.bytes ? each : best));
      load.bytes += data.length;
      const id = next++;
      dealt.set(path, { load, id });
      load.port.postMessage({ op: 'file', id, path, data, when }, [data.buffer]);
    },
    // The stretches of the files kept, [{files: [{id, path, data, crc}], body}] in the packers'
    // order; the packers forget the rest. Kept: [path], each dealt.
    finish(kept) {
      return Promise.all(loads.map((load) => new Promise((resolve, reject) => {
        load.port.onmessage = (event) => (event.data.op === 'packed' ? resolve(event.data) : reject(new Error(event.data.text)));
        const keep = kept.map((path) => dealt.get(path)).filter((one) => one.load === load).map((one) => one.id);
        load.port.postMessage({ op: 'finish', keep });
      })));
    },
  };
}

// The zip of the new folder's files, from its stretches (each file's header and bytes, in the
// stretches' order) and their list of contents in the files' order. files: [{path}];
// stretches: [{files: [{path, data, crc}], body}] -> {zip: Blob, index: [{path, offset, size}]
// (where each file's bytes are in the zip, in the files' order), files: [{path, data}]}.
function zipOf(files, stretches, when) {
  const placed = new Map();
  let offset = 0;
  for (const stretch of stretches) {
    for (const { path, data, crc } of stretch.files) {
      placed.set(path, { path, data, crc, offset });
      offset += localHeader(path, 0, 0, when).length + data.length;
    }
  }
  const entries = files.map(({ path }) => placed.get(path));
  const zip = new Blob([...stretches.filter((stretch) => stretch.body).map((stretch) => stretch.body), zipEnd(entries.map(({ path, data, crc, offset: at }) => ({ path, size: data.length, crc, offset: at })), offset, when)], { type: 'application/zip' });
  const index = entries.map(({ path, data, offset: at }) => ({ path, size: data.length, offset: at + localHeader(path, 0, 0, when).length }));
  return { zip, index, files: entries.map(({ path, data }) => ({ path, data })) };
}

// This worker alone: the files as one stretch, after the run.
async function packHere(files, when) {
  const crcs = await checksums(files.map((file) => file.data));
  const stretch = { files: files.map(({ path, data }, i) => ({ path, data, crc: crcs[i] })) };
  stretch.body = new Blob(stretch.files.flatMap(({ path, data, crc }) => [localHeader(path, data.length, crc, when), data]));
  return zipOf(files, [stretch], when);
}

// The progress text handed to the page a few lines at a time, at most every 50 ms and at the end:
// a message a line kept the page so busy that the run's outcome waited behind them (some 10 to
// 70 ms on a large track).
function batched(post) {
  let text = '';
  let last = performance.now();
  return {
    add(line) {
      text += line;
      if (performance.now() - last >= 50) this.flush();
    },
    flush() {
      if (text !== '') post(text);
      text = '';
      last = performance.now();
    },
  };
}

async function reverse(message) {
  const started = performance.now();
  const reversed = track;
  const when = new Date();
  const packing = packers.length > 0 && !message.checkOnly ? packingOver(packers, when) : null;
  const printed = batched((text) => postMessage({ op: 'out', text }));
  const run = await runConversion({
    files: reversed.files,
    trackName: reversed.name,
    newName: message.newName,
    checkOnly: message.checkOnly,
    onOut: (text) => printed.add(text),
    onErr: (text) => postMessage({ op: 'err', text }),
    onWhole: packing ? (path, data) => packing.deal(path, data) : null,
  });
  printed.flush();
  const ran = performance.now();
  const outcome = { op: 'finished', id: message.id, status: run.status, zip: null, index: [], steps: run.steps };
  let files = [];
  if (packing) {
    // What was not handed on whole during the run is dealt now; a failed run keeps nothing.
    for (const file of run.files) if (!file.handedOn) packing.deal(file.path, file.data);
    const stretches = await packing.finish(run.files.map((file) => file.path));
    if (run.status === 0) ({ zip: outcome.zip, index: outcome.index, files } = zipOf(run.files, stretches, when));
  } else if (run.status === 0 && !message.checkOnly) {
    ({ zip: outcome.zip, index: outcome.index, files } = await packHere(run.files, when));
  }
  if (outcome.zip) outcome.steps = { ...run.steps, pack: performance.now() - ran };
  outcome.steps.worker = performance.now() - started;
  postMessage(outcome);
  // The new track's map comes after the download: the user has the track sooner.
  if (outcome.zip) postMessage({ op: 'reversed-map', id: message.id, map: await drawMap({ files, trackName: message.newName }) });
  // A check or a failed run gives none back: the warm arrays it left stay.
  if (files.length > 0) keepWarm(files.map((file) => file.data));
  reversed.memory = Math.max(reversed.memory || 0, run.memory);
  if (track === reversed) prepareRun(runMemory(), newSizes());
}

onmessage = (event) => {
  const message = { ...event.data, ports: event.ports };
  const ops = { load, describe, reverse, packers: packersGiven, serve: servePort };
  const work = Promise.resolve().then(() => ops[message.op](message));
  work.catch((error) => postMessage({ op: 'broken', id: message.id, text: String((error && error.stack) || error) }));
};
