// The page's own reader of WAV files with more than two channels: every sample format it takes,
// sample for sample, up to 32 channels, the chunk walk whatever the number of chunks, files cut
// short or never finished, an ID3 tag in front, the files it refuses without reading their
// samples, and the files it leaves to the decoder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, wavBytes, sine } from './harness.mjs';
import {
  PCM, FLOAT, ADPCM, GUID_TAIL, HEADER_WINDOW, headerWindows, chunk, wavFile, intSamples, floatSamples, wanted, id3Tag, countOpening, openInPage,
} from './recording-fixtures.mjs';

let h;
let page;
before(async () => {
  h = await setup();
  page = await h.page();
  await countOpening(page);
});
after(() => h.close());

// Opens `bytes` as the page does; the buffer's rate, channels and samples, or null when the file
// holds no audio or cannot be read, and whether the decoder was asked; `bytesRead` adds how many
// of the file's bytes the page read and in how many reads.
const open = async (bytes, { bytesRead = false } = {}) => {
  const { read, decoded, ...reading } = await openInPage(page, bytes);
  return bytesRead ? { read, decoded, bytesRead: reading.bytesRead, reads: reading.reads } : { read, decoded };
};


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

test('the chunks are walked to the data chunk whatever their number, reading their headers a window at a time', async (t) => {
  const tiny = (n) => Array.from({ length: n }, (_, i) => chunk(i % 2 ? 'LIST' : 'junk', Buffer.from('abc'.slice(0, i % 4))));
  const cases = [
    ['65 chunks before fmt', { bits: 24, samples: intSamples(24, 10, 300), extensible: true, before: tiny(65) }],
    ['20000 chunks before fmt', { bits: 16, samples: intSamples(16, 4, 300), before: tiny(20000) }],
    ['64 chunks between fmt and data', { bits: 24, samples: intSamples(24, 10, 300), extensible: true, between: tiny(64) }],
    ['a chunk of 100 kB before fmt', { bits: 16, samples: intSamples(16, 3, 300), before: [chunk('bext', Buffer.alloc(100000))] }],
  ];
  for (const [name, fixture] of cases) {
    await t.test(name, async () => {
      const bytes = wavFile(fixture);
      const { read, decoded, reads } = await open(bytes, { bytesRead: true });
      assert.equal(decoded, 0, 'read by the page');
      assert.deepEqual(read.chans, wanted(fixture));
      // The header windows (a header that a window cuts starts the next one), then one read of the samples.
      const headerBytes = bytes.length - fixture.samples.length * fixture.samples[0].length * fixture.bits / 8;
      assert.ok(reads <= headerWindows(headerBytes) + 2, `${reads} reads of ${headerBytes} header bytes`);
    });
  }
});

test('an ID3 tag in front of a WAV of more than two channels is skipped', async (t) => {
  const fixture = { bits: 24, samples: intSamples(24, 10, 300), extensible: true };
  for (const [name, tag] of [['a tag', id3Tag(3000)], ['a tag with a footer', id3Tag(200, { footer: true })], ['two tags', Buffer.concat([id3Tag(10), id3Tag(70000)])]]) {
    await t.test(name, async () => {
      const { read, decoded } = await open(Buffer.concat([tag, wavFile(fixture)]));
      assert.equal(decoded, 0);
      assert.deepEqual(read.chans, wanted(fixture));
    });
  }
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

test('a multichannel WAV without frames holds no audio and reaches no decoder', async (t) => {
  const empty = (bits, channels, shape = {}) => wavFile({ bits, samples: intSamples(bits, channels, 0), ...shape });
  const list = chunk('LIST', Buffer.concat([Buffer.from('INFOISFT'), Buffer.from([14, 0, 0, 0]), Buffer.from('Lavf59.27.100\0')]));
  const cases = [
    ['16-bit, 5 channels', empty(16, 5)],
    ['24-bit, 6 channels', empty(24, 6)],
    ['a frame cut short', wavFile({ bits: 16, samples: intSamples(16, 5, 1), cut: 2 })],
    ['an empty data chunk followed by a LIST chunk', Buffer.concat([empty(16, 4), list])],
    ['an empty data chunk followed by two chunks, the last without its padding byte', Buffer.concat([empty(24, 4), list, chunk('note', Buffer.from('x')).subarray(0, 9)])],
  ];
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      assert.deepEqual(await open(bytes), { read: null, decoded: 0 });
    });
  }
});

test('a WAV of more than two channels that the page cannot read is refused from its headers, never decoded', async (t) => {
  // Files of several header windows, so that a read of their samples shows.
  const three = intSamples(16, 3, 50000);
  const ten = intSamples(24, 10, 10000);
  const cases = [
    ['33 channels', { bits: 16, samples: intSamples(16, 33, 5000) }],
    ['33 channels, extensible', { bits: 24, samples: intSamples(24, 33, 5000), extensible: true }],
    ['a compressed format', { code: ADPCM, bits: 16, samples: three }],
    ['a compressed format in an extensible header of 10 channels', { code: ADPCM, bits: 24, samples: ten, extensible: true }],
    ['12-bit samples', { bits: 12, blockAlign: 6, samples: intSamples(16, 3, 70000) }],
    ['a frame size that does not fit the samples', { bits: 16, samples: three, blockAlign: 8 }],
    ['a rate of 0 Hz', { bits: 16, samples: three, rate: 0 }],
    ['a rate past any audio buffer', { bits: 16, samples: three, rate: 1_000_000 }],
    ['an extensible header of an unknown sub-format', { bits: 16, samples: three, extensible: true, guid: GUID_TAIL.map((b) => b ^ 1) }],
    ['16-bit float', { code: FLOAT, bits: 16, samples: three }],
    ['data before fmt', { bits: 16, samples: three, fmtFirst: false }],
    ['data before fmt, 10 channels', { bits: 24, samples: ten, extensible: true, fmtFirst: false }],
    ['an RF64 file of 10 channels', {
      bits: 24, samples: ten, extensible: true, container: 'RF64', riffSize: 0xffffffff, dataSize: 0xffffffff,
      before: [chunk('ds64', Buffer.alloc(28))] }],
  ];
  for (const [name, fixture] of cases) {
    await t.test(name, async () => {
      const bytes = wavFile(fixture);
      const { read, decoded, bytesRead } = await open(bytes, { bytesRead: true });
      assert.deepEqual({ read, decoded }, { read: null, decoded: 0 });
      assert.ok(bytesRead <= 2 * HEADER_WINDOW && bytes.length > 4 * HEADER_WINDOW, `${bytesRead} of ${bytes.length} bytes read`);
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
    ['two channels after 64 chunks', {
      bits: 16, samples: two, before: Array.from({ length: 64 }, () => chunk('LIST', Buffer.from('ab'))) }],
  ];
  for (const [name, fixture] of toDecoder) {
    await t.test(name, async () => {
      assert.equal((await open(wavFile(fixture))).decoded, 1);
    });
  }
  await t.test('two channels behind an ID3 tag', async () => {
    assert.equal((await open(Buffer.concat([id3Tag(500), wavFile({ bits: 16, samples: two })]))).decoded, 1);
  });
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
