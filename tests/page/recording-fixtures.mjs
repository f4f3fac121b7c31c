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

// The page's window onto a file's headers (HEADER_WINDOW_BYTES).
export const HEADER_WINDOW = 1 << 16;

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
