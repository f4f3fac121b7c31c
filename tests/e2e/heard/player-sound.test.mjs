// The before/after player as a desktop user hears it: the real window plays through a sound
// server (a private PulseAudio with a null sink), and what reaches the sink is recorded from its
// monitor. Clicks are real X clicks on the player's controls and on "Vorher"/"Nachher".
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { wavBytes } from '../../page/harness.mjs';
import { giveRecording } from '../recording.mjs';
import {
  clickHere, enhance, hover, playButton, playerState, positionHeard, press, risingTone, sideButton,
  soundGoesOnAt, startHeardWindow,
} from '../player.mjs';

const IDLE_MS = 30000;
const FIRST_SOUND_MS = 300;
const SWITCH_GAP_MS = 500;
const SWITCHES = 10;
const SWITCH_EVERY_MS = 1500;
const POSITION_TOLERANCE = 0.5;

let win;
let recorder;

before(async () => {
  ({ win, recorder } = await startHeardWindow());
  await giveRecording(win, wavBytes([risingTone(30)], 44100), 'Gespräch.wav');
  await enhance(win);
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the first play after 30 s of rest is heard within 0.3 s, from the start', async () => {
  const shown = recorder.now();
  await win.waitFor('return $("player").duration === 30', 'the player’s timeline', 5000);
  await sleep(IDLE_MS - (recorder.now() - shown));
  const pressed = await press(win, recorder, await playButton(win));
  const heard = await recorder.soundAfter(pressed, { within: 5000 });
  assert.ok(heard !== null, 'no sound within 5 s of pressing play');
  assert.ok(heard - pressed <= FIRST_SOUND_MS, `sound ${Math.round(heard - pressed)} ms after pressing play`);
  const position = await positionHeard(recorder, heard + 50);
  assert.ok(position < POSITION_TOLERANCE, `the first sound is from ${position.toFixed(2)} s, not from the start`);
  assert.equal((await playerState(win)).paused, false);
});

test('ten switches while playing go on audibly within 0.5 s, each from the kept position', async () => {
  if ((await playerState(win)).paused) await press(win, recorder, await playButton(win));
  await win.waitFor('return !$("player").paused && $("player").currentTime > 0.5', 'playback');
  // The position when the click reaches the page, and the lowest one played after it.
  await win.eval(`window.lowest = Infinity;
    window.addEventListener('click', () => { window.clickedAt = $('player').currentTime; }, true);
    for (const p of Object.values(players)) p.addEventListener('timeupdate', () => { lowest = Math.min(lowest, p.currentTime); });
    return true;`);
  for (let i = 0; i < SWITCHES; i++) {
    const side = i % 2 === 0 ? 'before' : 'after';
    await hover(win, await sideButton(win, side));
    const kept = (await playerState(win)).t;
    await win.eval('lowest = Infinity; return true');
    const pressed = clickHere(win, recorder);
    const on = await soundGoesOnAt(recorder, pressed, SWITCH_GAP_MS);
    assert.ok(on - pressed <= SWITCH_GAP_MS, `switch ${i + 1} to ${side}: silent for ${Math.round(on - pressed)} ms`);
    const state = await win.waitFor(`const p = $('player');
      return p === players.${side} && !p.paused && p.currentTime > ${kept} + 0.2 && { t: p.currentTime, lowest };`,
    `playback on after switch ${i + 1} to ${side}`, 5000);
    assert.ok(state.lowest >= kept - 0.1, `switch ${i + 1} to ${side} went on from ${state.lowest}, not from ${kept}`);
    const position = await positionHeard(recorder, on + 50);
    const clickedAt = await win.eval('return clickedAt');
    assert.ok(Math.abs(position - clickedAt) < POSITION_TOLERANCE,
      `switch ${i + 1} to ${side}: heard from ${position.toFixed(2)} s, clicked at ${clickedAt.toFixed(2)} s`);
    await sleep(SWITCH_EVERY_MS - (recorder.now() - pressed));
  }
});

test('a switch while paused stays paused at the kept position', async () => {
  await press(win, recorder, await playButton(win));
  await win.waitFor('return $("player").paused', 'the pause');
  const { t, side } = await playerState(win);
  const other = side === 'before' ? 'after' : 'before';
  const pressed = await press(win, recorder, await sideButton(win, other));
  await win.waitFor(`return $('player') === players.${other}`, 'the switch');
  await sleep(1000);
  const now = await playerState(win);
  assert.deepEqual({ side: now.side, paused: now.paused, error: now.error }, { side: other, paused: true, error: null });
  assert.ok(Math.abs(now.t - t) < 0.05, `stands at ${now.t}, was at ${t}`);
  assert.equal(await recorder.soundAfter(pressed + 200, { within: 700 }), null, 'sound while paused');
});
