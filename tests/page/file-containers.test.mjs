// Recordings of more than two channels beyond WAV: AIFF and AIFC, Wave64 and the sound tracks of
// MOV and MP4 files read by the page itself, sample for sample in every sample format and byte
// order they come in; the containers whose channels the page tells from their headers and refuses
// without asking the decoder, or hands to it where it decodes them right; the files of one or two
// channels that the page reads as the decoder does not; and those that go to the decoder as before.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setup } from './harness.mjs';
import {
  HEADER_WINDOW, ADPCM, plainSamples, plainFloats, aiffFile, w64File, movFile, id3Tag, countOpening, openInPage,
} from './recording-fixtures.mjs';

let h;
let page;
let folder;
before(async () => {
  h = await setup();
  page = await h.page();
  await countOpening(page);
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-containers-'));
});
after(async () => {
  await h.close();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Each case: name, the samples (plainSamples), the file's bytes made of them, and its rate.
async function readsSampleForSample(t, cases) {
  for (const [name, s, bytes, rate = 48000] of cases) {
    await t.test(name, async () => {
      const { read, decoded, decodeAudioData } = await openInPage(page, bytes);
      assert.deepEqual([decoded, decodeAudioData], [0, 0], 'read by the page');
      assert.equal(read.rate, rate, 'the file\'s own rate');
      assert.deepEqual(read.chans, plainFloats(s));
    });
  }
}

const ints = (bits, channels, little = false, frames) => plainSamples({ bits, little, channels, frames });
const floats = (bits, channels, little = false) => plainSamples({ kind: 'float', bits, little, channels });

test('AIFF and AIFC files of 3 to 8 channels in every plain sample format', async (t) => {
  const twelve = ints(16, 3);
  // 12-bit samples stand in the high bits of two bytes.
  twelve.samples = twelve.samples.map((x) => x.map((v) => v & ~0xf));
  const s8 = ints(8, 3);
  const s16 = ints(16, 4);
  const s24 = ints(24, 5);
  const s32 = ints(32, 6);
  const cases = [
    ['AIFF 8-bit, signed', s8, aiffFile(s8)],
    ['AIFF 12-bit', twelve, aiffFile(twelve, { bits: 12 })],
    ['AIFF 16-bit at 44.1 kHz', s16, aiffFile(s16, { rate: 44100 }), 44100],
    ['AIFF 24-bit at 96 kHz', s24, aiffFile(s24, { rate: 96000 }), 96000],
    ['AIFF 32-bit', s32, aiffFile(s32)],
    ['AIFF with SSND before COMM and an offset in SSND', s24, aiffFile(s24, { ssndFirst: true, offset: 12 })],
    ['AIFC NONE 16-bit', s16, aiffFile(s16, { compression: 'NONE' })],
    ['AIFC twos 24-bit', s24, aiffFile(s24, { compression: 'twos' })],
    ['AIFC sowt 16-bit', ints(16, 4, true), aiffFile(ints(16, 4, true), { compression: 'sowt' })],
    ['AIFC sowt 24-bit', ints(24, 8, true), aiffFile(ints(24, 8, true), { compression: 'sowt' })],
    ['AIFC in24', s24, aiffFile(s24, { compression: 'in24' })],
    ['AIFC in32', s32, aiffFile(s32, { compression: 'in32' })],
    ['AIFC raw, unsigned 8-bit', plainSamples({ kind: 'uint', bits: 8, channels: 3 }),
      aiffFile(plainSamples({ kind: 'uint', bits: 8, channels: 3 }), { compression: 'raw ' })],
    ['AIFC fl32', floats(32, 7), aiffFile(floats(32, 7), { compression: 'fl32' })],
    ['AIFC FL32', floats(32, 3), aiffFile(floats(32, 3), { compression: 'FL32' })],
    ['AIFC fl64', floats(64, 8), aiffFile(floats(64, 8), { compression: 'fl64' })],
    ['AIFC FL64, SSND first', floats(64, 4), aiffFile(floats(64, 4), { compression: 'FL64', ssndFirst: true })],
  ];
  await readsSampleForSample(t, cases);
});

test('Wave64 files in WAV\'s sample formats', async (t) => {
  const s24 = ints(24, 10, true);
  const cases = [
    ['16-bit, 3 channels', ints(16, 3, true), w64File(ints(16, 3, true))],
    ['24-bit, 10 channels, after a chunk of odd size', s24, w64File(s24, { before: [['levl', Buffer.alloc(13)]] })],
    ['32-bit float, 4 channels', floats(32, 4, true), w64File(floats(32, 4, true))],
    ['8-bit, unsigned', plainSamples({ kind: 'uint', bits: 8, channels: 5 }), w64File(plainSamples({ kind: 'uint', bits: 8, channels: 5 }))],
  ];
  await readsSampleForSample(t, cases);
});

test('MOV and MP4 sound tracks of plain samples, as cameras and recorders write them', async (t) => {
  const be16 = ints(16, 4);
  const le24 = ints(24, 8, true);
  const be24 = ints(24, 5);
  const cases = [
    ['twos, 16-bit big-endian, 4 channels', be16, movFile(be16, { format: 'twos' })],
    ['sowt, 16-bit little-endian, 3 channels', ints(16, 3, true), movFile(ints(16, 3, true), { format: 'sowt' })],
    ['twos, signed 8-bit', ints(8, 3), movFile(ints(8, 3), { format: 'twos' })],
    ['raw, unsigned 8-bit', plainSamples({ kind: 'uint', bits: 8, channels: 6 }),
      movFile(plainSamples({ kind: 'uint', bits: 8, channels: 6 }), { format: 'raw ' })],
    ['in24 big-endian, version 1', be24, movFile(be24, { format: 'in24', version: 1 })],
    ['in24 little-endian by its enda atom, version 1, 8 channels', le24, movFile(le24, { format: 'in24', version: 1, enda: 1 })],
    ['in32 big-endian, enda 0', ints(32, 4), movFile(ints(32, 4), { format: 'in32', version: 1, enda: 0 })],
    ['in32 little-endian', ints(32, 4, true), movFile(ints(32, 4, true), { format: 'in32', version: 1, enda: 1 })],
    ['fl32 big-endian', floats(32, 6), movFile(floats(32, 6), { format: 'fl32', version: 1 })],
    ['fl64 little-endian', floats(64, 3, true), movFile(floats(64, 3, true), { format: 'fl64', version: 1, enda: 1 })],
    ['lpcm version 2, signed 24-bit little-endian, 8 channels at 96 kHz', le24,
      movFile(le24, { format: 'lpcm', version: 2, flags: 4 | 8, rate: 96000 }), 96000],
    ['lpcm version 2, signed 16-bit big-endian', be16, movFile(be16, { format: 'lpcm', version: 2, flags: 2 | 4 | 8 })],
    ['lpcm version 2, 32-bit float big-endian', floats(32, 5), movFile(floats(32, 5), { format: 'lpcm', version: 2, flags: 1 | 2 | 8 })],
    ['lpcm version 2, 64-bit float little-endian', floats(64, 4, true), movFile(floats(64, 4, true), { format: 'lpcm', version: 2, flags: 1 | 8 })],
    ['ISO ipcm, 24-bit little-endian by pcmC, samples of 4 frames', ints(24, 4, true),
      movFile(ints(24, 4, true), { format: 'ipcm', brand: 'isom', pcmC: { little: true }, stsz: 4 })],
    ['ISO fpcm, 32-bit big-endian', floats(32, 3), movFile(floats(32, 3), { format: 'fpcm', brand: 'mp42', pcmC: { little: false } })],
    ['ISO ipcm at 96 kHz, the rate from the track\'s time scale', be16,
      movFile(be16, { format: 'ipcm', brand: 'isom', pcmC: { little: false }, rate: 96000 }), 96000],
    ['ISO ipcm at 192 kHz, the rate from its srat box', be16,
      movFile(be16, { format: 'ipcm', brand: 'isom', pcmC: { little: false }, rate: 192000, srat: true, timescale: 1000 }), 192000],
    ['twos at 44.1 kHz in a track of another time scale', be16, movFile(be16, { format: 'twos', rate: 44100, timescale: 600 }), 44100],
  ];
  await readsSampleForSample(t, cases);
});

test('MOV sample tables: many chunks with video between them, the movie atom after or before the samples, 64-bit offsets and sizes', async (t) => {
  const s = ints(24, 8, true, 1000);
  const mov = (shape) => movFile(s, { format: 'in24', version: 1, enda: 1, ...shape });
  const chunks = [100, 300, 250, 7, 343];
  const cases = [
    ['many chunks of differing sizes, video chunks between them', s, mov({ chunks, video: true })],
    ['the same, the movie atom first', s, mov({ chunks, video: true, moovFirst: true })],
    ['64-bit chunk offsets', s, mov({ chunks, video: true, co64: true })],
    ['a 64-bit size of the media data atom', s, mov({ chunks, largeMdat: true })],
    ['a size per sample', s, mov({ chunks, stsz: 'each' })],
    ['QuickTime\'s sample size of 1', s, mov({ chunks, stsz: 'one', video: true })],
    ['1000 chunks of one frame', s, mov({ chunks: Array(1000).fill(1), video: true })],
  ];
  await readsSampleForSample(t, cases);
  await t.test('a file cut short keeps the whole frames it holds', async () => {
    const cut = ints(16, 4, false, 600);
    const { read } = await openInPage(page, movFile(cut, { format: 'twos', moovFirst: true, chunks: [200, 200, 200], cut: 8 * 150 + 3 }));
    assert.deepEqual(read.chans, plainFloats(cut).map((x) => x.slice(0, 449)));
  });
  await t.test('neighbouring chunks are read together, not one read each', async () => {
    const { reads } = await openInPage(page, mov({ chunks: Array(1000).fill(1), video: true }));
    assert.ok(reads <= 4, `${reads} reads`);
  });
});

// ---- Files whose channels the page tells and that it refuses ----

// A file made by ffmpeg of `channels` tones from a sox-made WAV, with its output options and,
// with `video`, a video track beside.
function ffmpeg(name, channels, args, { video = false } = {}) {
  const file = path.join(folder, name);
  const wav = path.join(folder, `${channels}.wav`);
  if (!fs.existsSync(wav)) sox(path.basename(wav), channels, ['-b', '16']);
  const picture = video ? ['-f', 'lavfi', '-i', 'testsrc=size=160x120:rate=25:duration=0.2', '-c:v', 'mpeg4'] : [];
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wav, ...picture, ...args, file]);
  return fs.readFileSync(file);
}

