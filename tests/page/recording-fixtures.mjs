// Byte builders of recordings for the page's file-reading tests, the samples they carry as the
// page must read them, and the page's opening of a file with its reads and decoder calls counted.

export const PCM = 1;
export const FLOAT = 3;
export const ADPCM = 2;
export const GUID_TAIL = [0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

// Sample writers by format and container bits: the sample value v (an integer for PCM, a float
// for float) at byte o.
const WRITE = {
  [`${PCM}:8`]: (b, v, o) => b.writeUInt8(v + 128, o),
  [`${PCM}:16`]: (b, v, o) => b.writeInt16LE(v, o),
  [`${PCM}:24`]: (b, v, o) => b.writeIntLE(v, o, 3),
  [`${PCM}:32`]: (b, v, o) => b.writeInt32LE(v, o),
  [`${FLOAT}:32`]: (b, v, o) => b.writeFloatLE(v, o),
  [`${FLOAT}:64`]: (b, v, o) => b.writeDoubleLE(v, o),
};

export const chunk = (id, body) => {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
};

// A WAV file of `samples` (one array per channel). `extensible` gives the extensible header with
// `mask` and `valid` bits; `before` are chunks ahead of `fmt `, `between` chunks between `fmt ` and
// `data`; `dataSize` and `riffSize` override the size fields, `container` the file's first four
// bytes, and `cut` drops bytes from the file's end.
export function wavFile({ code = PCM, bits, samples, rate = 48000, extensible = false, mask = 0, valid = bits, guid = GUID_TAIL,
  before = [], between = [], dataSize, riffSize, container = 'RIFF', cut = 0, blockAlign, fmtFirst = true }) {
  const channels = samples.length;
  const width = bits / 8;
  const align = blockAlign ?? channels * width;
  const fmt = Buffer.alloc(extensible ? 40 : 16);
  fmt.writeUInt16LE(extensible ? 0xfffe : code, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * align, 8);
  fmt.writeUInt16LE(align, 12);
  fmt.writeUInt16LE(bits, 14);
  if (extensible) {
    fmt.writeUInt16LE(22, 16);
    fmt.writeUInt16LE(valid, 18);
    fmt.writeUInt32LE(mask, 20);
    fmt.writeUInt32LE(code, 24);
    Buffer.from(guid).copy(fmt, 28);
  }
  const frames = samples[0].length;
  const data = Buffer.alloc(frames * channels * width);
  // A format that the reader does not take is written as silence of the same size.
  const write = WRITE[`${code}:${bits}`] ?? WRITE[`${PCM}:${bits}`] ?? (() => {});
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) write(data, samples[c][i], (i * channels + c) * width);
  }
  const dataChunk = chunk('data', data);
  if (dataSize !== undefined) dataChunk.writeUInt32LE(dataSize, 4);
  const fmtChunk = chunk('fmt ', fmt);
  const body = fmtFirst
    ? [...before, fmtChunk, ...between, dataChunk]
    : [...before, dataChunk, fmtChunk];
  const riff = Buffer.concat([Buffer.from('WAVE'), ...body]);
  const head = Buffer.alloc(8);
  head.write(container, 0, 'latin1');
  head.writeUInt32LE(riffSize ?? riff.length, 4);
  const file = Buffer.concat([head, riff]);
  return file.subarray(0, file.length - cut);
}

// Integer samples that reach both ends of a `bits`-wide range, with a different ramp per channel.
export function intSamples(bits, channels, frames = 600) {
  const top = 2 ** (bits - 1);
  return Array.from({ length: channels }, (_, c) =>
    Array.from({ length: frames }, (_, i) => {
      if (i === 0) return -top;
      if (i === 1) return top - 1;
      if (i === 2) return 0;
      return Math.round(((((i * (c + 3) * 7919) % 2001) - 1000) / 1000) * (top - 1)) | 0;
    }));
}

