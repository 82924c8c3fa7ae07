// The page: picks a track folder or a zipped track, shows what a run would do, runs it in the
// worker and offers the new track. Element ids are the page's interface (docs/web.md).
'use strict';

const $ = (id) => document.getElementById(id);

let track = null;      // {id, name, sizes: Map(path -> bytes), hasArchive, plan}
let lastRun = null;    // the zip and where each new file is in it, for writing into a folder
let trackId = 0;       // tracks loaded
let requestId = 0;     // runs
let describeId = 0;    // maps and file lists
let run = null;        // the run under way: {id, log, sizes, totalFiles, totalBytes, doneFiles, doneBytes, current}
const mapUrls = {};

function reversedName(name) {
  return Array.from(name).reverse().join('');
}

function setStatus(text) {
  $('status').textContent = text;
}

// A failure that comes before any run (the page could not start, a file or zip refused) is said
// where the user is looking, whether or not a track is shown.
function sayFailure(text) {
  $('message').textContent = text;
  setStatus('failed');
}

// The single-file page carries the worker's source in an inert script element and starts it from
// a Blob (a page opened from a file may start no worker from a file); the served page has
// worker.js beside it.
function workerUrl() {
  const source = document.getElementById('worker-source');
  return source ? URL.createObjectURL(new Blob([source.textContent], { type: 'text/javascript' })) : 'worker.js';
}

// The worker's packers (worker.js), one a spare core up to four, each joined to it by a port.
function startPackers(url) {
  const count = Math.min(4, Math.max(1, (navigator.hardwareConcurrency || 2) - 1));
  const ports = [];
  for (let i = 0; i < count; i += 1) {
    const channel = new MessageChannel();
    new Worker(url, { name: 'packer' }).postMessage({ op: 'serve' }, [channel.port2]);
    ports.push(channel.port1);
  }
  worker.postMessage({ op: 'packers' }, ports);
}

let worker = null;
try {
  const url = workerUrl();
  worker = new Worker(url);
  startPackers(url);
  worker.onerror = (event) => {
    event.preventDefault();
    worker = null;
    dropTrack();
    sayFailure(`The converter could not start: ${event.message || 'the browser refused its worker'}`);
  };
} catch (error) {
  sayFailure(`The converter could not start: ${error.message || error}`);
}

function showMap(elementId, map) {
  const element = $(elementId);
  if (mapUrls[elementId]) URL.revokeObjectURL(mapUrls[elementId]);
  element.textContent = '';
  if (!map.svg) {
    element.textContent = map.message ? `No map: ${map.message}` : 'No map';
    return;
  }
  const image = document.createElement('img');
  mapUrls[elementId] = URL.createObjectURL(new Blob([map.svg], { type: 'image/svg+xml' }));
  image.src = mapUrls[elementId];
  image.alt = `map of the track`;
  image.title = 'click to enlarge or shrink';
  element.append(image);
}

function fateText(entry) {
  if (entry.fate === 'left out') return 'left out';
  const renamed = entry.newName !== entry.name ? `, renamed to ${entry.newName}` : '';
  return entry.fate + renamed;
}

function showPlan(plan) {
  const body = $('files').tBodies[0];
  body.textContent = '';
  const members = plan.filter((entry) => entry.archive);
  const rows = plan.filter((entry) => !entry.archive)
    .flatMap((entry) => [entry, ...members.filter((member) => member.archive === entry.name)]);
  for (const entry of rows) {
    const row = body.insertRow();
    // A member is listed under its archive, as what the new archive will hold.
    if (entry.archive) row.className = 'member';
    row.insertCell().textContent = entry.archive ? `${entry.archive} › ${entry.name}` : entry.name;
    const fate = row.insertCell();
    fate.textContent = fateText(entry);
    fate.className = entry.fate.replace(' ', '-');
  }
}

function newName() {
  const typed = $('new-name').value;
  return typed === '' ? reversedName(track.name) : typed;
}

// The name rules a run would stop on, said before it: the archive's length, and a name that is
// the track's own (a name that reads the same backwards is its own default).
function checkName() {
  if (!track) return;
  const name = newName();
  const bytes = new TextEncoder().encode(name).length;
  let note = '';
  if (name === track.name) note = `${name}: already exists (it is the track's own name: give the new track another)`;
  else if (track.hasArchive && bytes > 8) note = `${name}: new track name too long for the archive (at most 8 characters)`;
  $('name-note').textContent = note;
}

function clearResult() {
  $('message').textContent = '';
  $('failed-file').textContent = '';
  $('result').textContent = '';
  const link = $('download');
  if (link) {
    URL.revokeObjectURL(link.href);
    link.remove();
  }
  $('reversed-figure').hidden = true;
  lastRun = null;
}

// A new name changes only the names in the file list: the run may start meanwhile.
function describe(first) {
  const id = ++describeId;
  if (first) $('reverse').disabled = true;
  worker.postMessage({ op: 'describe', id, newName: newName() });
}

