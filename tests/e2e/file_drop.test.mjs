// Files dragged from a file manager onto the real window: a drag source offering text/uri-list,
// moved and released with XTest.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';
import { click, dropOn, screenPoint } from './pointer.mjs';
import { sine, wavBytes } from '../page/harness.mjs';
import { runKey } from './run-key.mjs';

let win;
let folder;

before(async () => {
  win = await startPodcastWindow();
  folder = fs.mkdtempSync(path.join(win.display.env.HOME, 'Aufnahmen-'));
  // What the page makes of each file it is given, by the dialog or by a drop.
  await win.eval(`
    const describe = (f) => new Promise((resolve) => {
      const reader = new FileReader();
      reader.onload = () => resolve({ name: f.name, type: f.type, size: f.size, lastModified: f.lastModified,
                                      bytes: reader.result.split(',')[1] });
      reader.readAsDataURL(f);
    });
    window.__taken = [];
    const zone = $('drop');
    zone.querySelector('input').addEventListener('change', (e) => __taken.push(describe(e.target.files[0])));
    zone.addEventListener('drop', (e) => { if (e.dataTransfer.files.length) __taken.push(describe(e.dataTransfer.files[0])); });
    return true;`);
});

after(() => win?.close());

function recording(name, seconds) {
  const file = path.join(folder, name);
  fs.writeFileSync(file, wavBytes(sine({ seconds, rate: 44100, freq: 300, amp: 0.3 }), 44100));
  return file;
}

const taken = () => win.eval('return Promise.all(__taken)');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Drags `offered` (paths, or addresses as they are written) from a drag source, as a file manager
// offers them, and drops them on the page element `selector`.
const drop = (offered, selector) => dropOn(win, offered, selector);

test('a file dragged from a file manager onto the drop zone is taken exactly as one chosen in the dialog', async () => {
  const file = recording('Gespräch am Küchentisch.wav', 1);
  await win.choose(file);
  await click(win.display, await screenPoint(win, '#drop'));
  await win.waitFor('return __taken.length === 1', 'the file chosen in the dialog');

  await drop([file], '#drop');
  await win.waitFor('return __taken.length === 2', 'the dropped file');
  const [chosen, dropped] = await taken();
  // Name, type, size and bytes as the dialog gives them. The dialog's file carries the time it
  // was chosen (the web view's process may not look at the file), the dropped one the file's own.
  const { lastModified, ...described } = dropped;
  const { lastModified: chosenAt, ...chosenDescribed } = chosen;
  assert.deepEqual(described, chosenDescribed);
  assert.equal(lastModified, Math.trunc(fs.statSync(file).mtimeMs));
  assert.equal(dropped.name, 'Gespräch am Küchentisch.wav');
  assert.equal(Buffer.from(dropped.bytes, 'base64').compare(fs.readFileSync(file)), 0);
  await win.waitFor('return $("finfo").textContent === "Gespräch am Küchentisch.wav · 0:01 · 44.1 kHz · Mono"',
    'the info line of the dropped file');
  assert.equal(await win.eval('return $("drop").classList.contains("over")'), false);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-file-drop.png')), true);
});

test('a file dropped beside the zone leaves the page as it is', async () => {
  const info = await win.eval('return $("finfo").textContent');
  const before = await win.eval('return __taken.length');
  await drop([recording('daneben.wav', 2)], '.hint');
  await sleep(1000);
  assert.equal((await win.state()).uri, `${win.origin}/zorvek-podcast/index.html`);
  assert.equal(await win.eval('return $("finfo").textContent'), info);
  assert.equal(await win.eval('return __taken.length'), before);
  assert.deepEqual(win.opened, []);
});

test('the dropped files are handed only to the shell’s own drop script, which holds the run key', async () => {
  const answer = await win.eval(`try {
      await window.webkit.messageHandlers.zshellDrop.postMessage('a guessed key');
      return 'answered';
    } catch { return 'refused'; }`);
  assert.equal(answer, 'refused');
  // The channel lives in the drop script's own script world, and answers there only to the key.
  const guessed = await win.eval(`try {
      await window.webkit.messageHandlers.zshellDrop.postMessage('a guessed key');
      return 'answered';
    } catch { return 'refused'; }`, 'zshell-drop');
  assert.equal(guessed, 'refused');
});

test('a dropped file is handed out once, right after its drop, even for the run key', async () => {
  // The drop script's own request, made with the key in its script world: the modification times of
  // the files the shell hands over, none when it hands over nothing.
  const key = await runKey(win);
  const ask = () => win.eval(`return await window.webkit.messageHandlers.zshellDrop.postMessage(${JSON.stringify(key)})`,
    'zshell-drop');
  const info = await win.eval('return $("finfo").textContent');
  // The file of the drop that the page took above went to the page, once.
  assert.deepEqual(await ask(), []);
  // The page's thread is kept busy past the drop's lifetime from just before the release: the drop
  // reaches the page only then, and the drop script's request for its file comes too late.
  const before = await win.eval('return __taken.length');
  const busy = 9000;
  const releasedAt = await dropOn(win, [recording('später.wav', 1)], '#drop', {
    beforeRelease: async () => {
      await win.eval(`setTimeout(() => {
        window.__busyFrom = Date.now();
        while (Date.now() < __busyFrom + ${busy});
      }, 200); return true`);
      await sleep(600);
    },
  });
  await win.waitFor('return true', 'the page after its busy spell', 20000);
  await sleep(1000);
  const busyFrom = await win.eval('return __busyFrom');
  assert.ok(releasedAt > busyFrom && busyFrom + busy - releasedAt > 5500,
    `released ${releasedAt - busyFrom} ms into the page's busy spell of ${busy} ms`);
  assert.deepEqual(await ask(), []);
  assert.equal(await win.eval('return __taken.length'), before);
  assert.equal(await win.eval('return $("finfo").textContent'), info);
  assert.equal(await win.eval('return $("drop").classList.contains("over")'), false);
});