export const floatSamples = (channels, frames = 600) =>
  Array.from({ length: channels }, (_, c) =>
    Array.from({ length: frames }, (_, i) => (i === 0 ? 1.5 : i === 1 ? -2 : Math.sin(i * (c + 1) * 0.01) * 0.9 + 1e-9 * c)));

// What the reader must give: each sample as a 32-bit float.
export const asFloats = (samples, scale = 1) => samples.map((x) => x.map((v) => Math.fround(v / scale)));
export const pcmFloats = (samples, bits) => asFloats(samples, 2 ** (bits - 1));

// What the reader must give for `fixture`: its samples as 32-bit floats.
export const wanted = ({ code = PCM, bits, samples }) => (code === FLOAT ? asFloats(samples) : pcmFloats(samples, bits));

// The page's windows onto a file's headers: the first of HEADER_FIRST_BYTES, each further one
// twice the one before up to HEADER_WINDOW_BYTES.
export const HEADER_WINDOW = 1 << 16;
const HEADER_FIRST = 1 << 12;

// How many windows cover `bytes` of headers.
export function headerWindows(bytes) {
  let windows = 0;
  for (let covered = 0, size = HEADER_FIRST; covered < bytes; windows++, size = Math.min(2 * size, HEADER_WINDOW)) covered += size;
  return windows;
}

// An ID3v2 tag of `size` bytes after its header, its size written in 7-bit groups; `footer`
// gives it a footer.
export function id3Tag(size, { footer = false } = {}) {
  const head = Buffer.from([0x49, 0x44, 0x33, 4, 0, footer ? 0x10 : 0, 0, 0, 0, 0]);
  for (let i = 0; i < 4; i++) head[9 - i] = (size >> (7 * i)) & 0x7f;
  const foot = Buffer.from(head);
  foot.write('3DI', 0, 'latin1');
  return Buffer.concat([head, Buffer.alloc(size, 0x20), footer ? foot : Buffer.alloc(0)]);
}

// Counts, in `page`, the files handed to the page's decoding, the engine's decodings, and the
// reads of files (slices and their bytes).
export function countOpening(page) {
  return page.evaluate(() => {
    const decode = decodeFile;
    window.decodeFile = (f) => {
      window.opening.decoded++;
      return decode(f);
    };
    const decodeAudioData = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args) {
      window.opening.decodeAudioData++;
      return decodeAudioData.apply(this, args);
    };
    const slice = Blob.prototype.slice;
    Blob.prototype.slice = function (start = 0, end = this.size) {
      const part = slice.call(this, start, end);
      window.opening.reads++;
      window.opening.bytesRead += part.size;
      return part;
    };
  });
}

// Opens `bytes` as the page does, in a page prepared by countOpening: `read` is the buffer's rate
// and samples, or null when the file holds no audio or cannot be read; the counts beside it.
export function openInPage(page, bytes, name = 'f.wav') {
  return page.evaluate(async ([b64, name]) => {
    const f = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name);
    window.opening = { decoded: 0, decodeAudioData: 0, reads: 0, bytesRead: 0 };
    const buf = await openRecording(f).catch(() => null);
    const chans = buf && Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c)));
    return { read: buf && { rate: buf.sampleRate, chans }, ...window.opening };
  }, [bytes.toString('base64'), name]);
}

// ---- Plain samples in any byte order, and the containers the page reads besides WAV ----

// Writers of one sample v (an integer, or a float for 'float') by kind, bits and byte order.
const SAMPLE_WRITERS = {
  int8: (b, v, o) => b.writeInt8(v, o),
  uint8: (b, v, o) => b.writeUInt8(v + 128, o),
  int16le: (b, v, o) => b.writeInt16LE(v, o),
  int16be: (b, v, o) => b.writeInt16BE(v, o),
  int24le: (b, v, o) => b.writeIntLE(v, o, 3),
  int24be: (b, v, o) => b.writeIntBE(v, o, 3),
  int32le: (b, v, o) => b.writeInt32LE(v, o),
  int32be: (b, v, o) => b.writeInt32BE(v, o),
  float32le: (b, v, o) => b.writeFloatLE(v, o),
  float32be: (b, v, o) => b.writeFloatBE(v, o),
  float64le: (b, v, o) => b.writeDoubleLE(v, o),
  float64be: (b, v, o) => b.writeDoubleBE(v, o),
};

