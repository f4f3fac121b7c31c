// Recordings as the page opens them: the file read in slices, its container told from its headers,
// the plain-sample recordings of more than two channels read by the page itself, and the rest
// handed to the web view's decoder where it decodes them right.

// ---- Reading a file in slices ----

// Bytes of a file read at a time, so that the page keeps painting while a long recording is read
// and never holds a file's bytes twice.
const FILE_SLICE_BYTES = 1 << 22;

// The slice's bytes are freed at once: beside buffers this large the engine collects its garbage
// late, and the slices would pile up beside the file's bytes or samples.
async function withSlice(f, start, length, use) {
  const bytes = await f.slice(start, start + length).arrayBuffer();
  try {
    return use(bytes);
  } finally {
    bytes.transfer(0);
  }
}

// The whole file's bytes, read slice by slice.
async function fileBytes(f) {
  const out = new Uint8Array(f.size);
  for (let at = 0; at < f.size; at += FILE_SLICE_BYTES) {
    await withSlice(f, at, FILE_SLICE_BYTES, (bytes) => out.set(new Uint8Array(bytes), at));
  }
  return out.buffer;
}

// Decodes the whole file at the context's own rate; the context is closed whatever the outcome.
async function decodeFile(f) {
  const AC = window.AudioContext || window.webkitAudioContext;
  const ctx = new AC();
  try {
    return await ctx.decodeAudioData(await fileBytes(f));
  } finally {
    ctx.close().catch(() => {});
  }
}

// Bytes read at a time while a file's headers are walked: a walk over many small chunks or atoms
// takes one read per window, not one per header. The first window is small, as most files say
// what they are in their first bytes and a larger read costs the engine more time at first; each
// further window is twice the one before, up to HEADER_WINDOW_BYTES.
const HEADER_FIRST_BYTES = 1 << 12;
const HEADER_WINDOW_BYTES = 1 << 16;

// A reader of a file's headers: `at(pos, length)` gives the bytes as a DataView, fewer where the
// file ends first, from a window of the file that moves on as the walk does.
function headerReader(f) {
  let start = 0;
  let bytes = new DataView(new ArrayBuffer(0));
  let windowBytes = HEADER_FIRST_BYTES / 2;
  return async function at(pos, length) {
    const end = Math.min(pos + length, f.size);
    if (pos < start || end > start + bytes.byteLength) {
      windowBytes = Math.min(2 * windowBytes, HEADER_WINDOW_BYTES);
      bytes = new DataView(await f.slice(pos, pos + Math.max(length, windowBytes)).arrayBuffer());
      start = pos;
    }
    return new DataView(bytes.buffer, pos - start, Math.max(0, end - pos));
  };
}

const fourCC = (v, o) => String.fromCharCode(v.getUint8(o), v.getUint8(o + 1), v.getUint8(o + 2), v.getUint8(o + 3));
const hasBytes = (v, o, bytes) => v.byteLength >= o + bytes.length && bytes.every((b, i) => v.getUint8(o + i) === b);
const asciiCodes = (text) => Array.from(text, (c) => c.charCodeAt(0));

// ---- Recordings that the page reads itself ----

// The web view's decoder mishandles many recordings of more than two channels (lengths, channels,
// it hangs, or its process ends), so the page reads those whose samples are plain integers or
// floats itself, at the file's own rate: WAV, Wave64, AIFF and AIFC, and the sound tracks of MOV
// and MP4 files. It reads AIFF, AIFC and Wave64 of one or two channels too, on which the decoder
// hangs now and then (and which it refuses in AIFC's `twos`), and the MOV samples whose byte order
// the decoder does not heed.
const DECODER_MAX_CHANNELS = 2;
// As many channels as every engine's audio buffers carry.
const OWN_MAX_CHANNELS = 32;
// The sample rates that every engine's audio buffers take.
const OWN_MIN_RATE = 3000;
const OWN_MAX_RATE = 384000;

// Each sample format's conversion of the sample at byte offset o to a float.
const SAMPLE_FORMATS = {
  uint8: (v, o) => (v.getUint8(o) - 128) / 128,
  int8: (v, o) => v.getInt8(o) / 128,
  int16le: (v, o) => v.getInt16(o, true) / 32768,
  int16be: (v, o) => v.getInt16(o) / 32768,
  int24le: (v, o) => ((v.getInt8(o + 2) << 16) | v.getUint16(o, true)) / 8388608,
  int24be: (v, o) => ((v.getInt8(o) << 16) | v.getUint16(o + 1)) / 8388608,
  int32le: (v, o) => v.getInt32(o, true) / 2147483648,
  int32be: (v, o) => v.getInt32(o) / 2147483648,
  float32le: (v, o) => v.getFloat32(o, true),
  float32be: (v, o) => v.getFloat32(o),
  float64le: (v, o) => v.getFloat64(o, true),
  float64be: (v, o) => v.getFloat64(o),
};

// The conversion and width of samples of `kind` ('int', 'uint' or 'float') and `bits`, in
// little-endian byte order or not; null for samples that the page does not read.
function sampleFormat(kind, bits, little) {
  const sample = SAMPLE_FORMATS[bits === 8 ? kind + bits : kind + bits + (little ? 'le' : 'be')];
  return sample ? { sample, width: bits / 8, little: bits > 8 && little } : null;
}

// A recording that the page reads itself: `channels` channels at `rate` Hz, its frames in the
// file's byte runs `runs` ({start, frames}, in the order they are heard), each frame `frameBytes`
// long with its samples side by side, each converted by `sample` from `width` bytes. The runs
// (`byteRuns`: {start, bytes}) are cut to the whole frames the file holds, and neighbours are
// joined. Null when the format is not one that the page reads.
function ownLayout(f, { channels, rate, format, frameBytes = channels * format?.width }, byteRuns) {
  const readable = format && channels <= OWN_MAX_CHANNELS && rate >= OWN_MIN_RATE && rate <= OWN_MAX_RATE &&
    frameBytes === channels * format.width;
  if (!readable) return null;
  const runs = [];
  let frames = 0;
  for (const { start, bytes } of byteRuns) {
    const n = Math.floor(Math.max(0, Math.min(bytes, f.size - start)) / frameBytes);
    if (n <= 0) continue;
    const last = runs[runs.length - 1];
    if (last && last.start + last.frames * frameBytes === start) last.frames += n;
    else runs.push({ start, frames: n });
    frames += n;
  }
  return { channels, rate, ...format, frameBytes, frames, runs };
}

