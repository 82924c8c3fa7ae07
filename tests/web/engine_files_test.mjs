// The page's in-memory file system as web/engine.js changes it: new files' arrays come from the
// last run's (warm, holding old bytes), grow by doubling or to reserved room, and a file written
// at once is taken as one piece. Whatever array a file gets, it must read back exactly what was
// written, and a gap a write leaves must read as zeros, as in a new array.
//
//   TRACKREV_WEB_DIR=build-web/web node --test tests/web/engine_files_test.mjs
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import vm from 'node:vm';

const web = process.env.TRACKREV_WEB_DIR || 'build-web/web';
// The worker's globals, as the module and the engine expect them there.
globalThis.self = globalThis;
globalThis.self.location = { href: 'file:///' };
globalThis.importScripts = () => {};
globalThis.embeddedWasm = fs.readFileSync(path.join(web, 'trackrev.wasm')).toString('base64');
vm.runInThisContext(fs.readFileSync(path.join(web, 'trackrev.js'), 'utf8').replace(/^var createTrackrev\b/m, 'globalThis.createTrackrev'));
vm.runInThisContext(fs.readFileSync(path.join(web, 'engine.js'), 'utf8'));

const bytes = (size, seed) => Uint8Array.from({ length: size }, (_, i) => (i * 31 + seed) & 255);

// Warm arrays full of old bytes, of sizes that the files below take.
function oldArrays() {
  vm.runInThisContext('keepWarm')([1 << 10, 4 << 10, 64 << 10, 1 << 20].map((size) => new Uint8Array(size).fill(0xaa)));
}

async function fileSystem() {
  const instance = await vm.runInThisContext('newInstance')(() => {}, () => {});
  return instance.FS;
}

test('a file written in pieces reads back whole', async () => {
  oldArrays();
  const FS = await fileSystem();
  const data = bytes(300000, 7);
  const stream = FS.open('/tracks/pieces', 'w');
  for (let at = 0; at < data.length; at += 7000) FS.write(stream, data, at, Math.min(7000, data.length - at));
  FS.close(stream);
  assert.deepEqual(FS.readFile('/tracks/pieces'), data);
});

test('a file written at once reads back whole', async () => {
  oldArrays();
  const FS = await fileSystem();
  const data = bytes(50000, 3);
  FS.writeFile('/tracks/once', data);
  assert.deepEqual(FS.readFile('/tracks/once'), data);
});

test('a gap left by a write or by room taken reads as zeros', async () => {
  oldArrays();
  const FS = await fileSystem();
  const stream = FS.open('/tracks/gaps', 'w');
  FS.write(stream, bytes(100, 1), 0, 100, 0);
  FS.write(stream, bytes(100, 2), 0, 100, 3000);
  FS.allocate(stream, 0, 5000);
  FS.close(stream);
  const read = FS.readFile('/tracks/gaps');
  const want = new Uint8Array(5000);
  want.set(bytes(100, 1), 0);
  want.set(bytes(100, 2), 3000);
  assert.deepEqual(read, want);
});
