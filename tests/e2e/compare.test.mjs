// The before/after player in the real window on a machine without any sound server: "Vergleich"
// switched with real clicks while playing keeps playing from the kept position, every time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { startDisplay, startWindow, BUILD } from './display.mjs';
import { wavBytes } from '../page/harness.mjs';
import { giveRecording } from './recording.mjs';

let display;
let win;

before(async () => {
  display = await startDisplay();
  win = await startWindow(display);
  await win.waitFor('return location.pathname === "/zorvek-podcast/index.html" && document.readyState === "complete"',
    'the podcast page');
});

after(async () => {
  await win?.close();
  await display?.close();
});

// Twenty seconds of a stereo tone with a slow beat, at 44.1 kHz.
function recording() {
  const rate = 44100;
  const left = new Float32Array(rate * 20);
  const right = new Float32Array(rate * 20);
  for (let i = 0; i < left.length; i++) {
    const t = i / rate;
    left[i] = 0.2 * Math.sin(2 * Math.PI * 180 * t) * (1 + 0.5 * Math.sin(2 * Math.PI * 2 * t));
    right[i] = 0.8 * left[i];
  }
  return wavBytes([left, right], rate);
}

function click(x, y) {
  const options = { env: display.env, encoding: 'utf8', timeout: 10000 };
  const window = execFileSync('xdotool', ['search', '--sync', '--name', '^Zorvek Podcast$'], options).trim().split('\n')[0];
  execFileSync('xdotool', ['mousemove', '--window', window, String(Math.round(x)), String(Math.round(y)), 'click', '1'], options);
}

test('switching Vorher and Nachher twenty times while playing plays on from the kept position', async () => {
  await giveRecording(win, recording(), 'Gespräch.wav');
  await win.waitFor('return !$("go").disabled && $("finfo").textContent.startsWith("Gespräch.wav")', 'the recording', 20000);
  await win.eval('$("go").click(); return true');
  await win.waitFor('return $("msg").className === "msg ok"', 'the result', 60000);
  await win.waitFor('return $("player") === players.after && $("player").duration === 20', 'the player’s timeline');
  await win.eval(`window.watch = { min: Infinity, errors: [] };
    for (const p of Object.values(players)) {
      p.addEventListener('timeupdate', () => { watch.min = Math.min(watch.min, p.currentTime); });
      p.addEventListener('error', () => watch.errors.push(p.error.code));
    }
    $('player').play();
    return true;`);
  await win.waitFor('return !$("player").paused && $("player").currentTime > 0.3', 'playback');

  for (let i = 0; i < 20; i++) {
    const target = i % 2 === 0 ? 'before' : 'after';
    const { x, y, kept } = await win.eval(`const b = document.querySelector('#abSel [data-v="${target}"]').getBoundingClientRect();
      watch.min = Infinity;
      return { x: b.x + b.width / 2, y: b.y + b.height / 2, kept: $('player').currentTime };`);
    click(x, y);
    const state = await win.waitFor(`const p = $('player');
      return p === players.${target} && !p.paused && p.currentTime > ${kept} + 0.25 && { min: watch.min, errors: watch.errors };`,
      `playback on after switch ${i + 1} to ${target}`, 8000).catch((e) => e);
    const now = await win.eval(`const p = $('player'); return { t: p.currentTime, paused: p.paused, error: p.error && p.error.code,
      errors: watch.errors, on: segVal('abSel') }`);
    assert.ok(!(state instanceof Error), `switch ${i + 1} to ${target} from ${kept}: ${JSON.stringify(now)}`);
    assert.ok(state.min >= kept - 0.1, `switch ${i + 1} to ${target} started at ${state.min}, not at ${kept}`);
  }
  await new Promise((r) => setTimeout(r, 1000));  // the controls show the playing state
  assert.equal(await win.windowImage(path.join(BUILD, 'e2e-compare-after-switching.png')), true);
});