// A recording's samples: `kind` ('int', 'uint' or 'float'), `bits` of each sample's bytes, byte
// order, and the samples (one array per channel; integers of that width, or floats).
export function plainSamples({ kind = 'int', bits, little = false, channels = 3, frames = 400 }) {
  const samples = kind === 'float' ? floatSamples(channels, frames) : intSamples(bits, channels, frames);
  return { kind, bits, little, samples };
}

// The interleaved frames of `s` (from plainSamples).
export function interleaved({ kind, bits, little, samples }) {
  const write = SAMPLE_WRITERS[bits === 8 ? kind + bits : kind + bits + (little ? 'le' : 'be')];
  const width = bits / 8;
  const channels = samples.length;
  const out = Buffer.alloc(samples[0].length * channels * width);
  for (let i = 0; i < samples[0].length; i++) {
    for (let c = 0; c < channels; c++) write(out, samples[c][i], (i * channels + c) * width);
  }
  return out;
}

// What the reader must give for `s` (from plainSamples).
export const plainFloats = ({ kind, bits, samples }) => (kind === 'float' ? asFloats(samples) : pcmFloats(samples, bits));

// The 80-bit extended float of a whole number n > 0: exponent and a mantissa with its integer bit.
function extended(n) {
  const out = Buffer.alloc(10);
  const e = Math.floor(Math.log2(n));
  out.writeUInt16BE(16383 + e, 0);
  out.writeBigUInt64BE(BigInt(n) << BigInt(63 - e), 2);
  return out;
}

const chunkBE = (id, body) => {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32BE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
};

// An AIFF file (or AIFC with `compression`) of `s` (from plainSamples), its samples `bits` wide
// in COMM; `ssndFirst` puts the samples before COMM, `offset` bytes stand before the samples in
// SSND, and `cut` drops bytes from the file's end.
export function aiffFile(s, { compression, bits = s.bits, rate = 48000, ssndFirst = false, offset = 0, cut = 0 } = {}) {
  const channels = s.samples.length;
  const comm = Buffer.alloc(18);
  comm.writeUInt16BE(channels, 0);
  comm.writeUInt32BE(s.samples[0].length, 2);
  comm.writeUInt16BE(bits, 6);
  extended(rate).copy(comm, 8);
  const name = Buffer.from([0]);
  const commBody = compression ? Buffer.concat([comm, Buffer.from(compression, 'latin1'), name, Buffer.alloc(1)]) : comm;
  const ssndHead = Buffer.alloc(8 + offset);
  ssndHead.writeUInt32BE(offset, 0);
  const chunks = [chunkBE('COMM', commBody), chunkBE('SSND', Buffer.concat([ssndHead, interleaved(s)]))];
  if (ssndFirst) chunks.reverse();
  const body = Buffer.concat([Buffer.from(compression ? 'AIFC' : 'AIFF'), ...chunks]);
  const file = Buffer.concat([chunkBE('FORM', body)]);
  return file.subarray(0, file.length - cut);
}

const W64_TAIL = [0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a];
const w64Guid = (id) => Buffer.concat([Buffer.from(id, 'latin1'),
  Buffer.from(id === 'riff' ? [0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00] : W64_TAIL)]);
const w64Chunk = (id, body) => {
  const head = Buffer.concat([w64Guid(id), Buffer.alloc(8)]);
  head.writeBigUInt64LE(BigInt(24 + body.length), 16);
  return Buffer.concat([head, body, Buffer.alloc((8 - (body.length % 8)) % 8)]);
};