// Bytes between two runs that one read takes in passing rather than reading each run on its own.
const RUN_GAP_BYTES = 1 << 18;

// The reads that bring a layout's runs in, each of at most FILE_SLICE_BYTES: {start, end, parts},
// its parts ({start, frames}) in order. Neighbouring runs share a read when little lies between them.
function* sliceReads(w) {
  const framesPerSlice = Math.max(1, Math.floor(FILE_SLICE_BYTES / w.frameBytes));
  let read = null;
  for (const run of w.runs) {
    for (let at = 0; at < run.frames; at += framesPerSlice) {
      const part = { start: run.start + at * w.frameBytes, frames: Math.min(framesPerSlice, run.frames - at) };
      const end = part.start + part.frames * w.frameBytes;
      if (read && part.start >= read.end && part.start - read.end <= RUN_GAP_BYTES && end - read.start <= FILE_SLICE_BYTES) {
        read.parts.push(part);
        read.end = end;
      } else {
        if (read) yield read;
        read = { start: part.start, end, parts: [part] };
      }
    }
  }
  if (read) yield read;
}

// The samples of a file laid out as `w` describes, into an audio buffer, one slice of the file at a time.
async function readOwn(f, w) {
  const buf = new AudioBuffer({ numberOfChannels: w.channels, length: w.frames, sampleRate: w.rate });
  const chans = channelsOf(buf);
  let at = 0;
  for (const read of sliceReads(w)) {
    await withSlice(f, read.start, read.end - read.start, (bytes) => {
      const v = new DataView(bytes);
      for (const part of read.parts) {
        deinterleave(v, part.start - read.start, part.frames, w, chans, at);
        at += part.frames;
      }
    });
  }
  return buf;
}

// The `n` frames at byte `from` of `v` into `chans` from frame `at` on.
function deinterleave(v, from, n, w, chans, at) {
  const { sample, width, frameBytes } = w;
  chans.forEach((x, c) => {
    for (let i = 0, o = from + c * width; i < n; i++, o += frameBytes) x[at + i] = sample(v, o);
  });
}

// ---- WAV and Wave64 ----

const WAV_PCM = 1;
const WAV_FLOAT = 3;
const WAV_EXTENSIBLE = 0xfffe;
// The extensible header's sub-format GUID after its first four bytes, which hold the format code.
const WAV_GUID_TAIL = [0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];
const WAV_FMT_BYTES = 16;
const WAV_FMT_EXTENSIBLE_BYTES = 40;
// The containers whose WAV files the decoder reads; the page reads the RIFF ones.
const WAV_RIFF = 'RIFF';
const WAV_CONTAINERS = [WAV_RIFF, 'RF64'];
// Wave64 names its chunks by GUIDs: the RIFF-like ones end in W64_RIFF_TAIL, the WAVE-like ones
// in W64_WAVE_TAIL, after their four-character codes.
const W64_RIFF_TAIL = [0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00];
const W64_WAVE_TAIL = [0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a];
const W64_RIFF = [...asciiCodes('riff'), ...W64_RIFF_TAIL];
const W64_WAVE = [...asciiCodes('wave'), ...W64_WAVE_TAIL];
const W64_FMT = [...asciiCodes('fmt '), ...W64_WAVE_TAIL];
const W64_DATA = [...asciiCodes('data'), ...W64_WAVE_TAIL];
const W64_HEAD_BYTES = 40;
const W64_CHUNK_HEAD_BYTES = 24;
const W64_ALIGN = 8;

const isWav = (v) => v.byteLength >= 12 && WAV_CONTAINERS.includes(fourCC(v, 0)) && fourCC(v, 8) === 'WAVE';
const isW64 = (v) => hasBytes(v, 0, W64_RIFF) && hasBytes(v, 24, W64_WAVE);

// A WAV file's format, channels and, when the page reads it, its layout. The chunks are walked to
// the data chunk whatever their number; the walk ends there when the format came before it, as the
// size of a recording's data chunk may be wrong.
async function wavRecording(f, at, base) {
  const container = fourCC(await at(base, 4), 0);
  let fmt = null;
  let data = null;
  for (let pos = base + 12; pos + 8 <= f.size && !(fmt && data);) {
    const head = await at(pos, 8);
    const size = head.getUint32(4, true);
    const id = fourCC(head, 0);
    if (id === 'fmt ' && !fmt) fmt = await at(pos + 8, Math.min(size, WAV_FMT_EXTENSIBLE_BYTES));
    else if (id === 'data' && !data) data = { start: pos + 8, bytes: await dataBytes(f, at, pos + 8, size), afterFmt: fmt !== null };
    // A chunk of odd size is followed by one byte of padding.
    pos += 8 + size + (size & 1);
  }
  return waveRecording(f, 'wav', fmt, container === WAV_RIFF ? data : null, DECODER_MAX_CHANNELS);
}

// The bytes of a data chunk at `start` that the file holds. A recording cut short has its audio
// up to the end of the file; so has one never finished, whose size stayed 0, unless chunks follow
// (then the chunk is empty).
async function dataBytes(f, at, start, size) {
  const held = f.size - start;
  if (size !== 0) return Math.min(size, held);
  return (await chunksToTheEnd(f, at, start)) ? 0 : held;
}

// Whether the bytes from `pos` to the end of the file are one or more whole chunks, each named
// by four printable characters.
async function chunksToTheEnd(f, at, pos) {
  let chunks = 0;
  for (; pos + 8 <= f.size; chunks++) {
    const head = await at(pos, 8);
    if (!asciiCodes(fourCC(head, 0)).every((c) => c >= 0x20 && c <= 0x7e)) return false;
    const size = head.getUint32(4, true);
    pos += 8 + size + (size & 1);
  }
  // The last chunk's padding byte may be missing.
  return chunks > 0 && (pos === f.size || pos === f.size + 1);
}

