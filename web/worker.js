// Runs the converter away from the page, so that the page stays responsive during a run.
// Messages in: {op: 'describe' | 'reverse', ...}; out: the lines a run prints, then its outcome.
'use strict';

importScripts('trackrev.js', 'engine.js', 'fflate.js');

async function readFiles(picked) {
  return Promise.all(picked.map(async ({ path, file }) => ({ path, data: new Uint8Array(await file.arrayBuffer()) })));
}

// The zip holds the new folder itself. Stored, not deflated: the files are for the game, not for
// the wire, and deflating a large track in the browser costs seconds.
function zipFolder(files) {
  const entries = {};
  for (const { path, data } of files) entries[path] = [data, { level: 0 }];
  return fflate.zipSync(entries, { level: 0 });
}

let sourceCache = null;  // the last track read: {picked, files}

async function sourceFiles(picked) {
  if (!sourceCache || sourceCache.picked !== picked) sourceCache = { picked, files: await readFiles(picked) };
  return sourceCache.files;
}

async function describe(message) {
  const files = await sourceFiles(message.picked);
  const map = await drawMap({ files, trackName: message.trackName });
  const plan = await planFiles({ files, trackName: message.trackName, newName: message.newName });
  postMessage({ op: 'described', id: message.id, map, plan });
}

async function reverse(message) {
  const files = await sourceFiles(message.picked);
  const run = await runConversion({
    files,
    trackName: message.trackName,
    newName: message.newName,
    checkOnly: message.checkOnly,
    onOut: (text) => postMessage({ op: 'out', text }),
    onErr: (text) => postMessage({ op: 'err', text }),
  });
  const outcome = { op: 'finished', id: message.id, status: run.status, zip: null, files: [], map: null };
  if (run.status === 0 && !message.checkOnly) {
    outcome.zip = zipFolder(run.files);
    outcome.files = run.files;
    outcome.map = await drawMap({ files: run.files, trackName: message.newName });
  }
  // Each file was read into a buffer of its own, which nothing here needs any more.
  const transfer = outcome.zip ? [outcome.zip.buffer, ...outcome.files.map((file) => file.data.buffer)] : [];
  postMessage(outcome, transfer);
}

onmessage = (event) => {
  const message = event.data;
  const work = message.op === 'describe' ? describe(message) : reverse(message);
  work.catch((error) => postMessage({ op: 'broken', id: message.id, text: String(error && error.stack || error) }));
};
