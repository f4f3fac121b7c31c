// The before/after player in the real window, heard through a private sound server: a window
// whose sound goes to the server's null sink, a recording whose pitch tells the position it was
// played from, and real clicks on the player's controls and on "Vorher"/"Nachher".
import { execFileSync } from 'node:child_process';
import { wavBytes } from '../page/harness.mjs';
import { startPodcastWindow } from './display.mjs';
import { giveRecording } from './recording.mjs';
import { startSoundServer } from './sound.mjs';

// The test tone's pitch rises by PITCH_SLOPE Hz a second from PITCH_START Hz, so the pitch heard
// says where in the recording the player is.
const PITCH_START = 200;
const PITCH_SLOPE = 20;
const LEVEL = 0.3;

// Over 200 ms the pitch tells the position to within a quarter of a second at PITCH_SLOPE.
const PITCH_MS = 200;

// The position in the recording (of a tone rising by `slope` Hz a second) heard from `at` on.
export async function positionHeard(recorder, at, slope = PITCH_SLOPE) {
  await recorder.reach(at + PITCH_MS);
  return (recorder.pitch(at, PITCH_MS) - PITCH_START) / slope;
}

// `seconds` of the rising tone at `rate`, one channel.
export function risingTone(seconds, rate = 44100) {
  const out = new Float32Array(Math.round(seconds * rate));
  let phase = 0;
  for (let i = 0; i < out.length; i++) {
    phase += (2 * Math.PI * (PITCH_START + (PITCH_SLOPE * i) / rate)) / rate;
    out[i] = LEVEL * Math.sin(phase);
  }
  return out;
}

// The same tone as a WAV file made by sox, for recordings too long to make in this process:
// its pitch rises by `slope` Hz a second; every channel carries it.
export function risingToneFile(file, seconds, slope, { rate = 44100, channels = 1 } = {}) {
  execFileSync('sox', ['-n', '-r', String(rate), '-c', String(channels), '-b', '16', file, 'synth', String(seconds), 'sine',
    `${PITCH_START}:${PITCH_START + slope * seconds}`, 'vol', String(LEVEL)]);
}

// A sound server, a recorder on its monitor, and the window on the podcast page with its sound
// going to that server; `close` ends all three. With `soundRunning: false` the server is only laid
// out, to be started later (and there is no recorder yet); `desktop` lays it out as on a desktop
// (sound.mjs). `spell(env)` gives the environment values the window gets in place of the server's
// own (another spelling of the same places, say).
export async function startHeardWindow({ soundRunning = true, desktop = false, spell = (env) => env } = {}) {
  const sound = await startSoundServer({ running: soundRunning, desktop });
  const recorder = soundRunning ? sound.record() : null;
  let win;
  try {
    win = await startPodcastWindow({ prepare: (display) => Object.assign(display.env, spell(sound.env)) });
  } catch (e) {
    await sound.close();
    throw e;
  }
  const close = win.close;
  win.close = async () => {
    await close();
    await sound.close();
  };
  return { win, recorder, sound };
}

// Runs "Stimme verbessern" and waits for the result.
export async function enhance(win, timeoutMs = 120000) {
  await win.waitFor('return !$("go").disabled', 'the decoded recording', timeoutMs);
  await win.eval('$("go").click(); return true');
  await win.waitFor('return $("msg").className === "msg ok"', 'the result', timeoutMs);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(win, ...args) {
  execFileSync('xdotool', args.map(String), { env: win.display.env });
}

// The screen point of the page element `selector` at `dx` from its left edge (its centre when
// null), vertically centred.
async function screenPointIn(win, selector, dx = null) {
  const [x, y, w, h] = await win.eval(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [r.x, r.y, r.width, r.height];`);
  const { screen } = await win.state();
  return { x: Math.round(screen[0] + x + (dx ?? w / 2)), y: Math.round(screen[1] + y + h / 2) };
}

// Where the web view's audio controls put their play/pause button: the second button from the left.
const PLAY_BUTTON_X = 55;
export const playButton = (win) => screenPointIn(win, '#player', PLAY_BUTTON_X);
export const sideButton = (win, side) => screenPointIn(win, `#abSel [data-v="${side}"]`);
export const dropZone = (win) => screenPointIn(win, '#drop');

// Moves the pointer to `point` and rests there a moment, as a hand does before it clicks.
export async function hover(win, point) {
  xdotool(win, 'mousemove', point.x, point.y);
  await sleep(150);
}

// Clicks where the pointer is; returns the recorder's time of the click.
export function clickHere(win, recorder) {
  const at = recorder.now();
  xdotool(win, 'click', 1);
  return at;
}

export async function press(win, recorder, point) {
  await hover(win, point);
  return clickHere(win, recorder);
}

// When the sound goes on after a switch at `at` (recorder time): the end of the last silence in the
// `span` ms after it that begins within `within` ms of it, or `at` when the sound did not break off.
// A break that begins later is no part of the switch.
export async function soundGoesOnAt(recorder, at, within, span = 1500) {
  await recorder.reach(at + span);
  const breaks = recorder.silences(at, at + span).filter(([start]) => start <= at + within);
  return Math.max(at, ...breaks.map(([, end]) => end));
}

// The player as the page sees it: which side #player is, its time, length, state and error.
export const playerState = (win) => win.eval(`const p = $('player');
  return { side: Object.keys(players).find((s) => players[s] === p), t: p.currentTime, duration: p.duration,
    paused: p.paused, error: p.error && p.error.code };`);

// A new server's null sink sounds only about 2 s after the server started: plays are clicked after that.
export const PLAY_AFTER_MS = 2000;

// A heard window (startHeardWindow's options) with a result of 60 s of the rising tone.
export async function windowWithResult(options) {
  const heard = await startHeardWindow(options);
  await giveRecording(heard.win, wavBytes([risingTone(60)], 44100), 'Gespräch.wav');
  await enhance(heard.win);
  await heard.win.waitFor('return $("player").duration === 60', 'the player’s timeline', 5000);
  return heard;
}

// Clicks play and listens: the time to the first sound (Infinity when none comes within 5 s), and
// the position in the recording it was heard from.
export async function playHeard(win, recorder) {
  const pressed = await press(win, recorder, await playButton(win));
  const heard = await recorder.soundAfter(pressed, { within: 5000 });
  if (heard === null) return { delay: Infinity, position: NaN };
  return { delay: heard - pressed, position: await positionHeard(recorder, heard + 50) };
}

// Ends the sound server with `signal`, starts it again `downMs` later, and clicks play once it
// sounds: what playHeard hears.
export async function playAfterRestart(win, sound, signal, downMs) {
  await sound.stop(signal);
  await sleep(downMs);
  await sound.start();
  const recorder = sound.record();
  await sleep(PLAY_AFTER_MS);
  return playHeard(win, recorder);
}
