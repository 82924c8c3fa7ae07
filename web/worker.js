// Runs the converter away from the page, so that the page stays responsive during a run.
// Messages in: {op: 'load' | 'describe' | 'reverse', ...}; out: the track's files, what a run
// would do, the lines a run prints, then its outcome and the new track's map.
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
  if (run.status === 0 && !message.checkOnly) {
    const crcs = await checksums(run.files.map((file) => file.data));
    const summed = performance.now();
    const { parts, index } = zipParts(run.files, crcs);
    outcome.zip = new Blob(parts, { type: 'application/zip' });
    outcome.index = index;
    outcome.steps = { ...run.steps, checksums: summed - ran, blob: performance.now() - summed };
  }
  outcome.steps.worker = performance.now() - started;
  postMessage(outcome);
  // The new track's map comes after the download: the user has the track sooner.
  if (outcome.zip) postMessage({ op: 'reversed-map', id: message.id, map: await drawMap({ files: run.files, trackName: message.newName }) });
}

onmessage = (event) => {
  const message = event.data;
  const work = message.op === 'load' ? load(message) : message.op === 'describe' ? describe(message) : reverse(message);
  work.catch((error) => postMessage({ op: 'broken', id: message.id, text: String((error && error.stack) || error) }));
};