test('a page dropped beside the zone is never loaded in the window, however its address is spelled', async () => {
  const page = path.join(folder, 'seite.html');
  fs.writeFileSync(page, '<!doctype html><meta charset="utf-8"><title>geladen</title><p>Seite</p>');
  const here = path.basename(folder);
  const spellings = [
    `file://${page}`,
    `file://localhost${page}`,
    `file://LOCALHOST${page}`,
    `file://${os.hostname()}${page}`,
    `file://local%68ost${page}`,
    `file://elsewhere.example${page}`,
    `file:${page}`,
    `FILE://${page}`,
    `file://${folder}/./seite.html`,
    `file://${folder}/../${here}/seite.html`,
    `file://${folder}/x/%2E%2E/seite.html`,
    `file://${folder}/x\\..\\seite.html`,
    `file://${folder}/%73eite.html`,
  ];
  const result = 'Gespräch am Küchentisch.wav · 0:01 · 44.1 kHz · Mono';
  for (const address of spellings) {
    const mark = `m${Math.random().toString(36).slice(2)}`;
    await win.eval(`window.__mark = '${mark}'; return true`);
    await drop([address], '.hint');
    await sleep(1000);
    const shown = await win.eval(`return { mark: window.__mark ?? null, address: location.href,
      result: document.getElementById('finfo')?.textContent ?? null }`);
    assert.deepEqual(shown, { mark, address: `${win.origin}/zorvek-podcast/index.html`, result }, address);
  }
  assert.deepEqual(win.opened, []);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-file-drop-beside.png')), true);
});

test('a file dropped on the zone is handed over under any spelling of a local address, never from another host', async () => {
  // [address of the dropped file, handed over]
  const cases = [
    [(file) => `FILE://localhost${file}`, true],
    [(file) => `file://${os.hostname().toUpperCase()}${file}`, true],
    [(file) => `file:${path.dirname(file)}/./${encodeURIComponent(path.basename(file))}`, true],
    [(file) => `file://elsewhere.example${file}`, false],
  ];
  for (const [[address, handed], i] of cases.map((c, i) => [c, i])) {
    const file = recording(`schreibweise-${i}.wav`, 1);
    const before = await win.eval('return __taken.length');
    await drop([address(file)], '#drop');
    if (handed) {
      await win.waitFor(`return __taken.length === ${before + 1}`, address(file));
      assert.equal((await taken()).at(-1).name, path.basename(file), address(file));
    } else {
      await sleep(1500);
      assert.equal(await win.eval('return __taken.length'), before, address(file));
    }
  }
});

test('a file opens as itself whatever its name holds, chosen in the dialog or dropped on the zone', async () => {
  const names = fs.mkdtempSync(path.join(folder, 'Namen-'));
  const write = (name, seconds) => {
    const file = path.join(names, name);
    fs.mkdirSync(path.dirname(file), { recursive: true });
    fs.writeFileSync(file, wavBytes(sine({ seconds, rate: 8000, freq: 300, amp: 0.3 }), 8000));
    return file;
  };
  // [name, the file of another length that the name would stand for if its escapes were decoded]
  const cases = [
    ['folge%20eins.wav', 'folge eins.wav'],
    ['hundert%25.wav', 'hundert%.wav'],
    ['a%2Fb.wav', 'a/b.wav'],
    ['x%C3%A4.wav', 'xä.wav'],
    ['%E4.wav', null],
    ['100%.wav', null],
    ['pro%zent.wav', null],
    ['nr #1.wav', null],
    ['frage?.wav', null],
    ['Größe ä.wav', null],
    ['back\\slash.wav', null],
  ];
  for (const [name, decoy] of cases) {
    if (decoy) write(decoy, 2);
    const file = write(name, 1);
    for (const way of ['dialog', 'drop']) {
      const before = await win.eval('return __taken.length');
      if (way === 'dialog') {
        await win.choose(file);
        await click(win.display, await screenPoint(win, '#drop'));
      } else {
        await drop([file], '#drop');
      }
      await win.waitFor(`return __taken.length === ${before + 1}`, `${name} by ${way}`);
      const taken = await win.eval('return __taken.at(-1)');
      assert.equal(taken.name, name, way);
      assert.equal(Buffer.from(taken.bytes, 'base64').compare(fs.readFileSync(file)), 0, `${name} by ${way}`);
      // The info line gives the length of the file opened: 0:02 for the file its decoded name names.
      await win.waitFor(`return $("finfo").textContent.startsWith(${JSON.stringify(`${name} · 0:01 · `)})`,
        `the info line of ${name} by ${way}`);
    }
  }
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-file-names.png')), true);
});
