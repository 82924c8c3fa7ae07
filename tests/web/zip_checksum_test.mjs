// The zip code's joined checksum: a file summed in pieces side by side (worker.js) must get the
// checksum of the whole, wherever it is cut. Checked against the plain bitwise sum.
//
//   node --test tests/web/zip_checksum_test.mjs
import { createRequire } from 'node:module';
import assert from 'node:assert/strict';
import test from 'node:test';

const { joinedChecksum } = createRequire(import.meta.url)('../../web/zip.js');

function plainChecksum(bytes) {
  let crc = 0xffffffff;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit += 1) crc = crc & 1 ? (crc >>> 1) ^ 0xedb88320 : crc >>> 1;
  }
  return (crc ^ 0xffffffff) >>> 0;
}

test('two pieces joined give the checksum of the whole', () => {
  const bytes = Uint8Array.from({ length: 70001 }, (_, i) => (i * 7919 + (i >> 5)) & 255);
  const whole = plainChecksum(bytes);
  for (const cut of [0, 1, 2, 3, 255, 256, 4096, 65537, bytes.length - 1, bytes.length]) {
    const joined = joinedChecksum(plainChecksum(bytes.subarray(0, cut)), plainChecksum(bytes.subarray(cut)), bytes.length - cut);
    assert.equal(joined, whole, `cut at ${cut}`);
  }
});

test('four pieces joined in order give the checksum of the whole', () => {
  const bytes = Uint8Array.from({ length: 40000 }, (_, i) => (i * i + 13) & 255);
  const cuts = [0, 9999, 20000, 30001, bytes.length];
  const pieces = cuts.slice(1).map((end, i) => bytes.subarray(cuts[i], end));
  const joined = pieces.slice(1).reduce((sum, piece) => joinedChecksum(sum, plainChecksum(piece), piece.length), plainChecksum(pieces[0]));
  assert.equal(joined, plainChecksum(bytes));
});
