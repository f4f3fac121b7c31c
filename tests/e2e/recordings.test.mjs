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
import { startPodcastWindow, BUILD } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';
import { playButton } from './player.mjs';
import { descendants } from './processes.mjs';
import { amplitude, readWav, sine, wavBytes } from '../page/harness.mjs';

const UNREADABLE = 'Diese Datei kann der Browser nicht lesen. Bitte als WAV, MP3 oder MP4 speichern.';
const DONE = 'Fertig. Hör dir Vorher und Nachher an.';
// A tone per channel, each a whole number of cycles in one second.
const TONES = [310, 530, 730, 950, 1170, 1390, 1610, 1830, 2050, 2270, 2490, 2710, 2930, 3150, 3370, 3590];

let win;
let folder;
let downloads;

before(async () => {
  win = await startPodcastWindow({
    prepare(display) {
      downloads = path.join(display.env.HOME, 'Downloads');
      fs.mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
      fs.writeFileSync(path.join(display.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    },
  });
  folder = fs.mkdtempSync(path.join(win.display.env.HOME, 'Aufnahmen-'));
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String), { env: win.display.env });

function saved(name, bytes) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// Chooses `file` in the page's file dialog, opened with a real click on the drop zone, and waits
// until the page has opened it or given up on it.
async function chooseInDialog(file) {
  await win.choose(file);
  await click(win.display, await screenPoint(win, '#drop'));
  await win.waitFor(`return file?.name === ${JSON.stringify(path.basename(file))} && $('finfo').textContent !== 'Wird geöffnet …'`,
    `the page's answer to ${path.basename(file)}`, 20000);
  return win.eval(`return { finfo: $('finfo').textContent, msg: $('msg').textContent, go: !$('go').disabled,
    channels: src && src.numberOfChannels, frames: src && src.length }`);
}

async function runToTheEnd({ mono }) {
  await win.eval(`$('mono').checked = ${mono}; $('go').click(); return true`);
  await win.waitFor('return /\\b(ok|err)\\b/.test($("msg").className)', 'the end of the run', 60000);
  return win.eval('return $("msg").textContent');
}

// Clicks the WAV download and reads the file that lands in the download folder.
async function download() {
  await win.eval('document.getElementById("zshell-download-notice")?.remove(); return true');
  await click(win.display, await screenPoint(win, '#dl'));
  await win.waitFor('return document.getElementById("zshell-download-notice")?.dataset.kind === "ok"', 'the download', 20000);
  const name = await win.eval('return $("dl").download');
  return fs.readFileSync(path.join(downloads, name));
}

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

// `seconds` of a multitrack recording made by sox: channel c carries TONES[c].
function multitrack(name, channels, bits, seconds = 5) {
  const file = path.join(folder, name);
  const tones = TONES.slice(0, channels).flatMap((f) => ['sine', f]);
  execFileSync('sox', ['-n', '-r', 48000, '-c', channels, '-b', bits, file, 'synth', seconds, ...tones, 'vol', 0.2].map(String));
  return file;
}

// Levels of the first `count` tones in one second from the middle of `x`, past the compressor's attack.
const toneLevels = (x, count) => TONES.slice(0, count).map((f) => amplitude(x, 2 * 48000, 48000, f, 48000));

// `levels` holds each channel's level of every tone: a channel's own tone stands 40 dB over the
// others, and the channels' own tones are alike.
function assertOwnTones(levels) {
  const own = levels.map((of, c) => {
    of.forEach((other, j) => {
      if (j !== c) assert.ok(other < of[c] / 100, `channel ${c + 1}: the ${TONES[j]} Hz tone at ${other} beside ${of[c]}`);
    });
    return of[c];
  });
  assert.ok(Math.min(...own) > 0.02 && Math.max(...own) / Math.min(...own) < 2, `each channel's own tone: ${own}`);
}

// Both sides of the player are loaded with the recording's length; a real click on play starts
// the side shown, and one on the other side's button plays that side on; `picture` names the PNG
// file of the window then.
async function assertBothSidesPlay(seconds, picture) {
  const shown = await win.waitFor(`return [players.before, players.after].every((p) => p.duration === ${seconds})
    && Object.keys(players).find((side) => players[side] === $('player'))`, 'both sides of the player', 20000);
  const other = shown === 'after' ? 'before' : 'after';
  await click(win.display, await playButton(win));
  await win.waitFor('return !$("player").paused && $("player").currentTime > 0.3', `the ${shown} side playing`);
  await click(win.display, await screenPoint(win, `#abSel [data-v="${other}"]`));
  await win.waitFor(`return $("player") === players.${other} && !$("player").paused && $("player").currentTime > 0.6`,
    `the ${other} side playing on`);
  assert.deepEqual(await win.eval('return Object.values(players).map((p) => p.error)'), [null, null]);
  assert.equal(await win.windowImage(path.join(BUILD, picture)), true);
}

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

const webProcesses = () => descendants(win.pid).filter((p) => p.name === 'WebKitWebProces').map((p) => p.pid);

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