// A Wave64 file's format, channels and, when the page reads it, its layout.
async function w64Recording(f, at, base) {
  let fmt = null;
  let data = null;
  for (let pos = base + W64_HEAD_BYTES; pos + W64_CHUNK_HEAD_BYTES <= f.size && !(fmt && data);) {
    const head = await at(pos, W64_CHUNK_HEAD_BYTES);
    // The size counts the chunk's header.
    const size = Number(head.getBigUint64(16, true));
    if (size < W64_CHUNK_HEAD_BYTES) break;
    const body = pos + W64_CHUNK_HEAD_BYTES;
    if (hasBytes(head, 0, W64_FMT) && !fmt) fmt = await at(body, Math.min(size - W64_CHUNK_HEAD_BYTES, WAV_FMT_EXTENSIBLE_BYTES));
    else if (hasBytes(head, 0, W64_DATA) && !data) data = { start: body, bytes: size - W64_CHUNK_HEAD_BYTES, afterFmt: fmt !== null };
    pos += Math.ceil(size / W64_ALIGN) * W64_ALIGN;
  }
  return waveRecording(f, 'w64', fmt, data, 0);
}

// What a `fmt ` chunk's body `fmt` tells, with the layout of the data chunk `data` where the page
// reads the recording: only behind its format, and only for more than `decoderChannels` channels.
function waveRecording(f, container, fmt, data, decoderChannels) {
  if (!fmt || fmt.byteLength < WAV_FMT_BYTES) return null;
  const found = { container, codec: 'pcm', channels: fmt.getUint16(2, true) };
  if (found.channels <= decoderChannels || !data?.afterFmt) return found;
  const format = waveFormat(fmt);
  return { ...found, layout: format && ownLayout(f, format, [data]) };
}

// The channels, rate and sample format of a `fmt ` chunk's body, or null for a compressed format.
function waveFormat(v) {
  let code = v.getUint16(0, true);
  const bits = v.getUint16(14, true);
  if (code === WAV_EXTENSIBLE) {
    if (v.byteLength < WAV_FMT_EXTENSIBLE_BYTES || !hasBytes(v, 28, WAV_GUID_TAIL)) return null;
    code = v.getUint32(24, true);
  }
  const kind = code === WAV_FLOAT ? 'float' : code === WAV_PCM ? (bits === 8 ? 'uint' : 'int') : null;
  return kind && {
    channels: v.getUint16(2, true), rate: v.getUint32(4, true),
    frameBytes: v.getUint16(12, true), format: sampleFormat(kind, bits, true),
  };
}

// ---- AIFF and AIFC ----

const isAiff = (v) => v.byteLength >= 12 && fourCC(v, 0) === 'FORM' && ['AIFF', 'AIFC'].includes(fourCC(v, 8));
// A COMM chunk's fields up to the AIFC compression type.
const AIFF_COMM_BYTES = 22;
const AIFF_COMM_PLAIN_BYTES = 18;
// The sample formats of AIFC's compression types of plain samples by the COMM chunk's bits;
// samples narrower than their bytes stand in the high bits.
const wholeBytes = (bits) => Math.ceil(bits / 8) * 8;
const AIFF_FORMATS = {
  NONE: (bits) => sampleFormat('int', wholeBytes(bits), false),
  twos: (bits) => sampleFormat('int', wholeBytes(bits), false),
  sowt: (bits) => sampleFormat('int', wholeBytes(bits), true),
  'raw ': () => sampleFormat('uint', 8),
  in24: () => sampleFormat('int', 24, false),
  in32: () => sampleFormat('int', 32, false),
  fl32: () => sampleFormat('float', 32, false),
  FL32: () => sampleFormat('float', 32, false),
  fl64: () => sampleFormat('float', 64, false),
  FL64: () => sampleFormat('float', 64, false),
};

// An AIFF or AIFC file's compression, channels and, when the page reads it, its layout; its COMM
// and SSND chunks may come in either order.
async function aiffRecording(f, at, base) {
  const aifc = fourCC(await at(base + 8, 4), 0) === 'AIFC';
  let comm = null;
  let ssnd = null;
  for (let pos = base + 12; pos + 8 <= f.size && !(comm && ssnd);) {
    const head = await at(pos, 8);
    const size = head.getUint32(4);
    const id = fourCC(head, 0);
    if (id === 'COMM' && !comm) comm = await at(pos + 8, Math.min(size, AIFF_COMM_BYTES));
    else if (id === 'SSND' && !ssnd) ssnd = { start: pos + 16 + (await at(pos + 8, 4)).getUint32(0), end: pos + 8 + size };
    pos += 8 + size + (size & 1);
  }
  if (!comm || comm.byteLength < AIFF_COMM_PLAIN_BYTES) return null;
  const codec = aifc && comm.byteLength >= AIFF_COMM_BYTES ? fourCC(comm, 18) : 'NONE';
  const found = { container: 'aiff', codec, channels: comm.getUint16(0) };
  if (!ssnd) return found;
  const format = AIFF_FORMATS[codec]?.(comm.getUint16(6));
  const frames = comm.getUint32(2);
  const layout = ownLayout(f, { channels: found.channels, rate: extendedFloat(comm, 8), format },
    [{ start: ssnd.start, bytes: Math.min(ssnd.end - ssnd.start, frames * found.channels * (format?.width ?? 0)) }]);
  return { ...found, layout };
}

// The 80-bit extended float at byte o: sign and 15-bit exponent, then a 64-bit mantissa whose
// integer bit is written out.
function extendedFloat(v, o) {
  const exponent = v.getUint16(o) & 0x7fff;
  const mantissa = v.getUint32(o + 2) * 2 ** 32 + v.getUint32(o + 6);
  const value = mantissa * 2 ** (exponent - 16383 - 63);
  return v.getUint16(o) & 0x8000 ? -value : value;
}

// ---- MOV and MP4 ----

