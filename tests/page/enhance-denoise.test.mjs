// The noise expander in the page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { enhanceSetup } from './enhance-lib.mjs';

let h, page;
before(async () => {
  h = await enhanceSetup();
  page = await h.page();
});
after(() => h.close());

const W = 960;

// Builds a buffer of `blocks` (a list of [count, level] runs of constant 20-ms blocks, or a `body`),
// runs denoise with `amount` and returns, per channel, the gain at every `stride`-th sample from
// `offset` on (by default at every block centre) and whether every sample kept its value.
function expand({ blocks, body, frames, channels = 1, amount, stride = W, offset = W / 2 }) {
  return page.evaluate(({ blocks, body, frames, channels, amount, stride, offset, W }) => {
    const levels = blocks ? blocks.flatMap(([count, level]) => Array(count).fill(level)) : null;
    const n = levels ? levels.length * W : frames;
    const b = new AudioBuffer({ numberOfChannels: channels, length: n, sampleRate: 48000 });
    const make = body ? new Function('i', 'c', body) : (i) => levels[Math.floor(i / W)];
    for (let c = 0; c < channels; c++) b.getChannelData(c).forEach((_, i, x) => { x[i] = make(i, c); });
    const input = [...Array(channels).keys()].map((c) => b.getChannelData(c).slice());
    const same = denoise(b, amount) === b;
    return {
      same,
      unchanged: input.every((x, c) => b.getChannelData(c).every((v, i) => Object.is(v, x[i]))),
      ratio: input.map((x, c) => {
        const y = b.getChannelData(c);
        const r = [];
        for (let i = offset; i < n; i += stride) r.push(y[i] / x[i]);
        return r;
      }),
    };
  }, { blocks, body, frames, channels, amount, stride, offset, W });
}

const centre = (ratio, b) => ratio[b];

test('silence and blocks at or below 1e-6 RMS are left untouched', async () => {
  for (const body of ['return 0', 'return 1e-6', 'return (i % 2 ? 1 : -1) * 9e-7']) {
    const r = await expand({ body, frames: 48000, channels: 2, amount: 3 });
    assert.ok(r.same && r.unchanged, body);
  }
});

test('a single block is its own floor: one closing step towards the smallest gain', async () => {
  const expected = { 1: 0.9401, 2: 0.9327, 3: 0.928 };
  for (const amount of [1, 2, 3]) {
    const { ratio: [r] } = await expand({ body: 'return 0.1', frames: 700, amount, stride: 1, offset: 0 });
    const minG = 10 ** (-(8 + 4 * amount) / 20);
    for (const v of r) assert.ok(Math.abs(v - (1 + (minG - 1) * 0.08)) < 1e-6, `strength ${amount}: ${v}`);
    assert.ok(Math.abs(r[0] - expected[amount]) < 1e-4);
  }
});

test('strength 2 with a floor of -60 dBFS: a block at -55 dBFS goes to -10 dB, one at -59 dBFS to the smallest gain', async () => {
  const db = (x) => 10 ** (x / 20);
  const { ratio: [r] } = await expand({ blocks: [[50, db(-60)], [100, db(-55)], [100, db(-59)]], amount: 2 });
  assert.ok(Math.abs(centre(r, 149) - db(-10)) < 1e-3, `-55 dBFS: ${centre(r, 149)}`);
  assert.ok(Math.abs(centre(r, 249) - db(-16)) < 1e-3, `-59 dBFS: ${centre(r, 249)}`);
});

test('opening reaches 1 % of full gain in 5 blocks, closing passes 92 % in 31 blocks', async () => {
  const { ratio: [r] } = await expand({ blocks: [[300, 0.001], [60, 0.1], [60, 0.001]], amount: 2 });
  const minG = 10 ** (-16 / 20);
  assert.ok(Math.abs(centre(r, 299) - minG) < 1e-6, 'the pause sits at the smallest gain');
  assert.ok(centre(r, 303) < 0.99 && centre(r, 304) >= 0.99, `open: ${centre(r, 303)}, ${centre(r, 304)}`);
  const closed = (b) => (1 - centre(r, b)) / (1 - minG);
  assert.ok(closed(389) <= 0.92 && closed(390) > 0.92, `close: ${closed(389)}, ${closed(390)}`);
});

test('stereo with noise in one channel: both channels get the same gain', async () => {
  // Left: noise throughout; right: a faint tone; both carry loud bursts every second.
  const body = `const burst = (i % 48000) < 12000 ? 0.3 * Math.sin(i / 9) : 0;
    return burst + (c === 0 ? 0.002 * Math.sin(i * 12.9898) : 1e-4 * Math.sin(i / 50 + 1));`;
  const stride = 37;
  const { ratio: [l, r] } = await expand({ body, frames: 48000 * 4, channels: 2, amount: 2, stride, offset: 0 });
  let pause = 1;
  for (let k = 0; k < l.length; k++) {
    if (Number.isFinite(l[k]) && Number.isFinite(r[k])) assert.ok(Math.abs(l[k] - r[k]) < 1e-5, `sample ${k * stride}: ${l[k]} vs ${r[k]}`);
    if ((k * stride) % 48000 > 30000) pause = Math.min(pause, r[k]);
  }
  assert.ok(pause < 0.5, `the pauses are lowered in both channels (${pause})`);
});