// The worker reads the track (picked: [{path: 'name/file', file: File}], a folder) or unpacks it
// (zip: a File) and answers with its name and files, or with why a zip is refused.
function loadTrack(source) {
  if (!worker || run) return;
  if (source.picked && source.picked.length === 0) return;
  const id = ++trackId;
  clearResult();
  $('reverse').disabled = true;
  setStatus('ready');
  $('pick-note').textContent = source.zip ? `unpacking ${source.zip.name}…` : 'reading the folder…';
  worker.postMessage({ op: 'load', id, ...source });
}

// loaded: {id, name, files: [{path, size}]}, the files in name order.
function takeTrack(loaded) {
  const { name } = loaded;
  const archive = (name + '.dat').toLowerCase();
  $('pick-note').textContent = '';
  track = {
    id: loaded.id,
    name,
    sizes: new Map(loaded.files.map((file) => [file.path, file.size])),
    hasArchive: loaded.files.some((file) => file.path.slice(name.length + 1).toLowerCase() === archive),
  };
  $('track-name').textContent = name;
  $('new-name').value = reversedName(name);
  $('track').hidden = false;
  $('map-original').textContent = 'drawing…';
  $('files').tBodies[0].textContent = '';
  clearResult();
  $('log').textContent = '';
  setProgress(0, 0, 0, 0);
  setStatus('ready');
  checkName();
  describe(true);
}

// A track no longer shown (a zip refused): nothing of it stays on the page.
function dropTrack() {
  track = null;
  $('track').hidden = true;
  $('pick-note').textContent = '';
}

$('track-folder').addEventListener('change', (event) => {
  const files = Array.from(event.target.files);
  loadTrack({ picked: files.map((file) => ({ path: file.webkitRelativePath || file.name, file })) });
});
$('track-zip').addEventListener('change', (event) => {
  const [zip] = event.target.files;
  if (zip) loadTrack({ zip });
});

// A dropped folder, read through its entries.
async function readEntry(entry, path, out) {
  if (entry.isFile) {
    out.push({ path, file: await new Promise((resolve, reject) => entry.file(resolve, reject)) });
    return;
  }
  const reader = entry.createReader();
  for (;;) {
    const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
    if (batch.length === 0) break;
    for (const child of batch) await readEntry(child, `${path}/${child.name}`, out);
  }
}

document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
// A dropped folder, read through its handle: a page opened from a file gets entries it cannot
// read (Chromium refuses their files), but handles work there too.
async function readHandle(handle, path, out) {
  if (handle.kind === 'file') {
    out.push({ path, file: await handle.getFile() });
    return;
  }
  for await (const child of handle.values()) await readHandle(child, `${path}/${child.name}`, out);
}

document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const item = Array.from(event.dataTransfer.items).find((candidate) => candidate.kind === 'file');
  // Both are taken now: the dropped items are gone once the handler waits.
  const entry = item && item.webkitGetAsEntry();
  const handle = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
  if (entry && entry.isFile && /\.zip$/i.test(entry.name)) {
    loadTrack({ zip: item.getAsFile() });
    return;
  }
  if (!entry || !entry.isDirectory) {
    dropTrack();
    sayFailure('Drop a track folder or a zipped track (.zip), not another kind of file.');
    return;
  }
  const picked = [];
  try {
    const folder = handle && await handle;
    if (folder) await readHandle(folder, folder.name, picked);
    else await readEntry(entry, entry.name, picked);
  } catch (error) {
    dropTrack();
    sayFailure(`The dropped folder could not be read (${error.message}): pick it with the folder button instead.`);
    return;
  }
  loadTrack({ picked });
});

// A map is small beside the file list; clicked, it takes the page's width, legend and all.
for (const id of ['map-original', 'map-reversed']) {
  $(id).addEventListener('click', () => $(id).closest('figure').classList.toggle('large'));
}

$('new-name').addEventListener('input', checkName);
$('new-name').addEventListener('change', () => {
  if (track) describe(false);
});

function setProgress(doneFiles, totalFiles, doneBytes, totalBytes) {
  const bar = $('progress');
  bar.max = Math.max(totalBytes, 1);
  bar.value = doneBytes;
  const mb = (bytes) => (bytes / 1e6).toFixed(1);
  $('progress-text').textContent = totalFiles ? `${doneFiles} of ${totalFiles} files, ${mb(doneBytes)} of ${mb(totalBytes)} MB` : '';
}

// A block's first line names the file the run takes next; the one before it is then done.
function followProgress(text) {
  const block = /^(?:Converting|Copying|Checking) (.*)\n$/.exec(text);
  const member = /^ {2}Converting (.*) \.\.\.\n$/.exec(text);
  if (member && run.current) run.currentMember = member[1];
  if (!block) return;
  if (run.current !== null) {
    run.doneFiles += 1;
    run.doneBytes += run.sizes.get(run.current) || 0;
  }
  run.current = block[1];
  run.currentMember = null;
  setProgress(run.doneFiles, run.totalFiles, run.doneBytes, run.totalBytes);
}