// The first atom types of MP4 and QuickTime files.
const MP4_FIRST_ATOMS = ['ftyp', 'moov', 'mdat', 'wide', 'free', 'skip', 'pnot'];
const isMp4 = (v) => v.byteLength >= 8 && MP4_FIRST_ATOMS.includes(fourCC(v, 4));
const QUICKTIME_BRAND = 'qt  ';
// Bytes of the sample tables read at most: far more than the tables of a day of sound.
const MP4_TABLE_MAX_BYTES = 1 << 26;
// Bytes of a sound sample description read at most.
const MP4_ENTRY_MAX_BYTES = 1 << 12;

// The atoms between `start` and `end`: {type, body, end}; an atom's end may lie past `end` in a
// file cut short.
async function* atoms(at, start, end) {
  for (let pos = start; pos + 8 <= end;) {
    const head = await at(pos, 16);
    if (head.byteLength < 8) return;
    let size = head.getUint32(0);
    let body = pos + 8;
    if (size === 1) {
      if (head.byteLength < 16) return;
      size = Number(head.getBigUint64(8));
      body += 8;
    } else if (size === 0) {
      size = end - pos;
    }
    if (size < body - pos) return;
    yield { type: fourCC(head, 4), body, end: pos + size };
    pos += size;
  }
}

// The first atom of `type` inside `parent`, or null.
async function childAtom(at, parent, type) {
  for await (const a of atoms(at, parent.body, parent.end)) if (a.type === type) return a;
  return null;
}

// The atom at the end of `path` below `parent`, or null.
async function atomAt(at, parent, path) {
  let a = parent;
  for (const type of path) if (!(a = await childAtom(at, a, type))) return null;
  return a;
}

// A MOV or MP4 file's sound format, channels and, when the page reads its samples, their layout:
// the first sound track counts, with its first sample description.
async function mp4Recording(f, at, base) {
  let brand = '';
  let moov = null;
  for await (const a of atoms(at, base, f.size)) {
    if (a.type === 'ftyp') brand = fourCC(await at(a.body, 4), 0);
    if (a.type === 'moov') {
      moov = a;
      break;
    }
  }
  const track = moov && await soundTrack(at, moov);
  const stsd = track && await childAtom(at, track.stbl, 'stsd');
  if (!stsd) return null;
  const entry = { body: stsd.body + 8, end: stsd.end };
  const first = (await atoms(at, entry.body, entry.end).next()).value;
  if (!first) return null;
  const sound = await soundEntry(at, first, brand === QUICKTIME_BRAND, track.timescale);
  const found = { container: 'mp4', codec: sound.codec, channels: sound.channels };
  const swappedByDecoder = DECODER_SWAPS.includes(sound.codec) && sound.format?.little;
  if (!sound.format || (found.channels <= DECODER_MAX_CHANNELS && !swappedByDecoder)) return found;
  const frameBytes = sound.frameBytes ?? sound.channels * sound.format.width;
  const runs = await chunkRuns(at, track.stbl, frameBytes);
  return { ...found, layout: runs && ownLayout(f, { ...sound, frameBytes }, runs) };
}

// The sample tables and time scale of the first track whose handler is sound.
async function soundTrack(at, moov) {
  for await (const trak of atoms(at, moov.body, moov.end)) {
    if (trak.type !== 'trak') continue;
    const mdia = await childAtom(at, trak, 'mdia');
    const hdlr = mdia && await childAtom(at, mdia, 'hdlr');
    if (!hdlr || fourCC(await at(hdlr.body + 8, 4), 0) !== 'soun') continue;
    const mdhd = await childAtom(at, mdia, 'mdhd');
    const stbl = await atomAt(at, mdia, ['minf', 'stbl']);
    if (!mdhd || !stbl) return null;
    // The time scale follows the version, flags and two times of 4 or of 8 bytes.
    const head = await at(mdhd.body, 24);
    return { stbl, timescale: head.getUint32(head.getUint8(0) === 1 ? 20 : 12) };
  }
  return null;
}

// The QuickTime and ISO sound formats of plain samples: their sample format by bits and byte order
// (the `enda` atom's or the pcmC box's; QuickTime's are big-endian unless it says otherwise).
const MP4_PCM = {
  NONE: (bits, little) => sampleFormat('int', bits, little),
  twos: (bits, little) => sampleFormat('int', bits, little),
  sowt: (bits) => sampleFormat('int', bits, true),
  'raw ': () => sampleFormat('uint', 8),
  in24: (bits, little) => sampleFormat('int', 24, little),
  in32: (bits, little) => sampleFormat('int', 32, little),
  fl32: (bits, little) => sampleFormat('float', 32, little),
  fl64: (bits, little) => sampleFormat('float', 64, little),
  ipcm: (bits, little) => sampleFormat('int', bits, little),
  fpcm: (bits, little) => sampleFormat('float', bits, little),
};
// QuickTime's description of plain samples of any kind, its flags, and the formats that are read
// with QuickTime's descriptions in any file.
const MP4_LPCM = 'lpcm';
const LPCM_FLOAT = 1;
const LPCM_BIG_ENDIAN = 2;
const LPCM_SIGNED = 4;
const LPCM_ALIGNED_HIGH = 16;
const LPCM_NON_INTERLEAVED = 32;
const QUICKTIME_FORMATS = [MP4_LPCM, 'NONE', 'twos', 'sowt', 'raw ', 'in24', 'in32', 'fl32', 'fl64'];
const QUICKTIME_LITTLE_ENDIAN = 1;
// The formats whose little-endian samples the decoder reads as big-endian ones.
const DECODER_SWAPS = ['in32', 'fl32', 'fl64'];
const PCMC_LITTLE_ENDIAN = 1;

