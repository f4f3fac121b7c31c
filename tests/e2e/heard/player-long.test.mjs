// A long result in the real window, heard through a private sound server: a 20-minute recording
// chosen in the file dialog plays on both sides of "Vorher"/"Nachher" with its timeline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { BUILD } from '../display.mjs';
import {
  dropZone, enhance, playButton, playerState, positionHeard, press, risingToneFile, sideButton, soundGoesOnAt,
  startHeardWindow,
} from '../player.mjs';

const MINUTES = 20;
const SECONDS = MINUTES * 60;
// The tone rises by 1 Hz a second: over 200 ms its pitch tells the position to within about 10 s.
const SLOPE = 1;
const POSITION_TOLERANCE = 10;
const TIMELINE_MS = 2000;
const FIRST_SOUND_MS = 300;
const SWITCH_GAP_MS = 500;

let win;
let recorder;

// The recording stays where it was chosen while the page plays it ("Vorher" reads it from there);
// the window's home folder, and the recording with it, goes when the window closes.
before(async () => {
  ({ win, recorder } = await startHeardWindow());
  const recording = path.join(win.display.env.HOME, 'Interview.wav');
  risingToneFile(recording, SECONDS, SLOPE);
  await win.choose(recording);
  await press(win, recorder, await dropZone(win));
  await enhance(win, 300000);
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The player's state once it shows the full length on `side`, playing or not as `playing` says.
const settled = (side, playing, within) => win.waitFor(`const p = $('player');
  return p === players.${side} && Math.abs(p.duration - ${SECONDS}) < 0.1 && p.paused === ${!playing} && !p.error
    && { t: p.currentTime };`, `the ${side} side ${playing ? 'playing' : 'ready'} with its timeline`, within);

test('a 20-minute result plays on both sides, with its timeline within 2 s of each switch', async () => {
  const shown = recorder.now();
  await settled('after', false, TIMELINE_MS);
  assert.ok(recorder.now() - shown <= TIMELINE_MS);
  await win.eval(`$('player').currentTime = ${SECONDS - 300}; return true`);
  await win.waitFor(`return $('player').currentTime === ${SECONDS - 300} && !$('player').seeking`, 'the seek');
  await sleep(3000);
  const pressed = await press(win, recorder, await playButton(win));
  const heard = await recorder.soundAfter(pressed, { within: 5000 });
  assert.ok(heard !== null && heard - pressed <= FIRST_SOUND_MS, `sound ${heard && Math.round(heard - pressed)} ms after play`);

  for (const side of ['before', 'after', 'before']) {
    await sleep(1500);
    const { t: kept } = await playerState(win);
    const switched = await press(win, recorder, await sideButton(win, side));
    const { t } = await settled(side, true, TIMELINE_MS);
    assert.ok(recorder.now() - switched <= TIMELINE_MS + 200, `the ${side} side took ${Math.round(recorder.now() - switched)} ms`);
    assert.ok(t >= kept - 0.1, `the ${side} side plays from ${t}, not from ${kept}`);
    const on = await soundGoesOnAt(recorder, switched, SWITCH_GAP_MS);
    assert.ok(on - switched <= SWITCH_GAP_MS, `silent for ${Math.round(on - switched)} ms after the switch to ${side}`);
    const position = await positionHeard(recorder, on + 300, SLOPE);
    assert.ok(Math.abs(position - kept) < POSITION_TOLERANCE, `heard from ${position.toFixed(0)} s after the switch, kept ${kept.toFixed(0)} s`);
  }
  assert.equal(await win.windowImage(path.join(BUILD, 'e2e-player-long-after-switching.png')), true);
});
