// The enhancement run's output in the real window, byte for byte: faster step code must not change
// the WAV file. The digests below were taken from the run before its steps were reworked for speed;
// a new web engine whose renders differ is the one legitimate reason to take them again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPodcastWindow } from './display.mjs';
import { wavBytes } from '../page/harness.mjs';
import { speechLike } from '../page/enhance-lib.mjs';
import { giveRecording } from './recording.mjs';

// Per option pair: the source's, the compressed buffer's and the result's loudness, and the WAV's digest.
const EXPECTED = [
  {
    mono: true, nr: true,
    lufs: [-17.123293664487722, -19.002052399036, -16.00000000024786],
    sha256: '1157f4fe185a65ca57d03bd87f395dfa167dc2429a4abf165561c09cf2eb6902',
  },
  {
    mono: true, nr: false,
    lufs: [-17.123293664487722, -18.978147923427773, -15.999999999378744],
    sha256: 'df721ce89d7ee9dabfca0651a6bb9d675b1aecef34ee29c77a505d7ea64ec973',
  },
  {
    mono: false, nr: true,
    lufs: [-17.123293664487722, -16.579868059229437, -16.00000000035536],
    sha256: 'de8066bddb92d7aeb1e5ea8d9bfdee42a5e72d0a20786268b366922213cc7469',
  },
  {
    mono: false, nr: false,
    lufs: [-17.123293664487722, -16.51569163131644, -15.999999999495246],
    sha256: 'd1220f8aab1854da5a781e07a93f5e0b9ec601b219709dcef6bd035477e37b2b',
  },
];
// Reordering a filter's sums moves a loudness figure by rounding only.
const LUFS_TOLERANCE = 1e-9;

let win;

before(async () => {
  win = await startPodcastWindow({ windowManager: false });
  // Twenty seconds of stereo speech over noise at 44.1 kHz, so the renders also resample.
  const rate = 44100;
  const bytes = wavBytes(speechLike({ seconds: 20, rate, channels: 2, noise: 0.004, seed: 14 }), rate);
  await giveRecording(win, bytes, 'fest.wav');
  await win.waitFor('return !$("go").disabled && $("finfo").textContent.startsWith("fest.wav")', 'the decoded recording', 20000);
  // The run's three measurements (source, before the gain, result), unrounded.
  await win.eval('const measure = lufs; window.lufs = (...a) => { const v = measure(...a); measured.push(v); return v; }; return true');
});

after(() => win?.close());

async function runWith({ mono, nr }) {
  await win.eval(`$('mono').checked = ${mono}; $('nr').checked = ${nr}; $('msg').textContent = ''; window.measured = []; $('go').click(); return true`);
  await win.waitFor('return $("msg").textContent === "Fertig. Hör dir Vorher und Nachher an."', 'the result', 60000);
  return win.eval(`
    const bytes = await (await fetch($('dl').href)).arrayBuffer();
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { lufs: measured, sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join('') };`);
}

test('the WAV of a fixed recording is byte for byte the same for every mono and noise option', async () => {
  const seen = [];
  for (const { mono, nr } of EXPECTED) seen.push({ mono, nr, ...(await runWith({ mono, nr })) });
  const near = (row, i) => ({
    ...row, lufs: row.lufs.map((l, k) => (Math.abs(l - EXPECTED[i].lufs[k]) <= LUFS_TOLERANCE ? EXPECTED[i].lufs[k] : l)),
  });
  assert.deepEqual(seen.map(near), EXPECTED);
});
