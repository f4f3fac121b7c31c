// Benchmark of the before/after player as a desktop user hears it, by hand:
//   node bench/player-delays.mjs [rests in seconds, comma-separated; default 2,40,300]
// For a 10-second, a 10-minute and a 60-minute stereo recording (44.1 kHz, chosen in the file
// dialog of the real window, enhanced there), it measures on the monitor of a private sound server:
// - play: from the click on the player's play button to the first sound, after each rest (the
//   first after the result was shown, the others after a switch made while paused);
// - switch: from the click on "Vorher"/"Nachher" while playing to the sound going on, ten times
//   (a silence still going on 0.7 s after the click counts as 0.7 s), and to the player showing
//   the other side's timeline and playing.
// It prints min, median and max of each, and the web view's largest resident memory.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { descendants } from '../tests/e2e/processes.mjs';
import {
  dropZone, enhance, playButton, playerState, press, risingToneFile, sideButton, startHeardWindow,
} from '../tests/e2e/player.mjs';
import { delayStats } from './delay-stats.mjs';

const rests = (process.argv[2] ?? '2,40,300').split(',').map(Number);
const SIZES = [['10 s', 10], ['10 min', 600], ['60 min', 3600]];
const SWITCHES = 10;
// Ten switches fit into the 10-second recording.
const SWITCH_EVERY_MS = 800;
const HEARD_WITHIN_MS = 700;
const PLAY_FOR_MS = 1500;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function webViewMemoryMb(win) {
  let most = 0;
  for (const { pid, name } of descendants(win.pid)) {
    if (!name.startsWith('WebKitWebProces')) continue;
    try {
      const rss = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
      most = Math.max(most, rss / 1024);
    } catch {
      // the process ended meanwhile
    }
  }
  return most;
}

async function measure(label, seconds) {
  const { win, recorder } = await startHeardWindow();
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-player-bench-'));
  try {
    const recording = path.join(dir, 'Aufnahme.wav');
    risingToneFile(recording, seconds, 1, { channels: 2 });
    await win.choose(recording);
    await press(win, recorder, await dropZone(win));
    await enhance(win, 900000);
    await win.waitFor(`return $('player') === players.after && Math.abs($('player').duration - ${seconds}) < 0.1`,
      'the player’s timeline', 10000);
    let memory = webViewMemoryMb(win);

    const plays = [];
    for (const [i, rest] of rests.entries()) {
      if (i > 0) {
        const { side } = await playerState(win);
        await press(win, recorder, await sideButton(win, side === 'before' ? 'after' : 'before'));
      }
      await sleep(rest * 1000);
      const pressed = await press(win, recorder, await playButton(win));
      const heard = await recorder.soundAfter(pressed, { within: rest * 1000 + 10000 });
      plays.push(heard === null ? Infinity : heard - pressed);
      await sleep(PLAY_FOR_MS);
      await press(win, recorder, await playButton(win));
      await win.waitFor('return $("player").paused', 'the pause');
    }

    await win.eval('$("player").currentTime = 0; return true');
    await press(win, recorder, await playButton(win));
    await win.waitFor('return !$("player").paused', 'playback');
    const gaps = [];
    const shown = [];
    for (let i = 0; i < SWITCHES; i++) {
      const { side } = await playerState(win);
      const other = side === 'before' ? 'after' : 'before';
      const pressed = await press(win, recorder, await sideButton(win, other));
      await win.waitFor(`const p = $('player');
        return p === players.${other} && Math.abs(p.duration - ${seconds}) < 0.1 && !p.paused;`, 'the other side', 10000);
      shown.push(recorder.now() - pressed);
      await recorder.reach(pressed + HEARD_WITHIN_MS);
      gaps.push(Math.max(0, ...recorder.silences(pressed, pressed + HEARD_WITHIN_MS).map(([, end]) => end - pressed)));
      memory = Math.max(memory, webViewMemoryMb(win));
      await sleep(SWITCH_EVERY_MS - (recorder.now() - pressed));
    }
    console.log(`${label}:`);
    console.log(`  play after rests of ${rests.join(', ')} s: ${plays.map(Math.round).join(', ')} ms; ${delayStats(plays)}`);
    console.log(`  switch while playing, silence: ${delayStats(gaps)}`);
    console.log(`  switch while playing, other side shown and playing: ${delayStats(shown)}`);
    console.log(`  web view memory: ${Math.round(memory)} MB at most`);
  } finally {
    await win.close();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

for (const [label, seconds] of SIZES) await measure(label, seconds);