// A file made by sox of `channels` tones, with its output options.
function sox(name, channels, args = []) {
  const file = path.join(folder, name);
  const tones = Array.from({ length: channels }, (_, c) => ['sine', String(300 + 100 * c)]).flat();
  execFileSync('sox', ['-n', '-r', '48000', '-c', String(channels), ...args, file, 'synth', '0.2', ...tones, 'vol', '0.2']);
  return fs.readFileSync(file);
}

test('files of more than two channels that the page does not read are refused from their headers, never decoded', async (t) => {
  const ulaw = plainSamples({ bits: 8, channels: 3 });
  const cases = [
    ['M4A, AAC of 3 channels', () => ffmpeg('drei.m4a', 3, ['-c:a', 'aac'])],
    ['M4A, AAC of 7 channels', () => ffmpeg('sieben.m4a', 7, ['-c:a', 'aac'])],
    ['M4A, AAC of 8 channels', () => ffmpeg('acht.m4a', 8, ['-c:a', 'aac'])],
    ['MOV, AAC of 3 channels', () => ffmpeg('drei-aac.mov', 3, ['-c:a', 'aac'])],
    ['ADTS AAC of 3 channels', () => ffmpeg('drei.aac', 3, ['-c:a', 'aac'])],
    ['ADTS AAC of 7 channels', () => ffmpeg('sieben.aac', 7, ['-c:a', 'aac'])],
    ['MKA, PCM of 3 channels', () => ffmpeg('drei.mka', 3, ['-c:a', 'pcm_s16le'])],
    ['MKA, Vorbis of 7 channels', () => ffmpeg('sieben.mka', 7, ['-c:a', 'libvorbis'])],
    ['WebM, Opus of 7 channels', () => ffmpeg('sieben.webm', 7, ['-c:a', 'libopus'])],
    ['Ogg Vorbis of 3 channels', () => ffmpeg('drei.ogg', 3, ['-c:a', 'libvorbis'])],
    ['Ogg Opus of 8 channels', () => ffmpeg('acht.opus', 8, ['-c:a', 'libopus'])],
    ['FLAC in Ogg of 3 channels', () => ffmpeg('drei-flac.ogg', 3, ['-c:a', 'flac'])],
    ['FLAC of 3 channels', () => ffmpeg('drei.flac', 3, [])],
    ['FLAC of 8 channels behind an ID3 tag', () => Buffer.concat([id3Tag(300), ffmpeg('acht.flac', 8, [])])],
    ['SPHERE of 10 channels', () => sox('zehn.sph', 10, ['-b', '16'])],
    ['AIFC, u-law of 3 channels', () => aiffFile(ulaw, { compression: 'ulaw' })],
    ['MOV, u-law of 4 channels', () => movFile(plainSamples({ bits: 8, channels: 4 }), { format: 'ulaw' })],
    ['MOV, non-interleaved lpcm of 4 channels', () => movFile(ints(16, 4), { format: 'lpcm', version: 2, flags: 2 | 4 | 8 | 32 })],
    ['Wave64, ADPCM of 4 channels', () => w64File(ints(16, 4, true), { code: ADPCM })],
    ['M4A, AAC of 4 channels (4.0)', () => ffmpeg('vier.m4a', 4, ['-af', 'channelmap=channel_layout=4.0', '-c:a', 'aac'])],
    ['M4A, AAC of 6 channels in a program config element', () => ffmpeg('sechs-pce.m4a', 6, ['-af', 'channelmap=channel_layout=5.1(side)', '-c:a', 'aac'])],
    ['M4A, ALAC of 7 channels', () => ffmpeg('sieben-alac.m4a', 7, ['-c:a', 'alac'])],
    ['Ogg Opus of 6 channels, mapping family 255', () => ffmpeg('sechs-255.opus', 6, ['-c:a', 'libopus', '-mapping_family', '255'])],
    ['MKA, 32-bit PCM of 6 channels', () => ffmpeg('sechs-32.mka', 6, ['-c:a', 'pcm_s32le'])],
    ['FLAC of 7 channels', () => ffmpeg('sieben.flac', 7, [])],
  ];
  for (const [name, make] of cases) {
    await t.test(name, async () => {
      const bytes = make();
      const { read, decoded, decodeAudioData, bytesRead } = await openInPage(page, bytes);
      assert.deepEqual({ read, decoded, decodeAudioData }, { read: null, decoded: 0, decodeAudioData: 0 });
      assert.ok(bytesRead <= 2 * HEADER_WINDOW, `${bytesRead} bytes read`);
    });
  }
});