// A sound sample description: {codec, channels, rate}, and for plain samples that the page reads
// the sample `format` and `frameBytes`. QuickTime's descriptions of version 1 and 2 carry more
// fields before their atoms than ISO's.
async function soundEntry(at, entry, quickTime, timescale) {
  const codec = entry.type;
  const v = await at(entry.body, Math.min(entry.end - entry.body, MP4_ENTRY_MAX_BYTES));
  if (v.byteLength < 28) return { codec };
  const version = quickTime || QUICKTIME_FORMATS.includes(codec) ? v.getUint16(8) : 0;
  const sound = { codec, channels: v.getUint16(16), rate: v.getUint32(24) / 65536, bits: v.getUint16(18) };
  let atomsFrom = 28;
  if (version === 1 && v.byteLength >= 44) {
    sound.frameBytes = v.getUint32(36);
    atomsFrom = 44;
  } else if (version === 2 && v.byteLength >= 64) {
    Object.assign(sound, {
      rate: v.getFloat64(32), channels: v.getUint32(40), bits: v.getUint32(48), flags: v.getUint32(52),
      // Plain samples come in packets of one frame.
      frameBytes: v.getUint32(60) === 1 ? v.getUint32(56) : 0,
    });
    atomsFrom = 64;
  }
  const inner = { body: entry.body + atomsFrom, end: entry.end };
  const wave = await childAtom(at, inner, 'wave');
  const extension = async (type) => (await childAtom(at, inner, type)) ?? (wave && await childAtom(at, wave, type));
  // The 16-bit whole hertz of versions 0 and 1 cannot hold rates from 65536 Hz on: an ISO srat box
  // or the track's time scale holds those.
  const srat = await extension('srat');
  if (srat) sound.rate = (await at(srat.body + 4, 4)).getUint32(0);
  else if (version !== 2 && (sound.rate < OWN_MIN_RATE || timescale > 0xffff)) sound.rate = timescale;
  if (codec === 'mp4a') return { ...sound, ...await aacOf(at, await extension('esds'), sound.channels) };
  if (codec === 'alac') return { ...sound, channels: await alacChannels(at, await extension('alac'), sound.channels) };
  sound.format = await pcmFormatOf(at, sound, extension);
  return sound;
}

// The sample format of a plain-sample description, or null.
async function pcmFormatOf(at, sound, extension) {
  if (sound.codec === MP4_LPCM) {
    const width = sound.frameBytes / sound.channels;
    const { flags, bits } = sound;
    if (flags & LPCM_NON_INTERLEAVED || (bits !== width * 8 && !(flags & LPCM_ALIGNED_HIGH))) return null;
    const kind = flags & LPCM_FLOAT ? 'float' : flags & LPCM_SIGNED ? 'int' : 'uint';
    return sampleFormat(kind, width * 8, !(flags & LPCM_BIG_ENDIAN));
  }
  const of = MP4_PCM[sound.codec];
  if (!of) return null;
  const pcmC = await extension('pcmC');
  if (pcmC) {
    const v = await at(pcmC.body, 6);
    return v.byteLength === 6 ? of(v.getUint8(5), (v.getUint8(4) & PCMC_LITTLE_ENDIAN) !== 0) : null;
  }
  const enda = await extension('enda');
  const little = enda ? (await at(enda.body, 2)).getUint16(0) === QUICKTIME_LITTLE_ENDIAN : false;
  return of(sound.bits, little);
}

// The byte runs of a sound track's chunks ({start, bytes}, in the order they are heard), from its
// sample tables; null where the tables cannot be read. A QuickTime sound sample of plain samples
// is one frame whatever size its table gives; an ISO one holds whole frames.
async function chunkRuns(at, stbl, frameBytes) {
  const table = async (type) => {
    const a = await childAtom(at, stbl, type);
    return a && a.end - a.body <= MP4_TABLE_MAX_BYTES ? at(a.body, a.end - a.body) : null;
  };
  const stsc = await table('stsc');
  const stsz = await table('stsz');
  const co64 = await table('co64');
  const stco = co64 ?? await table('stco');
  if (!stsc || !stsz || !stco || stsc.byteLength < 8 || stsz.byteLength < 12 || stco.byteLength < 8) return null;
  const offsetBytes = co64 ? 8 : 4;
  const chunks = Math.min(stco.getUint32(4), Math.floor((stco.byteLength - 8) / offsetBytes));
  const offset = (k) => (co64 ? Number(stco.getBigUint64(8 + 8 * k)) : stco.getUint32(8 + 4 * k));
  const fixed = stsz.getUint32(4);
  const sizes = Math.min(stsz.getUint32(8), Math.floor((stsz.byteLength - 12) / 4));
  const entries = Math.min(stsc.getUint32(4), Math.floor((stsc.byteLength - 8) / 12));
  const runs = [];
  let sample = 0;
  for (let e = 0; e < entries; e++) {
    const first = stsc.getUint32(8 + 12 * e) - 1;
    const next = e + 1 < entries ? stsc.getUint32(8 + 12 * (e + 1)) - 1 : chunks;
    const samples = stsc.getUint32(12 + 12 * e);
    for (let k = first; k < Math.min(next, chunks); k++) {
      let bytes = 0;
      if (fixed) {
        bytes = samples * (fixed % frameBytes === 0 ? fixed : frameBytes);
      } else {
        for (let s = sample; s < Math.min(sample + samples, sizes); s++) bytes += stsz.getUint32(12 + 4 * s);
      }
      sample += samples;
      runs.push({ start: offset(k), bytes });
    }
  }
  return runs;
}

// ---- AAC's and ALAC's own descriptions of their channels ----

const ESDS_ES = 3;
const ESDS_DECODER_CONFIG = 4;
const ESDS_SPECIFIC = 5;
// The object types of the decoder configuration that are AAC.
const ESDS_AAC = [0x40, 0x66, 0x67, 0x68];
// The channels of each channel configuration of an AudioSpecificConfig; 0 leaves them to a
// program config element.
const AAC_CONFIG_CHANNELS = [0, 1, 2, 3, 4, 5, 6, 8, 0, 0, 0, 7, 8, 24, 8, 0];
const AAC_LC = 2;
const AAC_ESCAPE_TYPE = 31;
const AAC_ESCAPE_RATE = 15;
// The object types whose AudioSpecificConfig goes on with the general-audio fields, and the two
// that first name the rate and the type of the core they extend.
const AAC_GA_TYPES = [1, 2, 3, 4, 6, 7, 17, 19, 20, 21, 22, 23];
const AAC_EXTENSION_TYPES = [5, 29];

