// Wraps TrueType fonts into WOFF 1.0 files (each table zlib-compressed where that makes it smaller)
// and writes the page's two font files into shell/dist/assets. Run by hand:
//   node shell/tools/artwork/make-woff.mjs
import fs from 'node:fs/promises';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const ASSETS = path.join(ROOT, 'shell/dist/assets');
const DEJAVU = '/usr/share/fonts/truetype/dejavu';

// [output file, source font] — a freely licensed typeface from the fonts-dejavu-core package.
const FONTS = [
  ['benzin-400.woff', `${DEJAVU}/DejaVuSans.ttf`],
  ['benzin-800.woff', `${DEJAVU}/DejaVuSans-Bold.ttf`],
];

const SFNT_HEADER = 12;
const SFNT_ENTRY = 16;
const WOFF_HEADER = 44;
const WOFF_ENTRY = 20;

const pad4 = (n) => (n + 3) & ~3;

// The table directory of an sfnt font: tag, checksum and the table's bytes.
function readTables(sfnt) {
  const count = sfnt.readUInt16BE(4);
  const tables = [];
  for (let i = 0; i < count; i++) {
    const at = SFNT_HEADER + i * SFNT_ENTRY;
    const offset = sfnt.readUInt32BE(at + 8);
    const length = sfnt.readUInt32BE(at + 12);
    if (offset + length > sfnt.length) throw new Error(`table ${i} lies outside the font`);
    tables.push({
      tag: sfnt.subarray(at, at + 4),
      checksum: sfnt.readUInt32BE(at + 4),
      data: sfnt.subarray(offset, offset + length),
    });
  }
  return tables.sort((a, b) => Buffer.compare(a.tag, b.tag));
}

function toWoff(sfnt) {
  const tables = readTables(sfnt);
  const packed = tables.map((t) => {
    const z = zlib.deflateSync(t.data, { level: 9 });
    return z.length < t.data.length ? z : t.data;
  });
  const totalSfntSize = SFNT_HEADER + SFNT_ENTRY * tables.length + tables.reduce((n, t) => n + pad4(t.data.length), 0);
  let offset = WOFF_HEADER + WOFF_ENTRY * tables.length;
  const entries = Buffer.alloc(WOFF_ENTRY * tables.length);
  tables.forEach((t, i) => {
    const at = i * WOFF_ENTRY;
    t.tag.copy(entries, at);
    entries.writeUInt32BE(offset, at + 4);
    entries.writeUInt32BE(packed[i].length, at + 8);
    entries.writeUInt32BE(t.data.length, at + 12);
    entries.writeUInt32BE(t.checksum, at + 16);
    offset += pad4(packed[i].length);
  });
  const header = Buffer.alloc(WOFF_HEADER);
  header.write('wOFF', 0, 'latin1');
  sfnt.copy(header, 4, 0, 4); // flavour: the sfnt version
  header.writeUInt32BE(offset, 8); // whole length
  header.writeUInt16BE(tables.length, 12);
  header.writeUInt32BE(totalSfntSize, 16);
  header.writeUInt16BE(1, 20); // font version 1.0; no metadata, no private block
  const body = packed.map((p) => Buffer.concat([p, Buffer.alloc(pad4(p.length) - p.length)]));
  return Buffer.concat([header, entries, ...body]);
}

for (const [out, source] of FONTS) {
  const woff = toWoff(await fs.readFile(source));
  await fs.writeFile(path.join(ASSETS, out), woff);
  console.log(`${out}: ${woff.length} bytes from ${path.basename(source)}`);
}
