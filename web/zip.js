// Zip files, both ways: the new track packed (stored, not deflated: the files are for the game, and
// deflating a large track in the browser would cost seconds) and a zipped track unpacked (stored
// or deflated members, through the browser's own DecompressionStream). Nothing here knows the
// module: the checksums are handed in, checksums([bytes]) -> a promise of their unsigned CRC-32s.
'use strict';

// A zip the page will not unpack, with the reason as the user reads it.
class ZipRefusal extends Error {}

const LOCAL_HEADER = 0x04034b50;
const CENTRAL_HEADER = 0x02014b50;
const END_OF_CENTRAL = 0x06054b50;
const UTF8_NAMES = 0x0800;

// The upper half of code page 437, which zip files use for names not flagged as UTF-8.
const CP437 = 'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';

function decodeName(bytes, utf8) {
  if (utf8 || bytes.every((byte) => byte < 0x80)) return new TextDecoder().decode(bytes);
  return Array.from(bytes, (byte) => (byte < 0x80 ? String.fromCharCode(byte) : CP437[byte - 0x80])).join('');
}

// DOS date and time, as zip files hold them: local time, two-second steps, from 1980.
function dosDateTime(date) {
  const year = Math.max(date.getFullYear(), 1980);
  return {
    time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
    date: ((year - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
  };
}

function nameOf(path) {
  const name = new TextEncoder().encode(path);
  return { name, flags: name.every((byte) => byte < 0x80) ? 0 : UTF8_NAMES };
}

// The header that goes before a file's bytes in the zip (stored: its size twice, packed and not).
function localHeader(path, size, crc, when) {
  const { time, date } = dosDateTime(when);
  const { name, flags } = nameOf(path);
  const local = new DataView(new ArrayBuffer(30 + name.length));
  local.setUint32(0, LOCAL_HEADER, true);
  local.setUint16(4, 10, true);  // version needed: 1.0, stored
  for (const [at, value] of [[6, flags], [8, 0], [10, time], [12, date], [26, name.length]]) local.setUint16(at, value, true);
  for (const [at, value] of [[14, crc], [18, size], [22, size]]) local.setUint32(at, value, true);
  new Uint8Array(local.buffer).set(name, 30);
  return new Uint8Array(local.buffer);
}

// The zip's list of contents and its end, after all the files: entries [{path, size, crc, offset}],
// the offset being that of the file's local header; `end` is where the last file ends.
function zipEnd(entries, end, when) {
  if (entries.length > 0xffff) throw new Error('the new track has too many files for a zip file (65535)');
  if (end > 0xffffffff) throw new Error('the new track is too large for a zip file (4 GB)');
  const { time, date } = dosDateTime(when);
  const central = entries.map(({ path, size, crc, offset }) => {
    const { name, flags } = nameOf(path);
    const entry = new DataView(new ArrayBuffer(46 + name.length));
    entry.setUint32(0, CENTRAL_HEADER, true);
    entry.setUint16(4, 20, true);  // made by: MS-DOS attributes, version 2.0
    for (const [at, value] of [[6, 10], [8, flags], [12, time], [14, date], [28, name.length]]) entry.setUint16(at, value, true);
    for (const [at, value] of [[16, crc], [20, size], [24, size], [42, offset]]) entry.setUint32(at, value, true);
    new Uint8Array(entry.buffer).set(name, 46);
    return new Uint8Array(entry.buffer);
  });
  const size = central.reduce((sum, entry) => sum + entry.length, 0);
  const last = new DataView(new ArrayBuffer(22));
  last.setUint32(0, END_OF_CENTRAL, true);
  last.setUint16(8, entries.length, true);
  last.setUint16(10, entries.length, true);
  last.setUint32(12, size, true);
  last.setUint32(16, end, true);
  // One array, not a Blob: each Blob made costs the browser milliseconds however small it is.
  const out = new Uint8Array(size + 22);
  let at = 0;
  for (const entry of central) {
    out.set(entry, at);
    at += entry.length;
  }
  out.set(new Uint8Array(last.buffer), at);
  return out;
}

async function inflateRaw(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// A member's name as a path of the track's, or null for a folder of its own; refused when it
// would leave the folder it is unpacked into.
function memberPath(zipName, name) {
  const parts = name.replace(/\\/g, '/').split('/');
  const isFolder = parts[parts.length - 1] === '';
  if (parts[0] === '' || /^[A-Za-z]:/.test(parts[0]) || parts.includes('..')) {
    throw new ZipRefusal(`${zipName}: ${name} would be unpacked outside its folder; the zip is refused`);
  }
  const kept = parts.filter((part) => part !== '' && part !== '.');
  return isFolder || kept.length === 0 ? null : kept;
}

// The track held in a zip: {name, files: [{path: 'name/...', data}]}. The track is the one folder
// at the zip's top or, when files lie at the top, the zip's own contents named after the zip.
// Refused (ZipRefusal) when the zip is damaged, encrypted, holds names that climb out of their
// folder or holds several track folders; nothing is unpacked from a zip that is refused.
async function readZip(bytes, zipName, checksums) {
  const damaged = (what) => new ZipRefusal(`${zipName}: the zip file is damaged (${what}); nothing was unpacked`);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = -1;
  for (let at = bytes.length - 22; at >= Math.max(0, bytes.length - 22 - 0xffff); at -= 1) {
    if (view.getUint32(at, true) === END_OF_CENTRAL) {
      end = at;
      break;
    }
  }
  if (end < 0) throw damaged('no list of its contents: not a zip file, or cut short');
  const count = view.getUint16(end + 10, true);
  const centralSize = view.getUint32(end + 12, true);
  const centralStart = view.getUint32(end + 16, true);
  if (view.getUint16(end + 4, true) !== 0 || view.getUint16(end + 6, true) !== 0 || view.getUint16(end + 8, true) !== count) {
    throw new ZipRefusal(`${zipName}: a zip split over several files cannot be unpacked here; join it into one`);
  }
  if (count === 0xffff || centralStart === 0xffffffff || centralSize === 0xffffffff) {
    throw new ZipRefusal(`${zipName}: a ZIP64 file (over 4 GB or 65535 files) cannot be unpacked here`);
  }
  if (centralStart + centralSize > end) throw damaged('its list of contents is cut short');

  const members = [];
  let at = centralStart;
  for (let i = 0; i < count; i += 1) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL_HEADER) throw damaged('its list of contents is broken');
    const flags = view.getUint16(at + 8, true);
    const nameLength = view.getUint16(at + 28, true);
    const name = decodeName(bytes.subarray(at + 46, at + 46 + nameLength), (flags & UTF8_NAMES) !== 0);
    members.push({
      name,
      flags,
      method: view.getUint16(at + 10, true),
      crc: view.getUint32(at + 16, true),
      packedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      offset: view.getUint32(at + 42, true),
    });
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
  }

  // Every member is judged before any is unpacked.
  const files = [];
  for (const member of members) {
    const path = memberPath(zipName, member.name);
    if ((member.flags & 0x0001) !== 0) {
      throw new ZipRefusal(`${zipName}: ${member.name} is encrypted; unpack the zip with its password and pick the folder`);
    }
    if (path === null || path[0] === '__MACOSX') continue;  // a folder, or a Mac's notes on the files
    if (member.method !== 0 && member.method !== 8) {
      throw new ZipRefusal(`${zipName}: ${member.name} is packed in a way this page cannot unpack (method ${member.method})`);
    }
    files.push({ member, path });
  }
  if (files.length === 0) throw new ZipRefusal(`${zipName}: the zip holds no files`);

  let trackName;
  const atTop = files.some(({ path }) => path.length === 1);
  if (atTop) {
    trackName = zipName.replace(/\.zip$/i, '');
  } else {
    const folders = [...new Set(files.map(({ path }) => path[0]))].sort();
    if (folders.length > 1) {
      throw new ZipRefusal(`${zipName}: the zip holds several track folders (${folders.join(', ')}); zip one track at a time`);
    }
    [trackName] = folders;
  }
  const seen = new Set();
  const out = [];
  for (const { member, path } of files) {
    const fullPath = (atTop ? [trackName, ...path] : path).join('/');
    if (seen.has(fullPath)) throw damaged(`${member.name} is in it twice`);
    seen.add(fullPath);
    const local = member.offset;
    if (local + 30 > bytes.length || view.getUint32(local, true) !== LOCAL_HEADER) throw damaged(`${member.name} is not where its list says`);
    const start = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    if (start + member.packedSize > bytes.length) throw damaged(`${member.name} is cut short`);
    const packed = bytes.subarray(start, start + member.packedSize);
    let data = packed;
    if (member.method === 8) {
      try {
        data = await inflateRaw(packed);
      } catch {
        throw damaged(`${member.name} does not unpack`);
      }
    }
    if (data.length !== member.size) throw damaged(`${member.name} does not have its size`);
    out.push({ path: fullPath, data, member });
  }
  const sums = await checksums(out.map(({ data }) => data));
  out.forEach(({ member }, i) => {
    if (sums[i] !== member.crc) throw damaged(`${member.name} does not match its checksum`);
  });
  return { name: trackName, files: out.map(({ path, data }) => ({ path, data })) };
}

if (typeof module === 'object') module.exports = { ZipRefusal, localHeader, zipEnd, readZip };