test('recordings of more than two channels that the decoder decodes right go to it', async (t) => {
  const cases = [
    ['M4A, AAC of 6 channels (5.1)', () => ffmpeg('sechs.m4a', 6, ['-af', 'channelmap=channel_layout=5.1', '-c:a', 'aac'])],
    ['M4A, AAC of 5 channels (5.0)', () => ffmpeg('fuenf.m4a', 5, ['-af', 'channelmap=channel_layout=5.0', '-c:a', 'aac'])],
    ['MOV, AAC of 6 channels with video', () => ffmpeg('sechs-aac.mov', 6, ['-af', 'channelmap=channel_layout=5.1', '-c:a', 'aac'], { video: true })],
    ['M4A, ALAC of 6 channels', () => ffmpeg('sechs-alac.m4a', 6, ['-af', 'channelmap=channel_layout=5.1', '-c:a', 'alac'])],
    ['ADTS AAC of 6 channels', () => ffmpeg('sechs.aac', 6, ['-af', 'channelmap=channel_layout=5.1', '-c:a', 'aac'])],
    ['FLAC of 4 channels behind an ID3 tag', () => Buffer.concat([id3Tag(300), ffmpeg('vier.flac', 4, [])])],
    ['FLAC in Ogg of 5 channels', () => ffmpeg('fuenf-flac.ogg', 5, ['-c:a', 'flac'])],
    ['Ogg Vorbis of 4 channels', () => ffmpeg('vier.ogg', 4, ['-c:a', 'libvorbis'])],
    ['Ogg Opus of 6 channels', () => ffmpeg('sechs.opus', 6, ['-af', 'channelmap=channel_layout=5.1', '-c:a', 'libopus'])],
    ['WebM, Opus of 5 channels', () => ffmpeg('fuenf.webm', 5, ['-af', 'channelmap=channel_layout=5.0', '-c:a', 'libopus'])],
    ['MKA, 24-bit PCM of 4 channels', () => ffmpeg('vier.mka', 4, ['-c:a', 'pcm_s24le'])],
    ['MKA, 32-bit float PCM of 6 channels', () => ffmpeg('sechs-float.mka', 6, ['-c:a', 'pcm_f32le'])],
  ];
  for (const [name, make] of cases) {
    await t.test(name, async () => {
      assert.equal((await openInPage(page, make())).decoded, 1);
    });
  }
});

