// The WAV writer in the page: header fields, sample conversion, interleaving, the size limit.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { enhanceSetup } from './enhance-lib.mjs';

let h, page;
before(async () => {
  h = await enhanceSetup();
  page = await h.page();
});
after(() => h.close());

// Writes a buffer built from `body` (sample i of channel c) and returns the blob's type and bytes.
async function written(frames, channels, body) {
  const { type, bytes } = await page.evaluate(async ({ frames, channels, body }) => {
    const b = new AudioBuffer({ numberOfChannels: channels, length: frames, sampleRate: 48000 });
    const make = new Function('i', 'c', body);
    for (let c = 0; c < channels; c++) b.getChannelData(c).forEach((_, i, x) => { x[i] = make(i, c); });
    const blob = wav(b);
    return { type: blob.type, bytes: Array.from(new Uint8Array(await blob.arrayBuffer())) };
  }, { frames, channels, body });
  return { type, buf: Buffer.from(bytes) };
}

function header(buf) {
  return {
    riff: buf.toString('ascii', 0, 4), riffSize: buf.readUInt32LE(4), wave: buf.toString('ascii', 8, 12),
    fmt: buf.toString('ascii', 12, 16), fmtSize: buf.readUInt32LE(16), tag: buf.readUInt16LE(20),
    channels: buf.readUInt16LE(22), rate: buf.readUInt32LE(24), byteRate: buf.readUInt32LE(28),
    align: buf.readUInt16LE(32), bits: buf.readUInt16LE(34), data: buf.toString('ascii', 36, 40),
    dataSize: buf.readUInt32LE(40),
  };
}

const common = { riff: 'RIFF', wave: 'WAVE', fmt: 'fmt ', fmtSize: 16, tag: 1, rate: 48000, bits: 16, data: 'data' };

test('header of one mono frame and of one second of stereo', async () => {
  const one = await written(1, 1, 'return 0');
  assert.equal(one.type, 'audio/wav');
  assert.equal(one.buf.length, 46);
  assert.deepEqual(header(one.buf), { ...common, riffSize: 38, channels: 1, byteRate: 96000, align: 2, dataSize: 2 });

  const second = await written(48000, 2, 'return 0');
  assert.equal(second.buf.length, 44 + 192000);
  assert.deepEqual(header(second.buf), { ...common, riffSize: 192036, channels: 2, byteRate: 192000, align: 4, dataSize: 192000 });
});

test('samples are clamped, scaled by 32768 below zero and 32767 above, and cut towards zero', async () => {
  const table = [[2, 32767], [1, 32767], [0.5, 16383], [0.25, 8191], [0, 0], [-0.00001, 0],
    [-0.25, -8192], [-0.5, -16384], [-1, -32768], [-3, -32768], [NaN, 0]];
  const values = JSON.stringify(table.map(([x]) => (Number.isNaN(x) ? 'NaN' : x)));
  const { buf } = await written(table.length, 1, `return Number(${values}[i])`);
  table.forEach(([x, want], i) => assert.equal(buf.readInt16LE(44 + 2 * i), want, `sample ${x}`));
});

test('frames are interleaved, left first', async () => {
  const { buf } = await written(3, 2, 'return (c === 0 ? 1 : -1) * (i + 1) / 8');
  const got = Array.from({ length: 6 }, (_, k) => buf.readInt16LE(44 + 2 * k));
  assert.deepEqual(got, [4095, -4096, 8191, -8192, 12287, -12288]);
});

test('a recording too long for the 32-bit size fields is refused before anything is allocated', async () => {
  const result = await page.evaluate(() => {
    const probe = (length) => {
      let read = false;
      const fake = { numberOfChannels: 2, length, getChannelData() { read = true; return new Float32Array(0); } };
      try {
        wav(fake);
        return 'written';
      } catch (e) {
        return `${e.name}${read ? ' after reading' : ''}`;
      }
    };
    return { over: probe(1073741815), fits: wavDataBytes(1073741814, 2) };
  });
  assert.equal(result.over, 'RangeError');
  assert.equal(result.fits, 4294967256);
});

test('the byte-order-neutral sample writer gives the same bytes as the native one', async () => {
  const same = await page.evaluate(() => {
    // Three channels of edge values (clamps, signs, NaN, cuts towards zero) and a ramp, written from
    // frame 7 on as a block of the file is.
    const edges = [2, 1, 0.5, 0.25, 0, -0, -0.00001, -0.25, -0.5, -1, -3, NaN, 1e-9, 0.99999, -0.99999];
    const chans = [0, 1, 2].map((c) => Float32Array.from({ length: 999 }, (_, i) => (i < edges.length + 7 ? edges[(i + c) % edges.length] : Math.sin(i * (c + 1)) * 1.2)));
    const native = new Int16Array(992 * 3);
    writePcm16Native(native, chans, 7, 999);
    const neutral = new DataView(new ArrayBuffer(2 * 992 * 3));
    writePcm16LE(neutral, chans, 7, 999);
    const bytes = new Uint8Array(native.buffer);
    return bytes.every((b, i) => b === neutral.getUint8(i)) && native[0] === Math.trunc(pcm16(chans[0][7]));
  });
  assert.equal(same, true);
});

test('a file longer than one conversion block holds every frame in order', async () => {
  const frames = 2 * (1 << 18) + 5;
  const value = (i, c) => Math.fround((((i % 1000) - 500) / 1000) * (c ? -1 : 1));
  const { buf } = await written(frames, 2, 'return ((i % 1000) - 500) / 1000 * (c ? -1 : 1)');
  assert.equal(buf.length, 44 + 4 * frames);
  const sample = (x) => Math.trunc(x < 0 ? x * 32768 : x * 32767);
  for (const i of [0, 1, (1 << 18) - 1, 1 << 18, (1 << 18) + 1, frames - 1]) {
    assert.equal(buf.readInt16LE(44 + 4 * i), sample(value(i, 0)), `frame ${i} left`);
    assert.equal(buf.readInt16LE(46 + 4 * i), sample(value(i, 1)), `frame ${i} right`);
  }
});
