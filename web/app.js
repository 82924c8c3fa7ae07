// The page: picks a track folder, shows what a run would do, runs it in the worker and offers the
// new track. Element ids are the page's interface (docs/web.md).
'use strict';

const $ = (id) => document.getElementById(id);
const worker = new Worker('worker.js');

let track = null;      // {name, picked: [{path, file}], hasArchive, plan}
let lastRun = null;    // the new folder's files, for writing into a folder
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

// The name rule of the archive, said before a run that would stop on it.
function checkName() {
  if (!track) return;
  const name = newName();
  const bytes = new TextEncoder().encode(name).length;
  $('name-note').textContent = track.hasArchive && bytes > 8
    ? `${name}: new track name too long for the archive (at most 8 characters)`
    : '';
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
  worker.postMessage({ op: 'describe', id, picked: track.picked, trackName: track.name, newName: newName() });
}

// picked: [{path: 'name/file', file: File}]; the first folder of the paths is the track.
function takeTrack(picked) {
  if (picked.length === 0) return;
  const name = picked[0].path.split('/')[0];
  // In name order, whatever order the browser gives: the run lists its folder in the order the
  // files were written, so the same track always gives the same progress text.
  const own = picked.filter((entry) => entry.path.startsWith(name + '/'))
    .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
  const archive = (name + '.dat').toLowerCase();
  track = {
    name,
    picked: own,
    hasArchive: own.some((entry) => entry.path.slice(name.length + 1).toLowerCase() === archive),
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

$('track-folder').addEventListener('change', (event) => {
  const files = Array.from(event.target.files);
  takeTrack(files.map((file) => ({ path: file.webkitRelativePath || file.name, file })));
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
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const item = Array.from(event.dataTransfer.items).find((candidate) => candidate.kind === 'file');
  const entry = item && item.webkitGetAsEntry();
  if (!entry || !entry.isDirectory) {
    $('message').textContent = 'Drop a track folder, not a file.';
    return;
  }
  const picked = [];
  await readEntry(entry, entry.name, picked);
  takeTrack(picked);
});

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
  const sizes = new Map(track.picked.map((entry) => [entry.path, entry.file.size]));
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
  worker.postMessage({
    op: 'reverse', id, picked: track.picked, trackName: track.name, newName: newName(), checkOnly: $('check-only').checked,
  });
});

function offerDownload(zip, name) {
  const link = document.createElement('a');
  link.id = 'download';
  link.href = URL.createObjectURL(new Blob([zip], { type: 'application/zip' }));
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
  for (const { path, data } of lastRun.files) {
    const parts = path.split('/').slice(1);
    let dir = top;
    for (const part of parts.slice(0, -1)) dir = await dir.getDirectoryHandle(part, { create: true });
    const writable = await (await dir.getFileHandle(parts[parts.length - 1], { create: true })).createWritable();
    await writable.write(data);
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
      lastRun = { files: message.files };
      offerDownload(message.zip, name);
      showMap('map-reversed', message.map);
      $('reversed-figure').hidden = false;
    }
  }
  console.log(`run took ${(performance.now() - run.started).toFixed(0)} ms`);
  run = null;
  $('reverse').disabled = false;
  setStatus(failed ? 'failed' : 'done');
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.op === 'described') {
    if (message.id !== describeId) return;
    track.plan = message.plan;
    showMap('map-original', message.map);
    showPlan(message.plan);
    if (!run) $('reverse').disabled = false;
    return;
  }
  if (!run) {
    // The worker could not even read the track or start the module.
    if (message.op === 'broken') $('message').textContent = message.text;
    return;
  }
  if (message.op === 'out') {
    $('log').append(message.text);
    followProgress(message.text);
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
};
