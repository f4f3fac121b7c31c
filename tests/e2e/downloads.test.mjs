// Downloads from the real window, started with real clicks: where the file lands, what the user is
// told, and what happens when the folder cannot be written.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';
import { sine, wavBytes } from '../page/harness.mjs';

let win;
let downloads;
let restoreFolder = () => {};
const NAME = 'Gespräch_Zorvek-Podcast.wav';

before(async () => {
  win = await startPodcastWindow({
    windowManager: false,
    // The user's download folder, named in the XDG user folders; the program makes it when needed.
    prepare(display) {
      downloads = path.join(display.env.HOME, 'Heruntergeladen');
      fs.mkdirSync(display.env.XDG_CONFIG_HOME, { recursive: true });
      fs.writeFileSync(path.join(display.env.XDG_CONFIG_HOME, 'user-dirs.dirs'),
        'XDG_DOWNLOAD_DIR="$HOME/Heruntergeladen"\n');
    },
  });
  const recording = path.join(win.display.env.HOME, 'Gespräch.wav');
  fs.writeFileSync(recording, wavBytes(sine({ seconds: 1, rate: 44100, freq: 220, amp: 0.3 }), 44100));
  await win.choose(recording);
  await click(win.display, await screenPoint(win, '#drop'));
  await win.waitFor('return !$("go").disabled', 'the chosen recording', 20000);
  await win.eval('$("go").click(); return true');
  await win.waitFor('return $("msg").textContent === "Fertig. Hör dir Vorher und Nachher an."', 'the result', 60000);
});

after(async () => {
  restoreFolder();
  await win?.close();
});

// The notice as the user sees it: its kind, its text, and whether it takes up room on the screen.
const notice = () => win.eval(`const host = document.getElementById('zshell-download-notice');
  const box = host.shadowRoot.querySelector('[role=status]');
  return { kind: host.dataset.kind, text: box.textContent, shown: box.getBoundingClientRect().height > 0 };`);

async function downloadWithClick() {
  await win.eval('document.getElementById("zshell-download-notice")?.remove(); return true');
  await click(win.display, await screenPoint(win, '#dl'));
  await win.waitFor('return !!document.getElementById("zshell-download-notice")', 'the download notice', 20000);
  return notice();
}

const pageBlob = () => win.eval(`const blob = await (await fetch($('dl').href)).blob();
  return await new Promise((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result.split(',')[1]);
    reader.readAsDataURL(blob);
  });`).then((base64) => Buffer.from(base64, 'base64'));

// Root writes into any folder whatever its mode; an immutable one it cannot.
function makeUnwritable(folder) {
  fs.chmodSync(folder, 0o555);
  const probe = path.join(folder, '.probe');
  try {
    fs.writeFileSync(probe, '');
  } catch {
    return () => fs.chmodSync(folder, 0o755);
  }
  fs.rmSync(probe);
  execFileSync('chattr', ['+i', folder]);
  return () => {
    execFileSync('chattr', ['-i', folder]);
    fs.chmodSync(folder, 0o755);
  };
}

test('a download lands in the download folder under its name, with the page’s bytes, and says where', async () => {
  const shown = await downloadWithClick();
  const file = path.join(downloads, NAME);
  assert.deepEqual(shown, { kind: 'ok', text: `Gespeichert unter ${file}`, shown: true });
  assert.equal(fs.readFileSync(file).compare(await pageBlob()), 0);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-download-notice.png')), true);
});

test('a second download of the same name gets a free name and keeps the first file', async () => {
  const first = fs.readFileSync(path.join(downloads, NAME));
  const shown = await downloadWithClick();
  const second = path.join(downloads, 'Gespräch_Zorvek-Podcast (1).wav');
  assert.deepEqual(shown, { kind: 'ok', text: `Gespeichert unter ${second}`, shown: true });
  assert.equal(fs.readFileSync(second).compare(await pageBlob()), 0);
  assert.equal(fs.readFileSync(path.join(downloads, NAME)).compare(first), 0);
});

test('a download into a folder that cannot be written shows the failure', async () => {
  const before = fs.readdirSync(downloads).sort();
  restoreFolder = makeUnwritable(downloads);
  const shown = await downloadWithClick();
  assert.deepEqual(shown, {
    kind: 'err',
    text: `„Gespräch_Zorvek-Podcast (2).wav“ konnte nicht in ${downloads} gespeichert werden.`,
    shown: true,
  });
  assert.deepEqual(fs.readdirSync(downloads).sort(), before);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-download-failed.png')), true);
});
