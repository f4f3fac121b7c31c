// Recordings as users bring them, opened in the real window through its file dialog: files that
// hold no audio, a recording of a single frame, multitrack WAVs of 3, 5 and 8 channels run to a
// download that keeps every channel's own tone, and the drop zone opened from the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';
import { amplitude, readWav, sine, wavBytes } from '../page/harness.mjs';

const UNREADABLE = 'Diese Datei kann der Browser nicht lesen. Bitte als WAV, MP3 oder MP4 speichern.';
const DONE = 'Fertig. Hör dir Vorher und Nachher an.';
// A tone per channel, each a whole number of cycles in one second.
const TONES = [310, 530, 730, 950, 1170, 1390, 1610, 1830];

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

test('multitrack WAVs of 3, 5 and 8 channels open with their length and keep every channel\'s tone', async (t) => {
  for (const channels of [3, 5, 8]) {
    await t.test(`${channels} channels`, async () => {
      const name = `spur${channels}.wav`;
      const file = path.join(folder, name);
      const tones = TONES.slice(0, channels).flatMap((f) => ['sine', f]);
      execFileSync('sox', ['-n', '-r', 48000, '-c', channels, '-b', 16, file, 'synth', 5, ...tones, 'vol', 0.2].map(String));
      assert.deepEqual(await chooseInDialog(file), {
        finfo: `${name} · 0:05 · 48 kHz · Stereo`, msg: '', go: true, channels, frames: 5 * 48000,
      });
      assert.equal(await runToTheEnd({ mono: false }), DONE);
      const wav = readWav(await download());
      assert.deepEqual([wav.channels, wav.rate, wav.chans[0].length], [channels, 48000, 5 * 48000]);
      // One second from the middle, past the compressor's attack.
      const own = wav.chans.map((x, c) => {
        const levels = TONES.slice(0, channels).map((f) => amplitude(x, 2 * 48000, 48000, f, 48000));
        levels.forEach((other, j) => {
          if (j !== c) assert.ok(other < levels[c] / 100, `channel ${c + 1}: the ${TONES[j]} Hz tone at ${other} beside ${levels[c]}`);
        });
        return levels[c];
      });
      assert.ok(Math.min(...own) > 0.02 && Math.max(...own) / Math.min(...own) < 2, `each channel's own tone: ${own}`);
    });
  }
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