// The codec name of an AAC stream of object `type` and channel configuration `config`: 'aac' for
// AAC-LC whose configuration names its channels, 'aac-pce' for AAC-LC whose program config element
// does, 'aac-' and the type for the others.
const aacCodec = ({ type, config }) => (type !== AAC_LC ? 'aac-' + type : config ? 'aac' : 'aac-pce');

// {codec, channels} of an esds atom's stream: its AudioSpecificConfig's where it names them, else
// `channels`, the sample description's.
async function aacOf(at, esds, channels) {
  const unknown = { codec: 'mp4a', channels };
  if (!esds) return unknown;
  const v = await at(esds.body + 4, Math.min(esds.end - esds.body - 4, MP4_ENTRY_MAX_BYTES));
  let o = 0;
  // A descriptor: its tag, then its size in 7-bit groups.
  const descriptor = () => {
    if (o >= v.byteLength) return -1;
    const tag = v.getUint8(o++);
    for (let i = 0; i < 4 && o < v.byteLength && v.getUint8(o++) & 0x80; i++);
    return tag;
  };
  if (descriptor() !== ESDS_ES || o + 3 > v.byteLength) return unknown;
  const flags = v.getUint8(o + 2);
  o += 3 + (flags & 0x80 ? 2 : 0) + (flags & 0x20 ? 2 : 0);
  if (flags & 0x40) o += 1 + (o < v.byteLength ? v.getUint8(o) : 0);
  if (descriptor() !== ESDS_DECODER_CONFIG || o + 13 > v.byteLength) return unknown;
  const objectType = v.getUint8(o);
  if (!ESDS_AAC.includes(objectType)) return { codec: 'mp4a-' + objectType, channels };
  o += 13;
  if (descriptor() !== ESDS_SPECIFIC) return unknown;
  const config = aacConfig(new Uint8Array(v.buffer, v.byteOffset + o, Math.max(0, v.byteLength - o)));
  return { codec: aacCodec(config), channels: config.channels || channels };
}

// An AudioSpecificConfig's object type, channel configuration and channels: the configuration's,
// or where that is 0 its program config element's, after the general-audio fields (0 where it
// does not tell them).
function aacConfig(bytes) {
  const take = bitReader(bytes);
  const objectType = () => {
    const t = take(5);
    return t === AAC_ESCAPE_TYPE ? 32 + take(6) : t;
  };
  const rateIndex = () => take(4) === AAC_ESCAPE_RATE && take(24);
  const type = objectType();
  rateIndex();
  const config = take(4);
  if (config) return { type, config, channels: AAC_CONFIG_CHANNELS[config] };
  let core = type;
  if (AAC_EXTENSION_TYPES.includes(type)) {
    rateIndex();
    core = objectType();
  }
  if (!AAC_GA_TYPES.includes(core)) return { type, config, channels: 0 };
  // The frame length flag, the core coder's delay where it has one, the extension flag.
  take(1);
  if (take(1)) take(14);
  take(1);
  return { type, config, channels: pceChannels(take) };
}

// The channels of a program config element read by `take`: one or two for each front, side and
// back element, one for each low-frequency one.
function pceChannels(take) {
  take(4 + 2 + 4); // its tag, object type and rate index
  const elements = take(4) + take(4) + take(4);
  const lfe = take(2);
  take(3 + 4); // the counts of data and coupling elements
  for (const bits of [4, 4, 3]) if (take(1)) take(bits); // the mixdowns
  let channels = lfe;
  for (let i = 0; i < elements; i++) {
    channels += take(1) ? 2 : 1;
    take(4);
  }
  return channels;
}

// The channels of an ALAC stream: its `alac` box's count after the frame length and five one-byte
// fields; `channels`, the sample description's, without one.
const ALAC_CHANNELS_AT = 13;
async function alacChannels(at, alac, channels) {
  const v = alac && await at(alac.body, ALAC_CHANNELS_AT + 1);
  return v?.byteLength === ALAC_CHANNELS_AT + 1 ? v.getUint8(ALAC_CHANNELS_AT) : channels;
}

// A reader of `bytes` bit by bit, highest bit first; bits past the end read as 0.
function bitReader(bytes) {
  let bit = 0;
  return (n) => {
    let x = 0;
    for (let i = 0; i < n; i++, bit++) x = x * 2 + (((bytes[bit >> 3] ?? 0) >> (7 - (bit & 7))) & 1);
    return x;
  };
}

// ---- Containers whose channels the page tells but does not read ----

const isMatroska = (v) => hasBytes(v, 0, [0x1a, 0x45, 0xdf, 0xa3]);
const MKV_SEGMENT = 0x18538067;
const MKV_TRACKS = 0x1654ae6b;
const MKV_CLUSTER = 0x1f43b675;
const MKV_TRACK_ENTRY = 0xae;
const MKV_TRACK_TYPE = 0x83;
const MKV_AUDIO_TRACK = 2;
const MKV_CODEC = 0x86;
const MKV_AUDIO = 0xe1;
const MKV_CHANNELS = 0x9f;
const MKV_BIT_DEPTH = 0x6264;
const MKV_CODEC_PRIVATE = 0x63a2;
const MKV_PCM = 'A_PCM/';
const MKV_OPUS = 'A_OPUS';
// Bytes of the track list read at most.
const MKV_TRACKS_MAX_BYTES = 1 << 20;

// An EBML element at byte o of `v`: {id, body, end}; null where it does not fit. An element of
// unknown size runs to `limit`.
function ebmlElement(v, o, limit) {
  const vint = (p, keepMarker) => {
    if (p >= v.byteLength) return null;
    const first = v.getUint8(p);
    const length = Math.clz32(first) - 23;
    if (length > 8 || p + length > v.byteLength) return null;
    let value = keepMarker ? first : first & (0xff >> length);
    let unknown = value === (0xff >> length);
    for (let i = 1; i < length; i++) {
      value = value * 256 + v.getUint8(p + i);
      unknown &&= v.getUint8(p + i) === 0xff;
    }
    return { value, length, unknown };
  };
  const id = vint(o, true);
  const size = id && vint(o + id.length, false);
  if (!size) return null;
  const body = o + id.length + size.length;
  return { id: id.value, body, end: size.unknown ? limit : body + size.value };
}

