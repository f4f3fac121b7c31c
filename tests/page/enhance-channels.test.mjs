// Channels through the enhancement run: a source with more than two channels keeps every channel's
// own signal in the downloaded file and is played as a mono listening copy,
// and one- and two-channel sources go through the compressor exactly as a single compressor node
// renders them.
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

// The bytes of the player's two sides and of the download after a run.
const playerAndDownload = () => page.evaluate(async () => {
  const read = async (url) => Array.from(new Uint8Array(await (await fetch(url)).arrayBuffer()));
  return { before: await read(urls.before), after: await read(urls.after), download: await read($('dl').href) };
});

test('past two channels the player plays a mono listening copy of either side; the download keeps every channel', async (t) => {
  // Whole cycles in one second at either rate.
  const tones = [300, 500, 700, 900, 1100, 1300, 1500, 1700, 1900, 2100];
  for (const channels of [2, 3, 10]) {
    await t.test(`${channels} channels`, async () => {
      const source = tones.slice(0, channels).map((freq) => sine({ seconds: 3, freq, amp: 0.3, rate: 44100 })[0]);
      const bytes = wavBytes(source, 44100);
      await choose(page, `spuren${channels}.wav`, bytes);
      assert.equal((await run(page, { mono: false, nr: false })).msg, DONE);
      const got = Object.fromEntries(Object.entries(await playerAndDownload()).map(([k, v]) => [k, Buffer.from(v)]));
      const download = readWav(got.download);
      assert.deepEqual([download.channels, download.rate, download.chans[0].length], [channels, 48000, 3 * 48000]);
      if (channels <= 2) {
        assert.ok(got.before.equals(bytes) && got.after.equals(got.download), 'the player plays the recording and the download');
        return;
      }
      const before = readWav(got.before);
      const after = readWav(got.after);
      // The recording's copy at its own rate, each tone at its equal share of the mix.
      assert.deepEqual([before.channels, before.rate, before.chans[0].length], [1, 44100, 3 * 44100]);
      const shares = tones.slice(0, channels).map((f) => amplitude(before.chans[0], 44100, 44100, f, 44100));
      assert.ok(shares.every((a) => Math.abs(a - 0.3 / channels) < 0.001), `the tones in the recording's copy: ${shares}`);
      assert.deepEqual([after.channels, after.rate, after.chans[0].length], [1, 48000, 3 * 48000]);
      const levels = tones.slice(0, channels).map((f) => amplitude(after.chans[0], 48000, 48000, f, 48000));
      const own = download.chans.map((x, c) => amplitude(x, 48000, 48000, tones[c], 48000));
      levels.forEach((a, c) => assert.ok(Math.abs(a - own[c] / channels) < 0.002, `tone ${c + 1}: ${a} in the result's copy, ${own[c]} in the result`));
    });
  }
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