// A Wave64 file of `s` (from plainSamples, little-endian) with a WAV format chunk of `code`;
// `before` are chunks ahead of the format, and `cut` drops bytes from the file's end.
export function w64File(s, { code = s.kind === 'float' ? FLOAT : PCM, rate = 48000, before = [], cut = 0 } = {}) {
  const channels = s.samples.length;
  const fmt = Buffer.alloc(16);
  fmt.writeUInt16LE(code, 0);
  fmt.writeUInt16LE(channels, 2);
  fmt.writeUInt32LE(rate, 4);
  fmt.writeUInt32LE(rate * channels * s.bits / 8, 8);
  fmt.writeUInt16LE(channels * s.bits / 8, 12);
  fmt.writeUInt16LE(s.bits, 14);
  const chunks = [...before.map(([id, body]) => w64Chunk(id, body)), w64Chunk('fmt ', fmt), w64Chunk('data', interleaved(s))];
  const head = Buffer.concat([w64Guid('riff'), Buffer.alloc(8), w64Guid('wave')]);
  const file = Buffer.concat([head, ...chunks]);
  file.writeBigUInt64LE(BigInt(file.length), 16);
  return file.subarray(0, file.length - cut);
}

const u16 = (n) => Buffer.from([n >> 8, n & 0xff]);
const u32 = (n) => {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n);
  return b;
};
const atom = (type, ...parts) => {
  const body = Buffer.concat(parts.map((p) => (typeof p === 'string' ? Buffer.from(p, 'latin1') : p)));
  return Buffer.concat([u32(8 + body.length), Buffer.from(type, 'latin1'), body]);
};
// An atom led by a version byte and three bytes of flags.
const fullAtom = (type, ...parts) => atom(type, u32(0), ...parts);
export { atom as mp4Atom };

// A sound sample description of `format` in QuickTime's `version` 0, 1 or 2 (an ISO one is of
// version 0), with the atoms `inside` after its fields.
function soundDescription({ format, version, channels, bits, rate, frameBytes, flags, inside }) {
  const head = Buffer.concat([Buffer.alloc(6), u16(1), u16(version), u16(0), u32(0)]);
  const f64 = Buffer.alloc(8);
  f64.writeDoubleBE(rate);
  const fields = version === 2
    ? [u16(3), u16(16), u16(0xfffe), u16(0), u32(65536), u32(72), f64, u32(channels), u32(0x7f000000), u32(bits), u32(flags), u32(frameBytes), u32(1)]
    // Rates from 65536 Hz on lose their high bits in the 16-bit whole hertz, as writers leave them.
    : [u16(channels), u16(bits), u16(0), u16(0), u32((rate % 65536) * 65536),
      ...(version === 1 ? [u32(1), u32(frameBytes / channels), u32(frameBytes), u32(frameBytes / channels)] : [])];
  return atom(format, head, ...fields, ...inside);
}

// A track of `handler` whose chunks of `sizes` (stsz: one sample each unless `samples` says) stand
// at `offsets`.
function track({ handler, timescale, entry, chunkSamples, sizes, offsets, co64 }) {
  const samples = chunkSamples.reduce((a, b) => a + b, 0);
  const stsc = fullAtom('stsc', u32(chunkSamples.length), ...chunkSamples.flatMap((n, k) => [u32(k + 1), u32(n), u32(1)]));
  const stco = co64
    ? fullAtom('co64', u32(offsets.length), ...offsets.map((o) => {
      const b = Buffer.alloc(8);
      b.writeBigUInt64BE(BigInt(o));
      return b;
    }))
    : fullAtom('stco', u32(offsets.length), ...offsets.map(u32));
  const stsz = typeof sizes === 'number'
    ? fullAtom('stsz', u32(sizes), u32(samples))
    : fullAtom('stsz', u32(0), u32(sizes.length), ...sizes.map(u32));
  const stbl = atom('stbl', fullAtom('stsd', u32(1), entry), fullAtom('stts', u32(1), u32(samples), u32(1)), stsc, stsz, stco);
  return atom('trak', atom('mdia',
    fullAtom('mdhd', u32(0), u32(0), u32(timescale), u32(samples), u32(0)),
    fullAtom('hdlr', u32(0), handler, Buffer.alloc(12), Buffer.from([0])),
    atom('minf', stbl)));
}

