// The gain and look-ahead limiter in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { CEIL, enhanceSetup } from './enhance-lib.mjs';

let h, page;
before(async () => {
  h = await enhanceSetup();
  page = await h.page();
});
after(() => h.close());

const CEIL32 = Math.fround(CEIL);
const REL = Math.exp(-1 / 120);

// Builds a buffer from `body` (sample i of channel c), runs gainLimit with `gainDb`, returns input and output.
function limit({ frames, channels = 1, body, gainDb }) {
  return page.evaluate(({ frames, channels, body, gainDb }) => {
    const b = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: 48000 });
    const make = new Function('i', 'c', body);
    for (let c = 0; c < channels; c++) b.getChannelData(c).forEach((_, i, x) => { x[i] = make(i, c); });
    const input = [...Array(channels).keys()].map((c) => Array.from(b.getChannelData(c)));
    const same = gainLimit(b, gainDb) === b;
    return { same, input, output: [...Array(channels).keys()].map((c) => Array.from(b.getChannelData(c))) };
  }, { frames, channels, body, gainDb });
}

const near = (a, b, tol, what) => assert.ok(Math.abs(a - b) <= tol, `${what}: ${a} vs ${b}`);

test('an isolated peak: ramp over block K-9, down over K-8 … K+8, release from K+9', async () => {
  const K = 30;
  const peakAt = K * 32 + 5;
  const { same, output: [y] } = await limit({ frames: 64 * 32, body: `return i === ${peakAt} ? 1 : 0.5`, gainDb: 0 });
  assert.ok(same, 'returns the buffer it was given');
  assert.equal(y[peakAt], CEIL32);
  for (let i = 0; i < (K - 9) * 32; i++) assert.equal(y[i], 0.5, `sample ${i} before the ramp`);
  for (let j = 0; j < 32; j++) near(y[(K - 9) * 32 + j], 0.5 * (1 - (j / 32) * (1 - CEIL32)), 1e-7, `ramp sample ${j}`);
  for (let i = (K - 8) * 32; i < (K + 9) * 32; i++) if (i !== peakAt) near(y[i], 0.5 * CEIL32, 1e-7, `held sample ${i}`);
  let gg = CEIL32;
  for (let k = K + 9; k < 64; k++) {
    gg = Math.fround(1 - (1 - gg) * REL);
    for (let j = 0; j < 32; j++) near(y[k * 32 + j], 0.5 * gg, 1e-6, `release block ${k} sample ${j}`);
  }
  assert.ok(y[63 * 32] > y[(K + 9) * 32] && y[63 * 32] < 0.5, 'the release climbs back towards 0.5');
});

test('gains: 0 dB bit-exact, silence stays silent, +30 dB on 0.01 and 0.1, -20 dB', async () => {
  const cases = [
    { frames: 4000, channels: 2, body: 'return Math.sin(i * 0.37 + c) * 0.89', gainDb: 0 },
    { frames: 4000, channels: 1, body: 'return 0', gainDb: 30 },
    { frames: 4000, channels: 1, body: 'return 0.01', gainDb: 30 },
    { frames: 4000, channels: 1, body: 'return 0.1', gainDb: 30 },
    { frames: 4000, channels: 1, body: 'return 0.5 * Math.sin(i / 5)', gainDb: -20 },
  ];
  const [unity, silence, small, big, down] = await Promise.all(cases.map(limit));
  unity.output.forEach((y, c) => y.forEach((v, i) => assert.ok(Object.is(v, unity.input[c][i]), `unity ${c}:${i}`)));
  assert.ok(silence.output[0].every((v) => v === 0));
  for (const v of small.output[0]) near(v, 0.01 * 10 ** 1.5, 1e-7, '+30 dB on 0.01');
  for (const v of big.output[0]) near(v, CEIL, 1e-7, '+30 dB on 0.1');
  down.output[0].forEach((v, i) => near(v, Math.fround(down.input[0][i] * 0.1), 1e-8, '-20 dB'));
});