$('reverse').addEventListener('click', () => {
  if (!track || run) return;
  clearResult();
  $('log').textContent = '';
  const id = ++requestId;
  const { sizes } = track;
  // The bar counts the folder's files; the archive's members are within its size.
  const taken = track.plan.filter((entry) => entry.fate !== 'left out' && !entry.archive)
    .map((entry) => ({ size: sizes.get(`${track.name}/${entry.name}`) || 0 }));
  run = {
    id,
    sizes,
    totalFiles: taken.length,
    totalBytes: taken.reduce((sum, entry) => sum + entry.size, 0),
    doneFiles: 0,
    doneBytes: 0,
    current: null,
    currentMember: null,
    started: performance.now(),
  };
  setProgress(0, run.totalFiles, 0, run.totalBytes);
  setStatus('working');
  $('reverse').disabled = true;
  worker.postMessage({ op: 'reverse', id, newName: newName(), checkOnly: $('check-only').checked });
});

function offerDownload(zip, name) {
  const link = document.createElement('a');
  link.id = 'download';
  link.href = URL.createObjectURL(zip);  // already a Blob of its own type: another would cost a copy's time
  link.download = `${name}.zip`;
  link.textContent = `Download ${name}.zip`;
  $('result').append(link);
  if ('showDirectoryPicker' in window) {
    const button = document.createElement('button');
    button.id = 'write-folder';
    button.type = 'button';
    button.textContent = 'Write into a folder…';
    button.addEventListener('click', () => writeIntoFolder(name).catch((error) => {
      if (error.name !== 'AbortError') $('message').textContent = String(error.message || error);
    }));
    $('result').append(' ', button);
  }
}

// The new folder goes into the folder the user picks, which must not hold one of that name yet.
async function writeIntoFolder(name) {
  const parent = await window.showDirectoryPicker({ mode: 'readwrite' });
  const exists = await parent.getDirectoryHandle(name).then(() => true, () => false);
  if (exists) {
    $('message').textContent = `${name}: already exists`;
    return;
  }
  const top = await parent.getDirectoryHandle(name, { create: true });
  for (const { path, offset, size } of lastRun.index) {
    const parts = path.split('/').slice(1);
    let dir = top;
    for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
    const writable = await (await dir.getFileHandle(parts[parts.length - 1], { create: true })).createWritable();
    await writable.write(lastRun.zip.slice(offset, offset + size));
    await writable.close();
  }
  $('message').textContent = '';
  $('result').append(` Written to ${parent.name}/${name}.`);
}

function finish(message) {
  const failed = message.status !== 0;
  const name = newName();
  if (failed) {
    // The run's own message, as the command line prints it to standard error.
    $('message').textContent = run.stderr;
    const where = run.currentMember ? `${run.currentMember} in ${run.current}` : run.current;
    if (where) $('failed-file').textContent = `while converting ${where}`;
  } else {
    setProgress(run.totalFiles, run.totalFiles, run.totalBytes, run.totalBytes);
    if (message.zip) {
      lastRun = { id: message.id, zip: message.zip, index: message.index };
      offerDownload(message.zip, name);
      $('map-reversed').textContent = 'drawing…';
      $('reversed-figure').hidden = false;
    }
  }
  const steps = Object.entries(message.steps || {}).map(([step, ms]) => `${step} ${ms.toFixed(0)}`).join(', ');
  console.log(`run took ${(performance.now() - run.started).toFixed(0)} ms (in the worker, ms: ${steps})`);
  run = null;
  $('reverse').disabled = false;
  setStatus(failed ? 'failed' : 'done');
}

function onWorkerMessage(event) {
  const message = event.data;
  if (message.op === 'loaded' || message.op === 'refused') {
    if (message.id !== trackId) return;
    if (message.op === 'loaded') takeTrack(message);
    else {
      dropTrack();
      sayFailure(message.text);
    }
    return;
  }
  if (message.op === 'reversed-map') {
    if (lastRun && lastRun.id === message.id) showMap('map-reversed', message.map);
    return;
  }
  if (message.op === 'described') {
    if (message.id !== describeId || !track) return;
    track.plan = message.plan;
    showMap('map-original', message.map);
    showPlan(message.plan);
    if (!run) $('reverse').disabled = false;
    return;
  }
  if (!run) {
    // The worker could not even read the track or start the module.
    if (message.op === 'broken') {
      $('pick-note').textContent = '';
      sayFailure(message.text);
    }
    return;
  }
  if (message.op === 'out') {
    // A few lines at a time (worker.js).
    $('log').append(message.text);
    for (const line of message.text.split(/(?<=\n)/)) followProgress(line);
  } else if (message.op === 'err') {
    run.stderr = (run.stderr || '') + message.text;
  } else if (message.op === 'finished') {
    finish(message);
  } else if (message.op === 'broken') {
    $('message').textContent = message.text;
    run = null;
    $('reverse').disabled = false;
    setStatus('failed');
  }
}
if (worker) worker.onmessage = onWorkerMessage;