test('AIFF, AIFC and Wave64 of one or two channels, and MOV samples whose byte order the decoder misses, are read by the page', async (t) => {
  const cases = [
    ['AIFF, stereo', ints(16, 2), aiffFile(ints(16, 2))],
    ['AIFF, mono behind an ID3 tag', ints(24, 1), Buffer.concat([id3Tag(100), aiffFile(ints(24, 1))])],
    ['AIFC twos, mono', ints(16, 1), aiffFile(ints(16, 1), { compression: 'twos' })],
    ['AIFC fl32, stereo', floats(32, 2), aiffFile(floats(32, 2), { compression: 'fl32' })],
    ['Wave64, stereo', ints(16, 2, true), w64File(ints(16, 2, true))],
    ['MOV fl32 little-endian, stereo', floats(32, 2, true), movFile(floats(32, 2, true), { format: 'fl32', version: 1, enda: 1 })],
    ['MOV fl64 little-endian, mono', floats(64, 1, true), movFile(floats(64, 1, true), { format: 'fl64', version: 1, enda: 1 })],
    ['MOV in32 little-endian, stereo', ints(32, 2, true), movFile(ints(32, 2, true), { format: 'in32', version: 1, enda: 1 })],
  ];
  await readsSampleForSample(t, cases);
});