// A MOV (or, with `brand` 'isom', an MP4) file of `s` (from plainSamples) in one sound track of
// `format`: `version` of its description, `flags` of an lpcm one, `enda` (the byte order atom in
// `wave`: 1 little-endian, 0 big), `pcmC` (an ISO one's byte order and bits), `chunks` (frames per
// chunk), `srat` (an ISO box of the rate), `timescale` of the track, `video` (a video track
// first, its chunks between the sound's), `moovFirst`, `co64`,
// `stsz` ('frame': a fixed size of a frame, 'one': QuickTime's fixed 1, 'each': a size per frame,
// or a number of frames per sample), `largeMdat` (a 64-bit size), `cut` bytes dropped from the end.
export function movFile(s, { format, version = 0, flags = 0, enda, pcmC, srat = false, brand = 'qt  ', rate = 48000, timescale = rate,
  chunks, video = false, moovFirst = false, co64 = false, stsz = 'frame', largeMdat = false, cut = 0 } = {}) {
  const channels = s.samples.length;
  const frameBytes = channels * s.bits / 8;
  const frames = s.samples[0].length;
  const chunkFrames = chunks ?? [frames];
  const audio = interleaved(s);
  const inside = [];
  if (enda !== undefined) inside.push(atom('wave', atom('frma', format), atom('enda', u16(enda)), Buffer.alloc(8)));
  if (pcmC) inside.push(fullAtom('pcmC', Buffer.from([pcmC.little ? 1 : 0, s.bits])));
  if (srat) inside.push(fullAtom('srat', u32(rate)));
  const entry = soundDescription({ format, version, channels, bits: s.bits, rate, frameBytes, flags, inside });
  const perSample = typeof stsz === 'number' ? stsz : 1;
  const videoChunk = (k) => Buffer.alloc(3000, 0x41 + (k % 26));
  const payload = [];
  const audioAt = [];
  const videoAt = [];
  let at = 0;
  chunkFrames.forEach((n, k) => {
    const first = chunkFrames.slice(0, k).reduce((a, b) => a + b, 0);
    if (video) {
      videoAt.push(at);
      payload.push(videoChunk(k));
      at += 3000;
    }
    audioAt.push(at);
    payload.push(audio.subarray(first * frameBytes, (first + n) * frameBytes));
    at += n * frameBytes;
  });
  const mdatBody = Buffer.concat(payload);
  const mdatHead = largeMdat ? Buffer.concat([u32(1), Buffer.from('mdat'), Buffer.alloc(8)]) : atom('mdat').subarray(0, 8);
  if (largeMdat) mdatHead.writeBigUInt64BE(BigInt(16 + mdatBody.length), 8);
  else mdatHead.writeUInt32BE(8 + mdatBody.length, 0);
  const ftyp = atom('ftyp', brand, u32(0), brand);
  const moovWith = (base) => atom('moov',
    ...(video ? [track({ handler: 'vide', timescale: 25, entry: atom('mp4v', Buffer.alloc(78)), chunkSamples: videoAt.map(() => 1),
      sizes: videoAt.map(() => 3000), offsets: videoAt.map((o) => base + o), co64 })] : []),
    track({
      handler: 'soun', timescale, entry, co64, offsets: audioAt.map((o) => base + o),
      chunkSamples: chunkFrames.map((n) => n / perSample),
      sizes: stsz === 'frame' ? frameBytes : stsz === 'one' ? 1 : stsz === 'each' ? Array(frames).fill(frameBytes) : frameBytes * perSample,
    }));
  const moovBytes = moovWith(0).length;
  const base = ftyp.length + (moovFirst ? moovBytes : 0) + mdatHead.length;
  const moov = moovWith(base);
  const file = Buffer.concat(moovFirst ? [ftyp, moov, mdatHead, mdatBody] : [ftyp, mdatHead, mdatBody, moov]);
  return file.subarray(0, file.length - cut);
}