// The first audio track of a Matroska or WebM file: its codec and channels, from the track list
// that stands before the first cluster.
async function matroskaRecording(f, at, base) {
  const head = await at(base, 64);
  const ebml = ebmlElement(head, 0, Infinity);
  const segmentAt = ebml && base + ebml.end;
  const segment = segmentAt && ebmlElement(await at(segmentAt, 16), 0, f.size - segmentAt);
  if (!segment || segment.id !== MKV_SEGMENT) return null;
  for (let pos = segmentAt + segment.body; pos < Math.min(segmentAt + segment.end, f.size);) {
    const el = ebmlElement(await at(pos, 16), 0, f.size - pos);
    if (!el || el.id === MKV_CLUSTER) return null;
    if (el.id === MKV_TRACKS) return mkvAudioTrack(await at(pos + el.body, Math.min(el.end - el.body, MKV_TRACKS_MAX_BYTES)));
    pos += el.end;
  }
  return null;
}

// The codec and channels of the first audio track of a track list's body.
function mkvAudioTrack(v) {
  const children = function* (start, end) {
    for (let o = start; o < end;) {
      const el = ebmlElement(v, o, end);
      if (!el || el.end > end) return;
      yield el;
      o = el.end;
    }
  };
  const uint = (el) => {
    let x = 0;
    for (let o = el.body; o < el.end; o++) x = x * 256 + v.getUint8(o);
    return x;
  };
  const body = (el) => new DataView(v.buffer, v.byteOffset + el.body, el.end - el.body);
  for (const entry of children(0, v.byteLength)) {
    if (entry.id !== MKV_TRACK_ENTRY) continue;
    // Matroska's defaults: one channel, and a track of unknown type until it says otherwise.
    const track = { codec: '', channels: 1, type: 0, bits: 0, opusHead: null };
    for (const el of children(entry.body, entry.end)) {
      if (el.id === MKV_TRACK_TYPE) track.type = uint(el);
      if (el.id === MKV_CODEC) track.codec = String.fromCharCode(...new Uint8Array(body(el).buffer, body(el).byteOffset, el.end - el.body)).replace(/\0+$/, '');
      if (el.id === MKV_CODEC_PRIVATE) track.opusHead = body(el);
      if (el.id !== MKV_AUDIO) continue;
      for (const a of children(el.body, el.end)) {
        if (a.id === MKV_CHANNELS) track.channels = uint(a);
        if (a.id === MKV_BIT_DEPTH) track.bits = uint(a);
      }
    }
    if (track.type === MKV_AUDIO_TRACK) return { container: 'matroska', codec: mkvCodec(track), channels: track.channels };
  }
  return null;
}

// The codec name of a Matroska audio track: its codec ID, with the bits of plain samples and the
// channel mapping of Opus.
function mkvCodec({ codec, bits, opusHead }) {
  if (codec.startsWith(MKV_PCM)) return codec + '/' + bits;
  if (codec === MKV_OPUS && opusHead) return opusHead.byteLength > OPUS_FAMILY_AT ? MKV_OPUS + opusFamily(opusHead) : codec;
  return codec;
}

// Opus's channel mapping family, the byte after OpusHead's version, channels, pre-skip, rate and
// gain: nothing for families 0 and 1 (the mappings of up to eight channels that have positions),
// '-family' and its number for the others.
const OPUS_FAMILY_AT = 18;
function opusFamily(head) {
  const family = head.getUint8(OPUS_FAMILY_AT);
  return family <= 1 ? '' : '-family' + family;
}

const isOgg = (v) => v.byteLength >= 4 && fourCC(v, 0) === 'OggS';
const OGG_PAGE_HEAD_BYTES = 27;
const OGG_FIRST_PAGE = 2;
// What each stream's first packet opens with, the last of its bytes that the page looks at, and
// where it names its channels (FLAC's count is a field of the STREAMINFO after its own head).
const OGG_STREAMS = [
  { codec: 'vorbis', opening: [0x01, ...asciiCodes('vorbis')], lastByte: 11, channels: (v) => v.getUint8(11) },
  { codec: 'opus', opening: asciiCodes('OpusHead'), lastByte: OPUS_FAMILY_AT, channels: (v) => v.getUint8(9) },
  { codec: 'flac', opening: [0x7f, ...asciiCodes('FLAC')], lastByte: 29, channels: (v) => flacChannels(v, 17) },
];

// The first stream of an Ogg file that names its channels, from the pages that open its streams.
async function oggRecording(f, at, base) {
  for (let pos = base; ;) {
    const page = await at(pos, OGG_PAGE_HEAD_BYTES + 255);
    if (page.byteLength < OGG_PAGE_HEAD_BYTES || fourCC(page, 0) !== 'OggS' || !(page.getUint8(5) & OGG_FIRST_PAGE)) return null;
    const segments = page.getUint8(26);
    let bodyBytes = 0;
    for (let i = 0; i < segments && OGG_PAGE_HEAD_BYTES + i < page.byteLength; i++) bodyBytes += page.getUint8(OGG_PAGE_HEAD_BYTES + i);
    const body = pos + OGG_PAGE_HEAD_BYTES + segments;
    const packet = await at(body, Math.min(bodyBytes, 64));
    const stream = OGG_STREAMS.find((s) => hasBytes(packet, 0, s.opening));
    if (!stream) {
      pos = body + bodyBytes;
      continue;
    }
    if (packet.byteLength <= stream.lastByte) return null;
    const codec = stream.codec === 'opus' ? 'opus' + opusFamily(packet) : stream.codec;
    return { container: 'ogg', codec, channels: stream.channels(packet) };
  }
}