test('a short buffer is one block; a last partial block has one constant gain', async () => {
  const short = await limit({ frames: 20, body: 'return i === 7 ? 1 : 0.5', gainDb: 0 });
  short.output[0].forEach((v, i) => near(v, short.input[0][i] * CEIL32, 1e-7, `short ${i}`));

  const frames = 40 * 32 + 10;
  const tail = await limit({ frames, body: `return i === ${40 * 32 + 3} ? 1 : 0.5`, gainDb: 0 });
  const y = tail.output[0];
  for (let i = 40 * 32; i < frames; i++) near(y[i], tail.input[0][i] * CEIL32, 1e-7, `last block ${i}`);
  for (let i = 32 * 32; i < 40 * 32; i++) near(y[i], 0.5 * CEIL32, 1e-7, `held ${i}`);
  assert.ok(y[31 * 32] === 0.5 && y[31 * 32 + 31] < 0.5, 'block 31 ramps down');
});

test('a peak in block 0 lowers the gain from the first sample; channels share one gain', async () => {
  const { output: [l, r] } = await limit({ frames: 2048, channels: 2, body: 'return c === 0 && i === 3 ? 1 : 0.5', gainDb: 0 });
  for (let i = 0; i < 9 * 32; i++) {
    near(r[i], 0.5 * CEIL32, 1e-7, `right ${i}`);
    if (i !== 3) near(l[i], 0.5 * CEIL32, 1e-7, `left ${i}`);
  }
});

test('no output sample above the ceiling for random loud input', async () => {
  const worst = await page.evaluate(() => {
    let seed = 12345;
    const rnd = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
    let worst = 0;
    for (const [frames, channels, gainDb] of [[48000, 2, 30], [12345, 1, 12], [777, 3, 6], [5000, 2, 0]]) {
      const b = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: 48000 });
      for (let c = 0; c < channels; c++) {
        b.getChannelData(c).forEach((_, i, x) => { x[i] = (rnd() * 2 - 1) * (rnd() < 0.01 ? 4 : 0.3); });
      }
      gainLimit(b, gainDb);
      for (let c = 0; c < channels; c++) for (const v of b.getChannelData(c)) worst = Math.max(worst, Math.abs(v));
    }
    return worst;
  });
  assert.ok(worst <= CEIL, `peak ${worst}`);
});

test('block peaks found during the measurement limit exactly as peaks found by the limiter itself', async () => {
  const result = await page.evaluate(() => {
    // Two channels, 2.3 hops long, the loudest sample of all in the samples after the last whole
    // hop and one in the right channel only; NaN and infinity in other blocks.
    const n = Math.round(2.3 * 4800);
    const make = () => {
      const b = new AudioBuffer({ numberOfChannels: 2, length: n, sampleRate: 48000 });
      for (let c = 0; c < 2; c++) b.getChannelData(c).forEach((_, i, x) => { x[i] = Math.sin(i * (0.01 + c * 0.003)) * 0.4; });
      b.getChannelData(0)[n - 3] = -1.7;
      b.getChannelData(1)[700] = 0.95;
      b.getChannelData(0)[2000] = NaN;
      b.getChannelData(1)[3000] = Infinity;
      return b;
    };
    const own = make();
    const measured = make();
    const peaks = new Float32Array(Math.ceil(n / LIM_BLOCK));
    const loudness = lufs(measured, SR, peaks);
    gainLimit(own, 6);
    gainLimit(measured, 6, peaks);
    const same = (a, b) => a.every((v, i) => Object.is(v, b[i]));
    return {
      peaks: same(peaks, blockPeaks(make())),
      loudness: loudness === lufs(make()),
      samples: [0, 1].every((c) => same(own.getChannelData(c), measured.getChannelData(c))),
    };
  });
  assert.deepEqual(result, { peaks: true, loudness: true, samples: true });
});
