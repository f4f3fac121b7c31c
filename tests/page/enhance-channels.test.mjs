// Channels through the enhancement run: a source with more than two channels keeps every channel's
// own signal in the downloaded file, and one- and two-channel sources go through the compressor
// exactly as a single compressor node renders them.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { wavBytes, sine, readWav, amplitude } from './harness.mjs';
import { CEIL, DONE, choose, run, runSetup, speechLike } from './enhance-lib.mjs';

let h, page;
before(async () => {
  ({ h, page } = await runSetup());
});
after(() => h.close());

// Whole cycles in one second, so the one-second analysis window sees no leakage between tones.
const TONES = [500, 700, 900, 1100, 1300, 1500];

async function downloadBytes() {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#dl')]);
  const chunks = [];
  for await (const c of await dl.createReadStream()) chunks.push(c);
  return Buffer.concat(chunks);
}

test('six channels with mono off: the download has six channels, each with its own tone at a sensible level', async () => {
  const source = TONES.map((freq) => sine({ seconds: 3, freq, amp: 0.3 })[0]);
  await choose(page, 'six.wav', wavBytes(source, 48000));
  const status = await run(page, { mono: false, nr: false });
  assert.equal(status.msg, DONE);
  assert.match(status.stats, / · Stereo$/);

  const file = readWav(await downloadBytes());
  assert.equal(file.channels, 6);
  assert.equal(file.rate, 48000);
  // One second from the middle, past the compressor's attack.
  const levels = file.chans.map((x) => TONES.map((f) => amplitude(x, 48000, 48000, f, 48000)));
  levels.forEach((row, c) => {
    const own = row[c];
    assert.ok(own > 0.05 && own < CEIL, `channel ${c + 1}: its tone at ${own}`);
    row.forEach((other, j) => {
      if (j !== c) assert.ok(other < own / 100, `channel ${c + 1}: the ${TONES[j]} Hz tone at ${other} beside ${own}`);
    });
  });
  const own = levels.map((row, c) => row[c]);
  assert.ok(Math.max(...own) / Math.min(...own) < 2, `levels of the six tones: ${own}`);
});

test('one and two channels: the compressor render is bit for bit that of one compressor node', async () => {
  await page.evaluate(() => {
    const render = window.renderChain;
    window.renders = [];
    window.renderChain = async (buf, ch, build) => {
      const copy = (b) => Array.from({ length: b.numberOfChannels }, (_, c) => b.getChannelData(c).slice());
      const input = copy(buf);
      const out = await render(buf, ch, build);
      window.renders.push({ input, ch, output: copy(out) });
      return out;
    };
  });
  const cases = [
    [1, '1', speechLike({ seconds: 3, channels: 1, seed: 41 })],
    [2, '3', speechLike({ seconds: 3, channels: 2, seed: 42 })],
  ];
  for (const [channels, strength, source] of cases) {
    await choose(page, `take${channels}.wav`, wavBytes(source, 48000));
    assert.equal((await run(page, { strength, mono: false, nr: true })).msg, DONE);
    const same = await page.evaluate(async (st) => {
      const { input, ch, output } = window.renders.splice(0).at(-1);
      const oc = new OfflineAudioContext(ch, input[0].length, 48000);
      const b = oc.createBuffer(ch, input[0].length, 48000);
      input.forEach((x, c) => b.copyToChannel(x, c));
      const s = new AudioBufferSourceNode(oc, { buffer: b });
      const comp = new DynamicsCompressorNode(oc, { threshold: -18 - 4 * st, ratio: 2 + st, knee: 8, attack: 0.006, release: 0.18 });
      s.connect(comp).connect(oc.destination);
      s.start(0);
      const ref = await oc.startRendering();
      const diff = output.map((x, c) => x.findIndex((v, i) => !Object.is(v, ref.getChannelData(c)[i])));
      return { ch, frames: output[0].length, diff, moved: output[0].some((v, i) => v !== input[0][i]) };
    }, Number(strength));
    assert.deepEqual(same.diff, Array(channels).fill(-1), `${channels} channel(s): first differing sample`);
    assert.equal(same.ch, channels);
    assert.ok(same.moved, 'the compressor changed the signal');
  }
});

test('the mono mix is each channel divided by the channel count, summed in order, for two and three channels', async () => {
  const wrong = await page.evaluate(() => {
    // Sums that round differently in other orders or precisions, signed zeros, a tiny value.
    const values = [[0.1, 0.2, 0.3], [1, -1, 1e-8], [-0, -0, -0], [0.7, 1e-30, -0.7], [0.3333, 0.6667, 1]];
    const bad = [];
    for (const C of [2, 3]) {
      const buf = new AudioBuffer({ numberOfChannels: C, length: values.length, sampleRate: 48000 });
      for (let c = 0; c < C; c++) buf.getChannelData(c).set(values.map((v) => v[c]));
      const mixed = toMono(buf).getChannelData(0);
      values.forEach((v, i) => {
        let sum = 0;
        for (let c = 0; c < C; c++) sum += Math.fround(v[c]) / C;
        if (mixed[i] !== Math.fround(sum)) bad.push(`${C} channels, frame ${i}: ${mixed[i]} ≠ ${Math.fround(sum)}`);
      });
    }
    return bad;
  });
  assert.deepEqual(wrong, []);
});
