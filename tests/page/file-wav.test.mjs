// The page's own reader of WAV files with more than two channels: every sample format it takes,
// sample for sample, the chunk walk, files cut short, and the files it leaves to the decoder.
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
// `data`; `dataSize` overrides the data chunk's size field and `cut` drops bytes from the file's end.
function wavFile({ code = PCM, bits, samples, rate = 48000, extensible = false, mask = 0, valid = bits, guid = GUID_TAIL,
  before = [], between = [], dataSize, cut = 0, blockAlign, fmtFirst = true }) {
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
  head.write('RIFF', 0);
  head.writeUInt32LE(riff.length, 4);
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
  // Counts the files handed to the web view's decoder.
  await page.evaluate(() => {
    const decode = decodeFile;
    window.decoded = 0;
    window.decodeFile = (f) => {
      window.decoded++;
      return decode(f);
    };
  });
});
after(() => h.close());

// Opens `bytes` as the page does; the buffer's rate, channels and samples, or null when the file
// holds no audio or cannot be read, and whether the decoder was asked.
const open = (bytes) =>
  page.evaluate(async (b64) => {
    window.decoded = 0;
    const f = new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], 'f.wav');
    const buf = await openRecording(f).catch(() => null);
    const chans = buf && Array.from({ length: buf.numberOfChannels }, (_, c) => Array.from(buf.getChannelData(c)));
    const read = buf && { rate: buf.sampleRate, chans };
    return { read, decoded: window.decoded };
  }, bytes.toString('base64'));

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
  for (const [name, fixture] of cases) {
    await t.test(name, async () => {
      const { code = PCM, bits, samples, rate = 48000 } = fixture;
      const want = code === FLOAT ? asFloats(samples) : pcmFloats(samples, bits);
      const { read, decoded } = await open(wavFile(fixture));
      assert.equal(decoded, 0, 'read by the page');
      assert.equal(read.rate, rate, 'the file\'s own rate');
      assert.deepEqual(read.chans, want);
    });
  }
});

test('a data chunk that runs past the end of the file gives the whole frames the file holds', async (t) => {
  const samples = intSamples(16, 3, 100);
  const cases = [
    ['cut inside a frame', { cut: 4 }, 99],
    ['cut at a frame boundary', { cut: 6 * 10 }, 90],
    ['size field of a recording never finished', { dataSize: 0xffffffff, cut: 3 }, 99],
    ['size field not a multiple of the frame', { dataSize: 6 * 50 + 5 }, 50],
  ];
  for (const [name, shape, frames] of cases) {
    await t.test(name, async () => {
      const { read, decoded } = await open(wavFile({ bits: 16, samples, ...shape }));
      assert.equal(decoded, 0);
      assert.deepEqual(read.chans, pcmFloats(samples, 16).map((x) => x.slice(0, frames)));
    });
  }
});

test('a multichannel WAV without frames holds no audio and reaches no decoder', async () => {
  for (const bits of [16, 24]) {
    assert.deepEqual(await open(wavFile({ bits, samples: intSamples(bits, 3 + bits / 8, 0) })), { read: null, decoded: 0 });
  }
  assert.deepEqual(await open(wavFile({ bits: 16, samples: intSamples(16, 5, 1), cut: 2 })), { read: null, decoded: 0 });
});

test('every other file goes to the decoder, one- and two-channel WAVs with the decoder\'s own samples', async (t) => {
  const three = intSamples(16, 3, 200);
  const toDecoder = [
    ['a compressed format', { code: ADPCM, bits: 16, samples: three }],
    ['nine channels', { bits: 16, samples: intSamples(16, 9, 200) }],
    ['12-bit samples', { bits: 12, blockAlign: 6, samples: three }],
    ['a frame size that does not fit the samples', { bits: 16, samples: three, blockAlign: 8 }],
    ['a rate of 0 Hz', { bits: 16, samples: three, rate: 0 }],
    ['a rate past any audio buffer', { bits: 16, samples: three, rate: 1_000_000 }],
    ['an extensible header of an unknown sub-format', { bits: 16, samples: three, extensible: true, guid: GUID_TAIL.map((b) => b ^ 1) }],
    ['16-bit float', { code: FLOAT, bits: 16, samples: three }],
    ['data before fmt', { bits: 16, samples: three, fmtFirst: false }],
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
