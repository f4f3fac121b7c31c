// Recordings as users bring them, opened in the real window through its file dialog: files that
// hold no audio, a recording of a single frame, multitrack WAVs of 3 to 16 channels run to a
// download that keeps every channel's own tone and to a player that plays both sides, a recording
// whose header was never finished, multichannel WAVs that the page cannot read, and the drop zone
// opened from the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { BUILD } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';
import { readWav, sine, wavBytes } from '../page/harness.mjs';
import { DONE, UNREADABLE, assertOwnTones, startRecordingsWindow, toneLevels } from './recordings-window.mjs';

let win;
let saved;
let multitrack;
let chooseInDialog;
let runToTheEnd;
let download;
let webProcesses;
let assertBothSidesPlay;

before(async () => {
  win = await startRecordingsWindow();
  ({ saved, multitrack, chooseInDialog, runToTheEnd, download, webProcesses, assertBothSidesPlay } = win.recordings);
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { env: win.display.env });

test('a file that holds no audio shows the unreadable-file text at once, and the next file opens', async () => {
  const empty = saved('leer.wav', Buffer.alloc(0));
  const header = saved('nur-kopf.wav', wavBytes([new Float32Array(0)], 48000));
  const headerOfFour = saved('nur-kopf-4.wav', wavBytes(Array.from({ length: 4 }, () => new Float32Array(0)), 48000));
  for (const file of [empty, header, headerOfFour]) {
    assert.deepEqual(await chooseInDialog(file), { finfo: '', msg: UNREADABLE, go: false, channels: null, frames: null },
      path.basename(file));
    assert.equal(await win.eval('return !$("sgo").disabled'), true);
  }
  const good = saved('gut.wav', wavBytes(sine({ seconds: 1, rate: 48000 }), 48000));
  // The web view decodes at its output device's rate.
  assert.match((await chooseInDialog(good)).finfo, /^gut\.wav · 0:01 · [\d.]+ kHz · Mono$/);
});

test('a recording of a single frame opens as 0:00 and runs to the end', async () => {
  const one = saved('ein-frame.wav', wavBytes([Float32Array.of(0.25)], 48000));
  const opened = await chooseInDialog(one);
  assert.match(opened.finfo, /^ein-frame\.wav · 0:00 · /);
  assert.deepEqual([opened.go, opened.channels, opened.frames > 0], [true, 1, true]);
  assert.equal(await runToTheEnd({ mono: true }), DONE);
});

test('multitrack WAVs of 3 to 16 channels open with their length, run, keep every channel\'s tone and play', async (t) => {
  const cases = [
    { channels: 3, bits: 16, mono: false },
    { channels: 5, bits: 16, mono: false },
    { channels: 7, bits: 16, mono: false },
    { channels: 8, bits: 16, mono: false },
    // Eight microphones and a stereo mix, as a field recorder writes them.
    { channels: 10, bits: 24, mono: false },
    { channels: 16, bits: 24, mono: true },
  ];
  for (const { channels, bits, mono } of cases) {
    await t.test(`${channels} channels, ${bits}-bit, mono ${mono ? 'on' : 'off'}`, async () => {
      const name = `spur${channels}.wav`;
      const file = multitrack(name, channels, bits);
      assert.deepEqual(await chooseInDialog(file), {
        finfo: `${name} · 0:05 · 48 kHz · Stereo`, msg: '', go: true, channels, frames: 5 * 48000,
      });
      assert.equal(await runToTheEnd({ mono }), DONE);
      await assertBothSidesPlay(5, `e2e-player-${channels}-channels.png`);
      const wav = readWav(await download());
      assert.deepEqual([wav.channels, wav.rate, wav.chans[0].length], [mono ? 1 : channels, 48000, 5 * 48000]);
      if (mono) {
        // Every channel's tone is in the mix, at a like level.
        const levels = toneLevels(wav.chans[0], channels);
        assert.ok(Math.min(...levels) > 0.005 && Math.max(...levels) / Math.min(...levels) < 2, `the tones in the mix: ${levels}`);
      } else {
        assertOwnTones(wav.chans.map((x) => toneLevels(x, channels)));
      }
    });
  }
});

test('a four-channel WAV whose header was never finished opens with its full length', async () => {
  const file = multitrack('stromausfall.wav', 4, 24, 3);
  const bytes = fs.readFileSync(file);
  // A recorder that loses power leaves the RIFF and data sizes at 0.
  bytes.writeUInt32LE(0, 4);
  bytes.writeUInt32LE(0, bytes.indexOf('data') + 4);
  fs.writeFileSync(file, bytes);
  assert.deepEqual(await chooseInDialog(file), {
    finfo: 'stromausfall.wav · 0:03 · 48 kHz · Stereo', msg: '', go: true, channels: 4, frames: 3 * 48000,
  });
});

// The chunks of a WAV file after its 12-byte head, each with its padding.
function chunksOf(bytes) {
  const chunks = [];
  for (let pos = 12; pos + 8 <= bytes.length;) {
    const size = bytes.readUInt32LE(pos + 4);
    chunks.push(bytes.subarray(pos, pos + 8 + size + (size & 1)));
    pos += 8 + size + (size & 1);
  }
  return chunks;
}

const isData = (c) => c.toString('latin1', 0, 4) === 'data';

// The file's chunks in another order, its data chunk first.
const dataFirst = (bytes) => Buffer.concat([bytes.subarray(0, 12), ...chunksOf(bytes).filter(isData),
  ...chunksOf(bytes).filter((c) => !isData(c))]);

// The file in an RF64 container, whose sizes stand in its ds64 chunk.
function rf64(bytes) {
  const ds64 = Buffer.alloc(8 + 28);
  ds64.write('ds64');
  ds64.writeUInt32LE(28, 4);
  const out = Buffer.concat([bytes.subarray(0, 12), ds64, bytes.subarray(12)]);
  out.write('RF64');
  out.writeUInt32LE(0xffffffff, 4);
  out.writeBigUInt64LE(BigInt(out.length - 8), 20);
  const data = out.indexOf('data', 12);
  out.writeBigUInt64LE(BigInt(out.readUInt32LE(data + 4)), 28);
  out.writeUInt32LE(0xffffffff, data + 4);
  return out;
}

test('multichannel WAVs that the page cannot read show the unreadable-file text, and the page lives on', async (t) => {
  const ten = fs.readFileSync(multitrack('zehn.wav', 10, 24, 1));
  const cases = [
    ['33 channels', fs.readFileSync(multitrack('dreiunddreissig.wav', 33, 16, 1))],
    ['10 channels, the data before the format', dataFirst(ten)],
    ['10 channels in an RF64 file', rf64(ten)],
  ];
  const processes = webProcesses();
  await win.eval('window.beforeTheFiles = true; return true');
  for (const [name, bytes] of cases) {
    await t.test(name, async () => {
      const file = saved(`${name}.wav`, bytes);
      assert.deepEqual(await chooseInDialog(file), { finfo: '', msg: UNREADABLE, go: false, channels: null, frames: null });
    });
  }
  assert.deepEqual([webProcesses(), await win.eval('return window.beforeTheFiles')], [processes, true]);
  assert.doesNotMatch(win.stderr(), /the web view's process crashed/);
});

// Presses Tab until the drop zone has the focus; gives the presses it took.
async function tabToTheZone() {
  await click(win.display, await screenPoint(win, '.hint'));
  for (let presses = 1; presses <= 20; presses++) {
    xdotool('key', 'Tab');
    await sleep(100);
    if (await win.eval('return document.activeElement === $("drop")')) return presses;
  }
  throw new Error('Tab never reached the drop zone');
}

test('the keyboard reaches the drop zone with Tab, and Enter or Space opens the file dialog', async (t) => {
  await t.test('a click on the zone shows no focus ring', async () => {
    await chooseInDialog(saved('maus.wav', wavBytes(sine({ seconds: 1, rate: 48000 }), 48000)));
    await click(win.display, await screenPoint(win, '.hint'));
    await win.waitFor(`return getComputedStyle($('drop')).borderTopColor === 'rgba(180, 138, 247, 0.45)'`, 'the zone at rest');
    assert.equal(await win.eval(`return getComputedStyle($('drop')).boxShadow`), 'none');
  });
  for (const key of ['Return', 'space']) {
    await t.test(key, async () => {
      const file = saved(`taste-${key}.wav`, wavBytes(sine({ seconds: 2, rate: 48000 }), 48000));
      await win.choose(file);
      await tabToTheZone();
      // The border colour changes over a fifth of a second.
      const ring = await win.waitFor(`const s = getComputedStyle($('drop'));
        return s.borderTopColor === 'rgb(180, 138, 247)' && [s.borderTopColor, s.boxShadow, s.outlineStyle]`, 'the focus ring');
      assert.deepEqual(ring, ['rgb(180, 138, 247)', 'rgba(180, 138, 247, 0.2) 0px 0px 0px 3px', 'none']);
      if (key === 'Return') assert.equal(await win.snapshot(path.join(BUILD, 'e2e-drop-focus.png')), true);
      xdotool('key', key);
      await win.waitFor(`return $('finfo').textContent.startsWith(${JSON.stringify(path.basename(file) + ' · 0:02 · ')})`,
        'the file chosen from the keyboard');
    });
  }
});
