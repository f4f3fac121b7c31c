// The page's own reader of WAV files with more than two channels: every sample format it takes,
// sample for sample, up to 32 channels, the chunk walk, files cut short or never finished, the
// files it refuses without reading their samples, and the files it leaves to the decoder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, wavBytes, sine } from './harness.mjs';

const PCM = 1;
const FLOAT = 3;
const ADPCM = 2;
const GUID_TAIL = [0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71];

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

const chunk = (id, body) => {
  const head = Buffer.alloc(8);
  head.write(id, 0, 'latin1');
  head.writeUInt32LE(body.length, 4);
  return Buffer.concat([head, body, Buffer.alloc(body.length & 1)]);
};

// A WAV file of `samples` (one array per channel). `extensible` gives the extensible header with
// `mask` and `valid` bits; `before` are chunks ahead of `fmt `, `between` chunks between `fmt ` and
// `data`; `dataSize` and `riffSize` override the size fields, `container` the file's first four
// bytes, and `cut` drops bytes from the file's end.
function wavFile({ code = PCM, bits, samples, rate = 48000, extensible = false, mask = 0, valid = bits, guid = GUID_TAIL,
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
function intSamples(bits, channels, frames = 600) {
  const top = 2 ** (bits - 1);
  return Array.from({ length: channels }, (_, c) =>
    Array.from({ length: frames }, (_, i) => {
      if (i === 0) return -top;
      if (i === 1) return top - 1;
      if (i === 2) return 0;
      return Math.round(((((i * (c + 3) * 7919) % 2001) - 1000) / 1000) * (top - 1)) | 0;
    }));
}

const floatSamples = (channels, frames = 600) =>
  Array.from({ length: channels }, (_, c) =>
    Array.from({ length: frames }, (_, i) => (i === 0 ? 1.5 : i === 1 ? -2 : Math.sin(i * (c + 1) * 0.01) * 0.9 + 1e-9 * c)));

// What the reader must give: each sample as a 32-bit float.
const asFloats = (samples, scale = 1) => samples.map((x) => x.map((v) => Math.fround(v / scale)));
const pcmFloats = (samples, bits) => asFloats(samples, 2 ** (bits - 1));

let h;
let page;
before(async () => {
  h = await setup();
  page = await h.page();
  // Counts the files handed to the web view's decoder and the bytes read from files.
  await page.evaluate(() => {
    const decode = decodeFile;
    window.decoded = 0;
    window.decodeFile = (f) => {
      window.decoded++;
      return decode(f);
    };
    const slice = Blob.prototype.slice;
    window.bytesRead = 0;
    Blob.prototype.slice = function (start = 0, end = this.size) {
      const part = slice.call(this, start, end);
      window.bytesRead += part.size;
      return part;
    };
  });
});
after(() => h.close());

// Opens `bytes` as the page does; the buffer's rate, channels and samples, or null when the file
// holds no audio or cannot be read, and whether the decoder was asked; `bytesRead` adds how many
// of the file's bytes the page read.
const open = (bytes, { bytesRead = false } = {}) =>
  page.evaluate(async ([b64, withBytesRead]) => {
    const f = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'f.wav');
    window.decoded = 0;
    window.bytesRead = 0;
    const buf = await openRecording(f).catch(() => null);
    const chans = buf && Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c)));
    const read = buf && { rate: buf.sampleRate, chans };
    return withBytesRead ? { read, decoded: window.decoded, bytesRead: window.bytesRead } : { read, decoded: window.decoded };
  }, [bytes.toString('base64'), bytesRead]);

// The frames that the reader must give for `fixture`.
const wanted = ({ code = PCM, bits, samples }) => (code === FLOAT ? asFloats(samples) : pcmFloats(samples, bits));

test('the reader takes every integer and float format of 3 to 8 channels, sample for sample', async (t) => {
  const ints = (bits, channels) => intSamples(bits, channels);
  const odd = chunk('LIST', Buffer.from('abc'));
  const cases = [
    ['8-bit, 3 channels', { bits: 8, samples: ints(8, 3) }],
    ['16-bit, 4 channels at 44.1 kHz', { bits: 16, samples: ints(16, 4), rate: 44100 }],
    ['24-bit, 5 channels', { bits: 24, samples: ints(24, 5) }],
    ['32-bit, 6 channels at 96 kHz', { bits: 32, samples: ints(32, 6), rate: 96000 }],
    ['32-bit float, 7 channels', { code: FLOAT, bits: 32, samples: floatSamples(7) }],
    ['64-bit float, 8 channels', { code: FLOAT, bits: 64, samples: floatSamples(8) }],
    ['extensible 16-bit, 3 channels, mask 0', { bits: 16, samples: ints(16, 3), extensible: true, mask: 0 }],
    ['extensible 24-bit, 5 channels, mask 0x60f', { bits: 24, samples: ints(24, 5), extensible: true, mask: 0x60f }],
    ['extensible float, 8 channels, mask 0x63f', { code: FLOAT, bits: 32, samples: floatSamples(8), extensible: true, mask: 0x63f }],
    ['extensible 64-bit float, 4 channels, every mask bit', { code: FLOAT, bits: 64, samples: floatSamples(4), extensible: true, mask: 0xffffffff }],
    ['extensible 24 valid bits in 32-bit containers', {
      bits: 32, valid: 24, extensible: true, mask: 0x7, samples: ints(24, 3).map((x) => x.map((v) => v * 256)) }],
    ['odd-sized chunks before fmt and before data, padded', { bits: 16, samples: ints(16, 3), before: [odd], between: [chunk('fact', Buffer.alloc(4)), odd] }],
  ];
  await readsSampleForSample(t, cases);
});

