// The voice-enhancement run in the page, driven like a user: a WAV file is chosen, "Stimme verbessern"
// is clicked, the result is checked in the page and the downloaded file with soxi and libebur128.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { wavBytes, sine } from './harness.mjs';
import { CEIL, DONE, STATS, choose, ebur128, run, runSetup, speechLike } from './enhance-lib.mjs';

let h, page;
before(async () => {
  ({ h, page } = await runSetup());
});
after(() => h.close());

const speech = speechLike({ seconds: 8, channels: 2, noise: 0.003, seed: 11 });

test('every strength and target: the result sits on the target, under the ceiling, at 48 kHz', async () => {
  await choose(page, 'talk.wav', wavBytes(speech, 48000));
  await page.evaluate(() => {
    window.calls = [];
    const measure = (window.plainLufs = window.lufs);
    const limit = window.gainLimit;
    window.lufs = (b, rate) => { const l = measure(b, rate); window.calls.push(['lufs', l]); return l; };
    window.gainLimit = (b, g) => { window.calls.push(['gain', g]); return limit(b, g); };
  });
  for (const strength of ['1', '2', '3']) {
    for (const target of ['-16', '-14', '-23']) {
      const status = await run(page, { strength, target });
      assert.equal(status.msg, DONE);
      const r = await page.evaluate(() => {
        const calls = window.calls.splice(0);
        let peak = 0;
        for (const v of outBuf.getChannelData(0)) peak = Math.max(peak, Math.abs(v));
        return { calls, l2: plainLufs(outBuf), peak, rate: outBuf.sampleRate, length: outBuf.length, ch: outBuf.numberOfChannels, srcLen: src.length };
      });
      const what = `strength ${strength}, target ${target}`;
      // The gain follows the measurement right before it (the compressed buffer's, L1).
      const g = r.calls.findIndex(([k]) => k === 'gain');
      const [[, l1], [, gain]] = r.calls.slice(g - 1);
      assert.equal(gain, Math.min(30, Math.max(-20, Number(target) - l1)), what);
      assert.ok(Math.abs(r.l2 - Number(target)) < 0.5, `${what}: ${r.l2}`);
      assert.ok(r.peak <= CEIL, `${what}: peak ${r.peak}`);
      assert.equal(r.rate, 48000);
      assert.equal(r.ch, 1);
      assert.equal(r.length, Math.ceil((r.srcLen * 48000) / 44100));
      const [, , after, layout] = status.stats.match(STATS);
      assert.equal(after, (Math.round(r.l2 * 10) / 10).toFixed(1));
      assert.equal(layout, 'Mono');
    }
  }
});

test('gain from the first measurement: none when the meter finds nothing, at most +30 dB otherwise', async (t) => {
  const cases = [
    // name, source, gain handed to the limiter, the loudness line's figures
    ['a loud clip of 0.3 s, shorter than one gating block', sine({ seconds: 0.3, freq: 997, amp: 0.99 }), 0, ['-70.0', '-70.0']],
    ['a quiet clip of 0.3 s', sine({ seconds: 0.3, freq: 997, amp: 0.02 }), 0, ['-70.0', '-70.0']],
    ['a silent recording', [new Float32Array(48000 * 2)], 0, ['-70.0', '-70.0']],
    ['a measurable whisper', sine({ seconds: 2, freq: 997, amp: 0.003 }), 30, null],
  ];
  for (const [name, source, gain, figures] of cases) {
    await t.test(name, async () => {
      await choose(page, 'clip.wav', wavBytes(source, 48000));
      await page.evaluate(() => { window.calls = []; });
      const status = await run(page, { target: '-16' });
      assert.equal(status.msg, DONE);
      const r = await page.evaluate(() => {
        let peak = 0;
        for (const v of outBuf.getChannelData(0)) peak = Math.max(peak, Math.abs(v));
        return { gains: window.calls.filter(([k]) => k === 'gain').map(([, g]) => g), peak };
      });
      assert.deepEqual(r.gains, [gain]);
      assert.ok(r.peak <= CEIL, `peak ${r.peak}`);
      const [, before, after] = status.stats.match(STATS);
      if (figures) assert.deepEqual([before, after], figures);
    });
  }
});

// Downloads the WAV through the link, as a user would, and reads it with soxi and libebur128.
async function download() {
  const [dl] = await Promise.all([page.waitForEvent('download'), page.click('#dl')]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-dl-'));
  try {
    const file = path.join(dir, dl.suggestedFilename());
    await dl.saveAs(file);
    const soxi = (flag) => execFileSync('soxi', [flag, file], { encoding: 'utf8' }).trim();
    return {
      name: dl.suggestedFilename(),
      channels: Number(soxi('-c')), rate: Number(soxi('-r')), bits: Number(soxi('-b')), encoding: soxi('-e'),
      loudness: ebur128([fs.readFileSync(file)])[0],
    };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('mono and stereo output as chosen; the download opens in soxi as 16-bit 48 kHz with the loudness shown', async () => {
  const original = wavBytes(speech, 48000);
  const [sourceLoudness] = ebur128([original]);
  await choose(page, 'interview.m4a', original);
  for (const [mono, channels, layout] of [[true, 1, 'Mono'], [false, 2, 'Stereo']]) {
    const status = await run(page, { mono, target: '-16' });
    const [, before, after, shown] = status.stats.match(STATS);
    assert.equal(shown, layout);
    // The source was decoded at 44.1 kHz; its figure is still the recording's own loudness.
    assert.ok(Math.abs(Number(before) - sourceLoudness) <= 0.1, `before ${before} vs ${sourceLoudness}`);
    const file = await download();
    assert.equal(file.name, 'interview_Zorvek-Podcast.wav');
    assert.deepEqual([file.channels, file.rate, file.bits, file.encoding], [channels, 48000, 16, 'Signed Integer PCM']);
    assert.ok(Math.abs(file.loudness - Number(after)) <= 0.1, `file ${file.loudness} vs shown ${after}`);
  }
});

test('a one-channel source with mono output off stays mono', async () => {
  await choose(page, 'solo.wav', wavBytes(speechLike({ seconds: 2, seed: 12 }), 48000));
  const status = await run(page, { mono: false });
  assert.match(status.stats, / · Mono$/);
  assert.equal(await page.evaluate(() => outBuf.numberOfChannels), 1);
});
