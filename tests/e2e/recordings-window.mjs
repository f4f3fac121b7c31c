// A real window for tests of the recordings users bring: files saved in a folder of the user's,
// chosen in the page's file dialog with a real click, runs to the end, the WAV download read back,
// each channel's own tone measured in it, and the web view's processes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import assert from 'node:assert/strict';
import { BUILD, startPodcastWindow } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';
import { playButton } from './player.mjs';
import { descendants } from './processes.mjs';
import { amplitude } from '../page/harness.mjs';

export const UNREADABLE = 'Diese Datei kann der Browser nicht lesen. Bitte als WAV, MP3 oder MP4 speichern.';
export const DONE = 'Fertig. Hör dir Vorher und Nachher an.';
// A tone per channel, each a whole number of cycles in one second.
export const TONES = [310, 530, 730, 950, 1170, 1390, 1610, 1830, 2050, 2270, 2490, 2710, 2930, 3150, 3370, 3590];

// Levels of the first `count` tones in one second from the middle of `x`, past the compressor's attack.
export const toneLevels = (x, count) => TONES.slice(0, count).map((f) => amplitude(x, 2 * 48000, 48000, f, 48000));

// `levels` holds each channel's level of every tone: a channel's own tone stands 40 dB over the
// others, and the channels' own tones are alike.
export function assertOwnTones(levels) {
  const own = levels.map((of, c) => {
    of.forEach((other, j) => {
      if (j !== c) assert.ok(other < of[c] / 100, `channel ${c + 1}: the ${TONES[j]} Hz tone at ${other} beside ${of[c]}`);
    });
    return of[c];
  });
  assert.ok(Math.min(...own) > 0.02 && Math.max(...own) / Math.min(...own) < 2, `each channel's own tone: ${own}`);
}

// Starts the podcast window with a download folder and a folder of recordings; `win.recordings`
// holds the helpers below.
export async function startRecordingsWindow() {
  let downloads;
  const win = await startPodcastWindow({
    prepare(display) {
      downloads = path.join(display.env.HOME, 'Downloads');
      fs.mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
      fs.writeFileSync(path.join(display.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    },
  });
  const folder = fs.mkdtempSync(path.join(win.display.env.HOME, 'Aufnahmen-'));
  win.recordings = {
    folder,

    saved(name, bytes) {
      const file = path.join(folder, name);
      fs.writeFileSync(file, bytes);
      return file;
    },

    // `seconds` of a multitrack recording made by sox (`name`'s ending names its container):
    // channel c carries TONES[c].
    multitrack(name, channels, bits, seconds = 5, options = []) {
      const file = path.join(folder, name);
      const tones = TONES.slice(0, channels).flatMap((f) => ['sine', f]);
      execFileSync('sox', ['-n', '-r', 48000, '-c', channels, '-b', bits, ...options, file, 'synth', seconds, ...tones, 'vol', 0.2].map(String));
      return file;
    },

    // Chooses `file` in the page's file dialog, opened with a real click on the drop zone, and
    // waits until the page has opened it or given up on it.
    async chooseInDialog(file) {
      await win.choose(file);
      await click(win.display, await screenPoint(win, '#drop'));
      await win.waitFor(`return file?.name === ${JSON.stringify(path.basename(file))} && $('finfo').textContent !== 'Wird geöffnet …'`,
        `the page's answer to ${path.basename(file)}`, 20000);
      return win.eval(`return { finfo: $('finfo').textContent, msg: $('msg').textContent, go: !$('go').disabled,
        channels: src && src.numberOfChannels, frames: src && src.length }`);
    },

    async runToTheEnd({ mono }) {
      await win.eval(`$('mono').checked = ${mono}; $('go').click(); return true`);
      await win.waitFor('return /\\b(ok|err)\\b/.test($("msg").className)', 'the end of the run', 60000);
      return win.eval('return $("msg").textContent');
    },

    // Clicks the WAV download and reads the file that lands in the download folder.
    async download() {
      await win.eval('document.getElementById("zshell-download-notice")?.remove(); return true');
      await click(win.display, await screenPoint(win, '#dl'));
      await win.waitFor('return document.getElementById("zshell-download-notice")?.dataset.kind === "ok"', 'the download', 20000);
      const name = await win.eval('return $("dl").download');
      return fs.readFileSync(path.join(downloads, name));
    },

    // Both sides of the player are loaded with the recording's length; a real click on play starts
    // the side shown, and one on the other side's button plays that side on; `picture` names the PNG
    // file of the window then.
    async assertBothSidesPlay(seconds, picture) {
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
    },

    webProcesses: () => descendants(win.pid).filter((p) => p.name === 'WebKitWebProces').map((p) => p.pid),
  };
  return win;
}