async function readsSampleForSample(t, cases) {
  for (const [name, fixture] of cases) {
    await t.test(name, async () => {
      const { read, decoded } = await open(wavFile(fixture));
      assert.equal(decoded, 0, 'read by the page');
      assert.equal(read.rate, fixture.rate ?? 48000, 'the file\'s own rate');
      assert.deepEqual(read.chans, wanted(fixture));
    });
  }
}

test('the reader takes 9 to 32 channels, plain and extensible, in every sample format', async (t) => {
  const frames = 300;
  const cases = [
    ['9 channels, 16-bit', { bits: 16, samples: intSamples(16, 9, frames) }],
    ['9 channels, extensible 8-bit', { bits: 8, samples: intSamples(8, 9, frames), extensible: true }],
    ['10 channels, 24-bit', { bits: 24, samples: intSamples(24, 10, frames) }],
    ['10 channels, extensible 24-bit, as a field recorder writes them', { bits: 24, samples: intSamples(24, 10, frames), extensible: true }],
    ['16 channels, 32-bit float', { code: FLOAT, bits: 32, samples: floatSamples(16, frames) }],
    ['16 channels, extensible 32-bit at 96 kHz', { bits: 32, samples: intSamples(32, 16, frames), extensible: true, rate: 96000 }],
    ['32 channels, 64-bit float at 44.1 kHz', { code: FLOAT, bits: 64, samples: floatSamples(32, frames), rate: 44100 }],
    ['32 channels, extensible 16-bit, every mask bit', { bits: 16, samples: intSamples(16, 32, frames), extensible: true, mask: 0xffffffff }],
  ];
  await readsSampleForSample(t, cases);
});

test('a data chunk that runs past the end of the file or was never sized gives the whole frames the file holds', async (t) => {
  const three = { bits: 16, samples: intSamples(16, 3, 100) };
  const four = { bits: 24, samples: intSamples(24, 4, 100) };
  const cases = [
    ['cut inside a frame', three, { cut: 4 }, 99],
    ['cut at a frame boundary', three, { cut: 6 * 10 }, 90],
    ['size field of a recording never finished', three, { dataSize: 0xffffffff, cut: 3 }, 99],
    ['size field not a multiple of the frame', three, { dataSize: 6 * 50 + 5 }, 50],
    ['data size 0 of a recording that lost its power', four, { dataSize: 0 }, 100],
    ['data and RIFF size 0', four, { dataSize: 0, riffSize: 0 }, 100],
    ['data and RIFF size 0, cut inside a frame', four, { dataSize: 0, riffSize: 0, cut: 5 }, 99],
    ['RIFF size 0 with a finished data chunk', four, { riffSize: 0 }, 100],
  ];
  for (const [name, recording, shape, frames] of cases) {
    await t.test(name, async () => {
      const { read, decoded } = await open(wavFile({ ...recording, ...shape }));
      assert.equal(decoded, 0);
      assert.deepEqual(read.chans, wanted(recording).map((x) => x.slice(0, frames)));
    });
  }
});

test('a multichannel WAV without frames holds no audio and reaches no decoder', async () => {
  for (const bits of [16, 24]) {
    assert.deepEqual(await open(wavFile({ bits, samples: intSamples(bits, 3 + bits / 8, 0) })), { read: null, decoded: 0 });
  }
  assert.deepEqual(await open(wavFile({ bits: 16, samples: intSamples(16, 5, 1), cut: 2 })), { read: null, decoded: 0 });
});

