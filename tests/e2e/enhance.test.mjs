// The enhancement run inside the real window: a dropped recording comes out as a WAV download.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPodcastWindow } from './display.mjs';
import { wavBytes } from '../page/harness.mjs';
import { giveRecording } from './recording.mjs';

let win;

before(async () => {
  win = await startPodcastWindow({ windowManager: false });
});

after(() => win?.close());

// Two seconds of a voice-like tone with pauses, at 44.1 kHz mono.
function recording() {
  const rate = 44100;
  const samples = new Float32Array(rate * 2);
  for (let i = 0; i < samples.length; i++) {
    const t = i / rate;
    const voiced = Math.floor(t * 4) % 2 === 0;
    samples[i] = voiced ? 0.2 * Math.sin(2 * Math.PI * 180 * t) * (1 + 0.5 * Math.sin(2 * Math.PI * 3 * t)) : 0.001 * Math.sin(i);
  }
  return wavBytes([samples], rate);
}

test('a dropped WAV is enhanced and offered as a WAV download', async () => {
  await giveRecording(win, recording(), 'Gespräch.wav');
  await win.waitFor('return !$("go").disabled && $("finfo").textContent.startsWith("Gespräch.wav · 0:02")',
    'the decoded recording', 20000);
  await win.eval('$("go").click(); return true');
  await win.waitFor('return $("msg").textContent === "Fertig. Hör dir Vorher und Nachher an."', 'the result', 60000);
  const result = await win.eval(`return {
    href: $('dl').href, download: $('dl').download, hidden: $('ab').hidden, stats: $('stats').textContent,
    ok: $('msg').className };`);
  assert.match(result.href, /^blob:/);
  assert.equal(result.download, 'Gespräch_Zorvek-Podcast.wav');
  assert.equal(result.hidden, false);
  assert.equal(result.ok, 'msg ok');
  assert.match(result.stats, /LUFS/);
  const header = await win.eval(`const b = new Uint8Array(await (await fetch($('dl').href)).arrayBuffer());
    return [String.fromCharCode(...b.slice(0, 4)), b[22], new DataView(b.buffer).getUint32(24, true),
            new DataView(b.buffer).getUint16(34, true)];`);
  assert.deepEqual(header, ['RIFF', 1, 48000, 16]);
});
