// Benchmark of the before/after player when its sound server ends and comes back, by hand:
//   node bench/player-sound-server.mjs [rounds; default 5]
// In the real window with a 60-second result, playing through a private sound server (null sink,
// heard on its monitor), each round ends the server by its pid (SIGKILL and SIGTERM in turn) once
// while the player plays and once while it rests, starts it again 3 s later, and clicks play once the
// server sounds; a fresh window per round has a server that comes up only after the window opened.
// It prints the time from the click on play to the first sound: min, median and max of each case.
import {
  PLAY_AFTER_MS, playAfterRestart, playButton, playHeard, press, windowWithResult,
} from '../tests/e2e/player.mjs';
import { delayStats } from './delay-stats.mjs';

const rounds = Number(process.argv[2] ?? 5);
const DOWN_MS = 3000;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const delays = { playing: [], resting: [], late: [] };
{
  const { win, sound, recorder } = await windowWithResult();
  try {
    let listening = recorder;
    for (let i = 0; i < rounds; i++) {
      const signal = i % 2 ? 'SIGTERM' : 'SIGKILL';
      await press(win, listening, await playButton(win));
      await win.waitFor('return !$("player").paused', 'playback');
      await sleep(1000);
      delays.playing.push((await playAfterRestart(win, sound, signal, DOWN_MS)).delay);
      listening = sound.record();
      await press(win, listening, await playButton(win));
      await win.waitFor('return $("player").paused', 'the pause');
      delays.resting.push((await playAfterRestart(win, sound, signal, DOWN_MS)).delay);
      listening = sound.record();
      await press(win, listening, await playButton(win));
      await win.waitFor('return $("player").paused', 'the pause');
    }
  } finally {
    await win.close();
  }
}
for (let i = 0; i < rounds; i++) {
  const { win, sound } = await windowWithResult({ soundRunning: false, desktop: true });
  try {
    await sound.start();
    const recorder = sound.record();
    await sleep(PLAY_AFTER_MS);
    delays.late.push((await playHeard(win, recorder)).delay);
  } finally {
    await win.close();
  }
}
console.log(`server ended while playing, play after it came back: ${delayStats(delays.playing)}`);
console.log(`server ended while resting, play after it came back: ${delayStats(delays.resting)}`);
console.log(`server came up after the window opened, play: ${delayStats(delays.late)}`);