test('other files of one or two channels go to the decoder', async (t) => {
  const cases = [
    ['M4A, AAC of 2 channels', () => ffmpeg('zwei.m4a', 2, ['-c:a', 'aac'])],
    ['MOV, 16-bit PCM of 2 channels', () => movFile(ints(16, 2), { format: 'twos' })],
    ['MOV, in24 little-endian of 2 channels', () => movFile(ints(24, 2, true), { format: 'in24', version: 1, enda: 1 })],
    ['MOV, fl32 big-endian of 1 channel', () => movFile(floats(32, 1), { format: 'fl32', version: 1 })],
    ['AIFC, u-law of 2 channels', () => aiffFile(plainSamples({ bits: 8, channels: 2 }), { compression: 'ulaw' })],
    ['MKA of 2 channels', () => ffmpeg('zwei.mka', 2, ['-c:a', 'pcm_s16le'])],
    ['FLAC of 2 channels', () => ffmpeg('zwei.flac', 2, [])],
    ['Ogg Opus of 1 channel', () => ffmpeg('eins.opus', 1, ['-c:a', 'libopus'])],
    ['MP3 of 2 channels behind an ID3 tag', () => ffmpeg('zwei.mp3', 2, ['-c:a', 'libmp3lame'])],
    ['SPHERE of 2 channels', () => sox('zwei.sph', 2, ['-b', '16'])],
    ['ADTS AAC of 2 channels', () => ffmpeg('zwei.aac', 2, ['-c:a', 'aac'])],
    ['M4A whose movie atom is cut within its media header', () => {
      const bytes = ffmpeg('zwei-kurz.m4a', 2, ['-c:a', 'aac']);
      return bytes.subarray(0, bytes.lastIndexOf('mdhd') + 10);
    }],
  ];
  for (const [name, make] of cases) {
    await t.test(name, async () => {
      assert.equal((await openInPage(page, make())).decoded, 1);
    });
  }
});
