// Recordings beyond stereo WAV in the real window, made by sox and ffmpeg: AIFF, AIFC, Wave64 and
// MOV of more than two channels, and a MOV of little-endian floats, open with their length (the
// page reads them itself); M4A AAC of 2 and 6 channels opens through the web view's decoder; the
// kinds that the decoder takes down its process with, or hangs on, are refused at once with the
// unreadable-file text; the web view's process lives throughout. An 8-channel MOV with a video track runs with mono off to a download
// that keeps every channel's own tone, and the player plays both sides.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { readWav } from '../page/harness.mjs';
import { chunk, id3Tag } from '../page/recording-fixtures.mjs';
import { DONE, UNREADABLE, assertOwnTones, startRecordingsWindow, toneLevels } from './recordings-window.mjs';

const SECONDS = 3;
const RATE = 48000;

let win;
let recordings;

before(async () => {
  win = await startRecordingsWindow();
  recordings = win.recordings;
});

after(() => win?.close());

// `channels` tones as a sox-made WAV, then converted by ffmpeg with `args` into `name`.
function converted(name, channels, args, { video = false, seconds = SECONDS } = {}) {
  const wav = recordings.multitrack(`${name}.quelle.wav`, channels, 24, seconds);
  const file = path.join(recordings.folder, name);
  const picture = video ? ['-f', 'lavfi', '-i', `testsrc=size=320x240:rate=25:duration=${seconds}`] : [];
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wav, ...picture, ...args, ...(video ? ['-c:v', 'mpeg4'] : []), file]);
  fs.rmSync(wav);
  return file;
}

// A sox-made WAV of `channels` tones, changed by `change(bytes)` and saved as `name`.
function changedWav(name, channels, change) {
  const wav = recordings.multitrack(`${name}.quelle.wav`, channels, 24, SECONDS);
  const bytes = change(fs.readFileSync(wav));
  fs.rmSync(wav);
  return recordings.saved(name, bytes);
}

// The bytes with `chunks` put in after the 12-byte RIFF head.
const withChunksInFront = (chunks) => (bytes) => {
  const out = Buffer.concat([bytes.subarray(0, 12), ...chunks, bytes.subarray(12)]);
  out.writeUInt32LE(out.length - 8, 4);
  return out;
};

// The bytes up to the data chunk's header, its size 0, and a LIST chunk after it.
function emptyDataThenList(bytes) {
  const data = bytes.indexOf('data', 12);
  const list = chunk('LIST', Buffer.from('INFOISFT\x0e\x00\x00\x00Lavf59.27.100\x00', 'latin1'));
  const out = Buffer.concat([bytes.subarray(0, data + 8), list]);
  out.writeUInt32LE(0, data + 4);
  out.writeUInt32LE(out.length - 8, 4);
  return out;
}

const opens = (channels) => ({ channels, frames: SECONDS * RATE, rate: 48 });
const decoded = (channels) => ({ channels });
const REFUSED = 'refused';

test('recordings of every kind open with their length or are refused at once, and the web view\'s process lives on', async (t) => {
  const cases = [
    ['AIFF, 3 channels', () => recordings.multitrack('drei.aiff', 3, 16, SECONDS), opens(3)],
    ['AIFC, 3 channels, 32-bit float', () => recordings.multitrack('drei.aifc', 3, 32, SECONDS, ['-e', 'floating-point']), opens(3)],
    ['Wave64, 3 channels', () => recordings.multitrack('drei.w64', 3, 16, SECONDS), opens(3)],
    ['Wave64, 10 channels', () => recordings.multitrack('zehn.w64', 10, 24, SECONDS), opens(10)],
    ['MOV, PCM of 4 channels', () => converted('vier.mov', 4, ['-c:a', 'pcm_s24le']), opens(4)],
    ['MOV, PCM of 8 channels', () => converted('acht.mov', 8, ['-c:a', 'pcm_s16be']), opens(8)],
    // The decoder reads these samples byte-swapped.
    ['MOV, 32-bit float little-endian of 2 channels', () => converted('zwei-float.mov', 2, ['-c:a', 'pcm_f32le']), opens(2)],
    ['M4A, AAC of 2 channels', () => converted('zwei.m4a', 2, ['-c:a', 'aac']), decoded(2)],
    ['M4A, AAC of 3 channels', () => converted('drei.m4a', 3, ['-c:a', 'aac']), REFUSED],
    ['M4A, AAC of 6 channels', () => converted('sechs.m4a', 6, ['-c:a', 'aac']), decoded(6)],
    ['M4A, AAC of 7 channels', () => converted('sieben.m4a', 7, ['-c:a', 'aac']), REFUSED],
    ['MKA, PCM of 3 channels', () => converted('drei.mka', 3, ['-c:a', 'pcm_s16le']), REFUSED],
    ['SPHERE, 10 channels', () => recordings.multitrack('zehn.sph', 10, 16, SECONDS), REFUSED],
    ['WAV of 10 channels behind an ID3 tag', () => changedWav('zehn-id3.wav', 10, (b) => Buffer.concat([id3Tag(2000), b])), opens(10)],
    ['WAV of 10 channels with 65 chunks before its format',
      () => changedWav('zehn-65.wav', 10, withChunksInFront(Array.from({ length: 65 }, () => chunk('junk', Buffer.from('ab'))))), opens(10)],
    ['WAV of 4 channels whose empty data chunk is followed by a LIST chunk', () => changedWav('leer-list.wav', 4, emptyDataThenList), REFUSED],
  ];
  const processes = recordings.webProcesses();
  await win.eval('window.beforeTheFiles = true; return true');
  for (const [name, make, want] of cases) {
    await t.test(name, async () => {
      const file = make();
      const base = path.basename(file);
      const opened = await recordings.chooseInDialog(file);
      if (want === REFUSED) {
        assert.deepEqual(opened, { finfo: '', msg: UNREADABLE, go: false, channels: null, frames: null });
      } else if (want.frames) {
        assert.deepEqual(opened, {
          finfo: `${base} · 0:0${SECONDS} · ${want.rate} kHz · Stereo`, msg: '', go: true, channels: want.channels, frames: want.frames,
        });
      } else {
        // The decoder decodes at the output device's rate.
        assert.match(opened.finfo, new RegExp(`^${base.replace('.', '\\.')} · 0:0${SECONDS} · [\\d.]+ kHz · ${want.channels > 1 ? 'Stereo' : 'Mono'}$`));
        assert.deepEqual([opened.msg, opened.go, opened.channels], ['', true, want.channels]);
      }
    });
  }
  assert.deepEqual([recordings.webProcesses(), await win.eval('return window.beforeTheFiles')], [processes, true]);
  assert.doesNotMatch(win.stderr(), /the web view's process crashed/);
});

test('an 8-channel MOV with a video track runs with mono off, plays, and its download keeps every channel\'s own tone', async () => {
  const channels = 8;
  const file = converted('kamera.mov', channels, ['-c:a', 'pcm_s24le', '-shortest'], { video: true, seconds: 5 });
  assert.deepEqual(await recordings.chooseInDialog(file), {
    finfo: 'kamera.mov · 0:05 · 48 kHz · Stereo', msg: '', go: true, channels, frames: 5 * RATE,
  });
  assert.equal(await recordings.runToTheEnd({ mono: false }), DONE);
  await recordings.assertBothSidesPlay(5, 'e2e-mov-8-channels.png');
  const wav = readWav(await recordings.download());
  assert.deepEqual([wav.channels, wav.rate, wav.chans[0].length], [channels, RATE, 5 * RATE]);
  assertOwnTones(wav.chans.map((x) => toneLevels(x, channels)));
});
