// The web view's process killed in the real window: the page comes back; killed again and again
// within a short time, the window shows a message instead of going blank.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';
import { descendants } from './processes.mjs';

let win;

before(async () => {
  win = await startPodcastWindow();
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function webProcess(notPid) {
  for (let i = 0; i < 200; i++) {
    const found = descendants(win.pid).find((p) => p.name === 'WebKitWebProces' && p.pid !== notPid);
    if (found) return found.pid;
    await sleep(50);
  }
  throw new Error('no web process');
}

const endLines = () => win.stderr().split('\n').filter((l) => l.includes("the web view's process"));

test('a killed web process is reported once and the podcast page is loaded again, until it ends too often', async () => {
  let killed = 0;
  for (const round of [1, 2]) {
    await win.eval('window.beforeTheKill = true; return true');
    killed = await webProcess(killed);
    process.kill(killed, 'SIGKILL');
    await win.waitFor(`return !window.beforeTheKill && location.pathname === "/zorvek-podcast/index.html"
                       && document.readyState === "complete" && !!$("go")`, `the page again after kill ${round}`);
    assert.deepEqual(endLines(), Array(round).fill("zshell: the web view's process crashed; loading the page again"));
    // The picture is taken once the reloaded page has been painted.
    await win.eval('await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true');
    await sleep(300);
    assert.equal(await win.windowImage(path.join(BUILD, `e2e-web-process-reloaded-${round}.png`)), true);
  }

  killed = await webProcess(killed);
  process.kill(killed, 'SIGKILL');
  let labels = [];
  for (let i = 0; i < 100 && labels.length === 0; i++, await sleep(50)) labels = await win.windowLabels();
  assert.deepEqual(labels, ['Die Seite ist mehrmals abgestürzt.\n\nSie wird nicht noch einmal geladen. ' +
    'Bitte schließe das Fenster und starte das Programm neu.']);
  assert.match(endLines()[2], /crashed, 3 times within 60 s; showing a message instead of loading the page again$/);
  assert.equal(endLines().length, 3);
  await sleep(500);
  assert.equal(descendants(win.pid).some((p) => p.name === 'WebKitWebProces'), false, 'no web process is started again');
  assert.equal(await win.windowImage(path.join(BUILD, 'e2e-web-process-ended.png')), true);
});
