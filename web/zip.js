// Zip files for the page: a store-only writer for the restored files (each
// with its archived DOS date and time, which is what a zip entry holds
// anyway) and a reader of dropped zips (stored or deflated members; the
// browser's DecompressionStream inflates). Zips are outside input: every
// offset is checked against the bytes, and inflated members may not grow
// past what their entry says, nor all of them past a ceiling.
"use strict";

const DvxZip = (() => {
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // Everything above 127 or a control makes the name UTF-8 flagged (bit 11).
  function needsUtf8Flag(name) {
    return /[^\x20-\x7e]/.test(name);
  }

  // files: [{name, bytes (Uint8Array), time, date}] (DOS packed stamps).
  // Returns the zip as a Uint8Array.
  function write(files) {
    const encoder = new TextEncoder();
    const parts = [];
    const central = [];
    let offset = 0;
    for (const f of files) {
      const name = encoder.encode(f.name);
      const crc = crc32(f.bytes);
      const flags = needsUtf8Flag(f.name) ? 0x0800 : 0;
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true); // version needed: 1.0, stored
      local.setUint16(6, flags, true);
      local.setUint16(8, 0, true); // stored
      local.setUint16(10, f.time, true);
      local.setUint16(12, f.date, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, f.bytes.length, true);
      local.setUint32(22, f.bytes.length, true);
      local.setUint16(26, name.length, true);
      local.setUint16(28, 0, true);
      parts.push(new Uint8Array(local.buffer), name, f.bytes);
      const entry = new DataView(new ArrayBuffer(46));
      entry.setUint32(0, 0x02014b50, true);
      entry.setUint16(4, 0x031e, true); // made by: Unix, 3.0
      entry.setUint16(6, 10, true);
      entry.setUint16(8, flags, true);
      entry.setUint16(10, 0, true);
      entry.setUint16(12, f.time, true);
      entry.setUint16(14, f.date, true);
      entry.setUint32(16, crc, true);
      entry.setUint32(20, f.bytes.length, true);
      entry.setUint32(24, f.bytes.length, true);
      entry.setUint16(28, name.length, true);
      entry.setUint32(38, 0o100644 << 16, true); // a regular file, rw-r--r--
      entry.setUint32(42, offset, true);
      central.push(new Uint8Array(entry.buffer), name);
      offset += 30 + name.length + f.bytes.length;
    }
    const centralBytes = central.reduce((n, p) => n + p.length, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, files.length, true);
    end.setUint16(10, files.length, true);
    end.setUint32(12, centralBytes, true);
    end.setUint32(16, offset, true);
    const all = [...parts, ...central, new Uint8Array(end.buffer)];
    const out = new Uint8Array(all.reduce((n, p) => n + p.length, 0));
    let at = 0;
    for (const p of all) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }

  function isZip(bytes) {
    return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b &&
      (bytes[2] === 3 || bytes[2] === 5) && (bytes[3] === 4 || bytes[3] === 6);
  }

  // The most one dropped zip may inflate to, all members together.
  const MAX_INFLATED_BYTES = 512 * 1024 * 1024;

  async function inflate(data, expected) {
    const stream = new Blob([data]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
    const reader = stream.getReader();
    const out = new Uint8Array(expected);
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > expected) {
        await reader.cancel();
        throw new Error("a member inflates to more than its entry says");
      }
      out.set(value, at);
      at += value.length;
    }
    if (at !== expected) throw new Error("a member inflates to less than its entry says");
    return out;
  }

  function findEnd(view) {
    const last = view.byteLength - 22;
    for (let at = last; at >= 0 && at >= last - 65535; at--) {
      if (view.getUint32(at, true) === 0x06054b50) return at;
    }
    throw new Error("no end of central directory: a damaged or cut zip");
  }

  // The members of a zip: [{name, bytes}], directories left out. Throws an
  // Error with a message for a zip it cannot read.
  async function read(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const end = findEnd(view);
    const count = view.getUint16(end + 10, true);
    let at = view.getUint32(end + 16, true);
    const decoder = new TextDecoder();
    const members = [];
    let inflated = 0;
    const need = (offset, length) => {
      if (offset < 0 || offset + length > bytes.length) throw new Error("an entry points outside the zip");
    };
    for (let i = 0; i < count; i++) {
      need(at, 46);
      if (view.getUint32(at, true) !== 0x02014b50) throw new Error("a damaged central directory");
      const flags = view.getUint16(at + 8, true);
      const method = view.getUint16(at + 10, true);
      const packed = view.getUint32(at + 20, true);
      const size = view.getUint32(at + 24, true);
      const nameLength = view.getUint16(at + 28, true);
      const extra = view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
      const local = view.getUint32(at + 42, true);
      need(at + 46, nameLength);
      const name = decoder.decode(bytes.subarray(at + 46, at + 46 + nameLength));
      at += 46 + nameLength + extra;
      if (name.endsWith("/")) continue;
      if (flags & 1) throw new Error(name + " is encrypted");
      need(local, 30);
      const dataAt = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
      need(dataAt, packed);
      const data = bytes.subarray(dataAt, dataAt + packed);
      if (method === 0) {
        if (packed !== size) throw new Error(name + ": a stored member of two sizes");
        members.push({ name, bytes: data.slice() });
      } else if (method === 8) {
        inflated += size;
        if (inflated > MAX_INFLATED_BYTES) throw new Error("the zip unpacks to more than 512 MiB");
        members.push({ name, bytes: await inflate(data, size) });
      } else {
        throw new Error(name + ": packed with a method other than deflate (" + method + ")");
      }
    }
    return members;
  }

  return { crc32, write, read, isZip };
})();