test('a WAV of more than two channels that the page cannot read is refused from its headers, never decoded', async (t) => {
  const three = intSamples(16, 3, 200);
  const ten = intSamples(24, 10, 200);
  const listChunks = Array.from({ length: 64 }, () => chunk('LIST', Buffer.from('abcd')));
  const cases = [
    ['33 channels', { bits: 16, samples: intSamples(16, 33, 200) }],
    ['33 channels, extensible', { bits: 24, samples: intSamples(24, 33, 200), extensible: true }],
    ['a compressed format', { code: ADPCM, bits: 16, samples: three }],
    ['a compressed format in an extensible header of 10 channels', { code: ADPCM, bits: 24, samples: ten, extensible: true }],
    ['12-bit samples', { bits: 12, blockAlign: 6, samples: three }],
    ['a frame size that does not fit the samples', { bits: 16, samples: three, blockAlign: 8 }],
    ['a rate of 0 Hz', { bits: 16, samples: three, rate: 0 }],
    ['a rate past any audio buffer', { bits: 16, samples: three, rate: 1_000_000 }],
    ['an extensible header of an unknown sub-format', { bits: 16, samples: three, extensible: true, guid: GUID_TAIL.map((b) => b ^ 1) }],
    ['16-bit float', { code: FLOAT, bits: 16, samples: three }],
    ['data before fmt', { bits: 16, samples: three, fmtFirst: false }],
    ['data before fmt, 10 channels', { bits: 24, samples: ten, extensible: true, fmtFirst: false }],
    ['more chunks between fmt and data than the page looks at', { bits: 24, samples: ten, extensible: true, between: listChunks }],
    ['an RF64 file of 10 channels', {
      bits: 24, samples: ten, extensible: true, container: 'RF64', riffSize: 0xffffffff, dataSize: 0xffffffff,
      before: [chunk('ds64', Buffer.alloc(28))] }],
  ];
  for (const [name, fixture] of cases) {
    await t.test(name, async () => {
      const { read, decoded, bytesRead } = await open(wavFile(fixture), { bytesRead: true });
      assert.deepEqual({ read, decoded }, { read: null, decoded: 0 });
      assert.ok(bytesRead < 1024, `${bytesRead} bytes read`);
    });
  }
  await t.test('an extensible header cut short', async () => {
    const file = wavFile({ bits: 24, samples: ten, extensible: true });
    // The fmt chunk holds 24 of its 40 bytes; the data chunk follows at once.
    const short = Buffer.concat([file.subarray(0, 16), Buffer.from([24, 0, 0, 0]), file.subarray(20, 44), file.subarray(60)]);
    assert.deepEqual(await open(short), { read: null, decoded: 0 });
  });
});

test('every other file goes to the decoder, one- and two-channel WAVs with the decoder\'s own samples', async (t) => {
  const two = intSamples(16, 2, 200);
  const toDecoder = [
    ['a compressed format of two channels', { code: ADPCM, bits: 16, samples: two }],
    ['two channels, data before fmt', { bits: 16, samples: two, fmtFirst: false }],
    ['an RF64 file of two channels', {
      bits: 16, samples: two, container: 'RF64', riffSize: 0xffffffff, dataSize: 0xffffffff, before: [chunk('ds64', Buffer.alloc(28))] }],
    ['two channels after more chunks than the page looks at', {
      bits: 16, samples: two, before: Array.from({ length: 64 }, () => chunk('LIST', Buffer.from('ab'))) }],
  ];
  for (const [name, fixture] of toDecoder) {
    await t.test(name, async () => {
      assert.equal((await open(wavFile(fixture))).decoded, 1);
    });
  }
  await t.test('not a RIFF file at all', async () => {
    assert.deepEqual(await open(Buffer.from('Das ist keine Aufnahme.\n')), { read: null, decoded: 1 });
  });
  await t.test('one and two channels, plain and extensible', async () => {
    const cases = [
      wavBytes(sine({ seconds: 0.1, channels: 1 }), 48000),
      wavBytes(sine({ seconds: 0.1, channels: 2, freq: 300 }), 48000),
      wavFile({ bits: 24, samples: intSamples(24, 2), extensible: true, mask: 3 }),
    ];
    for (const bytes of cases) {
      const viaPage = await open(bytes);
      const direct = await page.evaluate(async (b64) => {
        const ctx = new AudioContext();
        const buf = await ctx.decodeAudioData(Uint8Array.from(atob(b64), (c) => c.charCodeAt(0)).buffer);
        return { rate: buf.sampleRate, chans: Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c))) };
      }, bytes.toString('base64'));
      assert.equal(viaPage.decoded, 1);
      assert.deepEqual(viaPage.read, direct);
    }
  });
});

test('a multichannel WAV chosen in the drop zone shows its own rate and length', async () => {
  const samples = intSamples(24, 6, 44100 * 2 + 100);
  await page.setInputFiles('#drop input', { name: 'mehrspur.wav', mimeType: 'audio/wav', buffer: wavFile({ bits: 24, samples, rate: 44100 }) });
  await page.waitForFunction(() => src && !$('go').disabled);
  assert.deepEqual(await page.evaluate(() => [$('finfo').textContent, src.numberOfChannels, src.length, $('msg').textContent]),
    ['mehrspur.wav · 0:02 · 44.1 kHz · Stereo', 6, 44100 * 2 + 100, '']);
});