const isFlac = (v) => v.byteLength >= 4 && fourCC(v, 0) === 'fLaC';
// The channels of a STREAMINFO block's body at byte o: 3 bits after the 20 of the rate.
const flacChannels = (v, o) => ((v.getUint8(o + 12) >> 1) & 7) + 1;

async function flacRecording(f, at, base) {
  const v = await at(base, 4 + 4 + 18);
  return v.byteLength === 26 ? { container: 'flac', codec: 'flac', channels: flacChannels(v, 8) } : null;
}

const isSphere = (v) => v.byteLength >= 8 && String.fromCharCode(...new Uint8Array(v.buffer, v.byteOffset, 8)) === 'NIST_1A\n';
const SPHERE_HEADER_MAX_BYTES = 1 << 16;

// A SPHERE file's sample coding and channels, from its text header.
async function sphereRecording(f, at, base) {
  const v = await at(base, SPHERE_HEADER_MAX_BYTES);
  const text = new TextDecoder('latin1').decode(new Uint8Array(v.buffer, v.byteOffset, v.byteLength));
  const head = text.slice(0, Number(text.slice(8, 16).trim()) || text.length);
  const field = (name) => head.match(new RegExp(`^${name} -\\w+ (\\S+)`, 'm'))?.[1];
  return { container: 'sphere', codec: field('sample_coding') ?? 'pcm', channels: Number(field('channel_count') ?? 1) };
}

// An ADTS frame header: 12 sync bits and layer 0; its channel configuration spans bytes 2 and 3.
const isAdts = (v) => v.byteLength >= 7 && v.getUint8(0) === 0xff && (v.getUint8(1) & 0xf6) === 0xf0;
const ADTS_HEAD_BYTES = 7;
const ADTS_CRC_BYTES = 2;
const AAC_PCE_ELEMENT = 5;

// The codec and channels of an ADTS stream's first frame: its channel configuration's, or where
// that is 0 those of the program config element that opens the frame.
async function adtsRecording(f, at, base) {
  const v = await at(base, 64);
  // The profile is the object type less one.
  const type = (v.getUint8(2) >> 6) + 1;
  const config = ((v.getUint8(2) & 1) << 2) | (v.getUint8(3) >> 6);
  let channels = AAC_CONFIG_CHANNELS[config];
  if (!config) {
    const body = ADTS_HEAD_BYTES + (v.getUint8(1) & 1 ? 0 : ADTS_CRC_BYTES);
    const take = bitReader(new Uint8Array(v.buffer, v.byteOffset + body, v.byteLength - body));
    channels = take(3) === AAC_PCE_ELEMENT ? pceChannels(take) : 0;
  }
  return channels ? { container: 'adts', codec: aacCodec({ type, config }), channels } : null;
}

// ---- Telling the container ----

// Each container the page tells from its first 64 bytes, with the reader of its headers.
const CONTAINERS = [
  [isWav, wavRecording],
  [isW64, w64Recording],
  [isAiff, aiffRecording],
  [isMp4, mp4Recording],
  [isMatroska, matroskaRecording],
  [isOgg, oggRecording],
  [isFlac, flacRecording],
  [isSphere, sphereRecording],
  [isAdts, adtsRecording],
];

const ID3_HEAD_BYTES = 10;
const ID3_FOOTER = 0x10;

// Where the recording starts behind the ID3v2 tags in front of it: each tag's size is written in
// 7-bit groups, and a footer of its header's size may follow.
async function afterTags(f, at) {
  let pos = 0;
  for (let v; (v = await at(pos, ID3_HEAD_BYTES)).byteLength === ID3_HEAD_BYTES && hasBytes(v, 0, asciiCodes('ID3'));) {
    const size = [6, 7, 8, 9].reduce((s, i) => s * 128 + (v.getUint8(i) & 0x7f), 0);
    pos += ID3_HEAD_BYTES + size + (v.getUint8(5) & ID3_FOOTER ? ID3_HEAD_BYTES : 0);
  }
  return pos;
}

// What a file holds, told from its headers alone: {container, codec, channels} and, where the page
// reads the recording itself, its `layout` (null when the page cannot read it); null for a file
// whose container is not told here or whose headers do not say its channels, cut off within a
// field included.
async function recordingOf(f) {
  const at = headerReader(f);
  const base = await afterTags(f, at);
  const head = await at(base, 64);
  const [, recording] = CONTAINERS.find(([is]) => is(head)) ?? [];
  if (!recording) return null;
  try {
    return await recording(f, at, base);
  } catch (e) {
    if (e instanceof RangeError) return null;
    throw e;
  }
}

// The recordings of more than two channels that the web view's decoder decodes right: by container,
// codec (as the readers above name them) and channel count. Measured in this window's engine
// (WebKitGTK 2.50 with GStreamer 1.22): each decoded to its length with every channel's own tone in
// every try. It takes its channels' places from what the stream says and knows only the places of
// 4.0, 5.0 and 5.1: 3, 7 and 8 channels and channels without places take its process down, give
// several times the length or are refused, AIFF, Wave64 and SPHERE hang it, and MOV's plain
// samples come without places. Every other recording of more than two channels is refused.
const DECODES_RIGHT = [
  // AAC-LC whose channel configuration names 5.0 or 5.1, and ALAC, in MP4, M4A or MOV.
  { container: 'mp4', codecs: ['aac', 'alac'], channels: [5, 6] },
  { container: 'adts', codecs: ['aac'], channels: [5, 6] },
  { container: 'flac', codecs: ['flac'], channels: [4, 5, 6] },
  // Opus of mapping family 0 or 1.
  { container: 'ogg', codecs: ['flac', 'vorbis', 'opus'], channels: [4, 5, 6] },
  {
    container: 'matroska',
    codecs: ['A_VORBIS', 'A_FLAC', 'A_OPUS', 'A_PCM/INT/LIT/16', 'A_PCM/INT/LIT/24', 'A_PCM/FLOAT/IEEE/32'],
    channels: [4, 5, 6],
  },
];

const decodesRight = ({ container, codec, channels }) =>
  DECODES_RIGHT.some((r) => r.container === container && r.codecs.includes(codec) && r.channels.includes(channels));
