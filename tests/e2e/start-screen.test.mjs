// What the X server shows while the window starts: the page in its browser form (link row, window
// dots, the backdrop beside the window imitation) must never reach the screen before the dressing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDisplay, startWindow, BUILD, SCREEN_SAMPLER } from './display.mjs';
import { DIST } from '../page/harness.mjs';

const readFrames = (file) => fs.readFileSync(file, 'utf8').trim().split('\n').map((line) => JSON.parse(line));

test('from process start to the dressed page no frame on screen shows the undressed page', async () => {
  const display = await startDisplay();
  const framesFile = path.join(display.env.HOME, 'frames.jsonl');
  let win;
  let failure = null;
  try {
    // The sampler ends the window at the first undressed frame, so waiting may fail: the frames tell.
    win = await startWindow(display, [], {
      wrapper: [SCREEN_SAMPLER, '--seconds', '60', '--stop-when-undressed', '--out', framesFile, '--'],
    });
    await win.waitFor(`
      if (document.querySelector(".chip.b")?.textContent !== "Windows · 1.0.0") return false;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;`, 'the dressed page', 30000);
    // The web process has painted; give the frame time to travel to the X server.
    await new Promise((r) => setTimeout(r, 500));
  } catch (e) {
    failure = e;
  }
  try {
    await win?.close();
    const frames = readFrames(framesFile);
    assert.deepEqual(frames.filter((f) => f.undressed), []);
    assert.ok(frames.length > 10, `only ${frames.length} frames grabbed`);
    if (failure) throw failure;
  } finally {
    await display.close();
  }
});

// Shows that the grab sees the undressed page: a bare web view shows it as a browser would.
test('the screen grab recognises the undressed page in a bare web view', async () => {
  const display = await startDisplay();
  try {
    const bare = path.join(BUILD, 'bench/bare_webview');
    const run = spawnSync(SCREEN_SAMPLER, ['--seconds', '60', '--stop-when-undressed', '--',
      bare, path.join(DIST, 'zorvek-podcast/index.html'), '--no-compositing'], { env: display.env, encoding: 'utf8' });
    const frames = run.stdout.trim().split('\n').map((line) => JSON.parse(line));
    assert.equal(frames.at(-1).undressed, true);
  } finally {
    await display.close();
  }
});
