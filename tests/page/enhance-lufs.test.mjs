// The loudness meter in the page: its fixed cases, its gates, and agreement with libebur128.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { sine } from './harness.mjs';
import { enhanceSetup, loadFixture, ebur128, pinkish, speechLike } from './enhance-lib.mjs';

let h, page;
before(async () => {
  h = await enhanceSetup();
  page = await h.page();
});
after(() => h.close());

// Measures buffers built in the page by `make(i, c, n)` (sample i of channel c) for each case.
function measure(cases) {
  return page.evaluate((cases) => cases.map(({ frames, channels, body }) => {
    const b = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: 48000 });
    const make = new Function('i', 'c', 'n', body);
    for (let c = 0; c < channels; c++) {
      const x = b.getChannelData(c);
      for (let i = 0; i < frames; i++) x[i] = make(i, c, frames);
    }
    return lufs(b);
  }), cases);
}

const SINE997 = 'return Math.sin(2 * Math.PI * 997 * i / 48000)';

test('fixed cases: short buffers, silence, the 997 Hz sine in mono and stereo', async () => {
  const [short, silent, silentShort, mono, stereo] = await measure([
    { frames: 19199, channels: 1, body: SINE997 },
    { frames: 48000 * 5, channels: 2, body: 'return 0' },
    { frames: 100, channels: 1, body: 'return 0' },
    { frames: 48000 * 4, channels: 1, body: SINE997 },
    { frames: 48000 * 4, channels: 2, body: SINE997 },
  ]);
  assert.equal(short, -70);
  assert.equal(silent, -70);
  assert.equal(silentShort, -70);
  assert.equal(mono.toFixed(2), '-3.01');
  assert.equal(Math.abs(stereo).toFixed(2), '0.00');
});

test('samples after the last whole hop change nothing', async () => {
  const frames = 48000 * 2 + 4799;
  const [quiet, loud] = await measure([
    { frames, channels: 2, body: `return i < 96000 ? 0.1 * Math.sin(i / 7) : 0` },
    { frames, channels: 2, body: `return i < 96000 ? 0.1 * Math.sin(i / 7) : (i % 2 ? 1 : -1)` },
  ]);
  assert.equal(loud, quiet);
});

test('the relative gate drops a long quiet section, the absolute gate digital silence', async () => {
  const loudOnly = 'return 0.3 * Math.sin(2 * Math.PI * 1000 * i / 48000)';
  const [alone, withQuiet, withSilence] = await measure([
    { frames: 48000 * 4, channels: 1, body: loudOnly },
    { frames: 48000 * 44, channels: 1, body: `const s = 0.3 * Math.sin(2 * Math.PI * 1000 * i / 48000); return i < 192000 ? s : s / 100` },
    { frames: 48000 * 44, channels: 1, body: `return i < 192000 ? 0.3 * Math.sin(2 * Math.PI * 1000 * i / 48000) : 0` },
  ]);
  // Without the relative gate the 40 s at -40 dB would pull the figure about 10 LU down;
  // only the few blocks across the step from loud to quiet remain.
  assert.ok(Math.abs(withQuiet - alone) < 0.3, `${withQuiet} vs ${alone}`);
  assert.ok(Math.abs(withSilence - alone) < 0.3, `${withSilence} vs ${alone}`);
});

test('the buffer is bit for bit unchanged', async () => {
  const same = await page.evaluate(() => {
    const b = new AudioBuffer({ numberOfChannels: 2, length: 60000, sampleRate: 48000 });
    for (let c = 0; c < 2; c++) b.getChannelData(c).forEach((_, i, x) => { x[i] = Math.sin(i * (c + 1) / 3) * 0.9; });
    const copy = [0, 1].map((c) => b.getChannelData(c).slice());
    lufs(b);
    return [0, 1].every((c) => b.getChannelData(c).every((v, i) => Object.is(v, copy[c][i])));
  });
  assert.ok(same);
});

// The reference signal set, written as 16-bit WAV so that both meters read the same samples.
function referenceSet(rate) {
  const n = (s) => Math.round(s * rate);
  const mix = (...chs) => chs;
  return {
    'sine 100 Hz -20 dB': sine({ seconds: 3, rate, freq: 100, amp: 0.1 }),
    'sine 997 Hz -6 dB': sine({ seconds: 3, rate, freq: 997, amp: 0.5 }),
    'sine 5 kHz -30 dB': sine({ seconds: 3, rate, freq: 5000, amp: 0.0316 }),
    'sine 12 kHz -12 dB stereo': sine({ seconds: 2.5, rate, freq: 12000, amp: 0.25, channels: 2 }),
    'sine 19200 frames': sine({ seconds: 19200 / rate, rate, freq: 440, amp: 0.4 }),
    'pink-ish noise': [pinkish(n(5), 0.05, 7)],
    'pink-ish noise stereo, two levels': mix(pinkish(n(5), 0.1, 8), pinkish(n(5), 0.01, 9)),
    'speech-like, gated': speechLike({ seconds: 20, rate, noise: 0.0005, seed: 3 }),
    'speech-like stereo': speechLike({ seconds: 12, rate, channels: 2, seed: 4 }),
    'speech-like, quiet': speechLike({ seconds: 12, rate, level: 0.01, noise: 0, seed: 5 }),
  };
}

for (const rate of [48000, 44100]) {
  test(`agrees with libebur128 within 0.05 LU at ${rate} Hz`, async () => {
    const set = Object.entries(referenceSet(rate));
    const wavs = set.map(([name, chans]) => h.fixture(`${rate} ${name}`, chans, rate));
    const expected = ebur128(wavs);
    for (const [name] of set) await loadFixture(page, `${rate} ${name}`, rate);
    const got = await page.evaluate(
      ([names, rate]) => names.map((n) => (rate === 48000 ? lufs(window.bufs[n]) : lufs(window.bufs[n], rate))),
      [set.map(([name]) => `${rate} ${name}`), rate],
    );
    set.forEach(([name], i) => {
      assert.ok(Math.abs(got[i] - expected[i]) < 0.05, `${name}: ${got[i]} vs libebur128 ${expected[i]}`);
    });
  });
}
