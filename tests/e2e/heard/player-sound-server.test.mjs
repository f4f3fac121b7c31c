// The player when the sound server goes away and comes back, as on a desktop whose sound server
// crashes, is restarted with a new session, or starts only after the program: the real window plays
// through a private PulseAudio with a null sink, ended by its pid and started again on the same
// socket; what reaches the sink is recorded from its monitor, and clicks are real X clicks.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {
  PLAY_AFTER_MS, playAfterRestart, playButton, playerState, playHeard, press, startHeardWindow, windowWithResult,
} from '../player.mjs';
import { startSilentListener } from '../sound.mjs';

const DOWN_MS = 3000;
const HEARD_MS = 1000;
const POSITION_TOLERANCE = 0.5;
const WATCH_TRIES_MS = 3500;
const STALL_MS = 200;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

describe('a sound server that ends and comes back', () => {
  let win;
  let sound;

  before(async () => {
    let recorder;
    ({ win, sound, recorder } = await windowWithResult());
    await press(win, recorder, await playButton(win));
    await win.waitFor('return !$("player").paused && $("player").currentTime > 2', 'playback');
  });

  after(() => win?.close());

  test('ended while playing: the player stops where the sound stopped and plays on from there', async () => {
    const stoppedAt = win.waitFor(`const p = $('player');
      return p.paused && !p.seeking && p.readyState >= 1 && p.currentTime > 2 && { t: p.currentTime };`, 'the stopped player');
    const heard = playAfterRestart(win, sound, 'SIGKILL', DOWN_MS);
    const stopped = await stoppedAt;
    const { delay, position } = await heard;
    assert.ok(delay <= HEARD_MS, `sound ${Math.round(delay)} ms after pressing play`);
    assert.ok(Math.abs(position - stopped.t) < POSITION_TOLERANCE,
      `heard from ${position.toFixed(2)} s, stopped at ${stopped.t.toFixed(2)} s`);
    assert.equal((await playerState(win)).paused, false);
  });

  test('ended while resting: the next play is heard from where the player rests', async () => {
    const recorder = sound.record();
    await press(win, recorder, await playButton(win));
    const rest = await win.waitFor('const p = $("player"); return p.paused && { t: p.currentTime };', 'the pause');
    const { delay, position } = await playAfterRestart(win, sound, 'SIGTERM', DOWN_MS);
    assert.ok(delay <= HEARD_MS, `sound ${Math.round(delay)} ms after pressing play`);
    assert.ok(Math.abs(position - rest.t) < POSITION_TOLERANCE, `heard from ${position.toFixed(2)} s, rested at ${rest.t.toFixed(2)} s`);
  });
});

// A server that comes up only after the window opened, as on a desktop where it has not run yet,
// with the places that name it spelled in other ways than the server spells them.
const LATE_SERVERS = [
  {
    spelling: 'the user’s runtime folder ending in "/" (its "pulse" not there yet)',
    desktop: true,
    spell: (env) => ({ XDG_RUNTIME_DIR: `${env.XDG_RUNTIME_DIR}/` }),
  },
  {
    spelling: 'the socket named with "/./", its folder with "//"',
    desktop: false,
    spell: (env) => ({
      PULSE_SERVER: env.PULSE_SERVER.replace(/\/native$/, '/./native'),
      PULSE_RUNTIME_PATH: env.PULSE_RUNTIME_PATH.replace(/\/([^/]+)$/, '//$1'),
    }),
  },
  {
    spelling: 'the runtime folder through a symbolic link, the socket by its real path',
    desktop: true,
    spell: (env) => {
      const link = `${env.XDG_RUNTIME_DIR}-link`;
      fs.symlinkSync(env.XDG_RUNTIME_DIR, link);
      return { XDG_RUNTIME_DIR: link, PULSE_SERVER: `unix:${env.XDG_RUNTIME_DIR}/pulse/native` };
    },
  },
];

for (const { spelling, desktop, spell } of LATE_SERVERS) {
  test(`a sound server that comes up only after the window opened, ${spelling}: the page is told, the next play is heard`, async () => {
    const { win, sound } = await windowWithResult({ soundRunning: false, desktop, spell });
    try {
      await win.eval(`window.outputChanges = 0;
        navigator.mediaDevices.addEventListener('devicechange', () => outputChanges++); return true`);
      await sound.start();
      const recorder = sound.record();
      await win.waitFor('return outputChanges === 1', 'the page told of the new sound output', 5000);
      await sleep(PLAY_AFTER_MS);
      const { delay, position } = await playHeard(win, recorder);
      assert.ok(delay <= HEARD_MS, `sound ${Math.round(delay)} ms after pressing play`);
      assert.ok(position < POSITION_TOLERANCE, `heard from ${position.toFixed(2)} s, not from the start`);
    } finally {
      await win.close();
    }
  });
}

test('a socket that listens but never takes a connection, where the server’s will be: the window does not wait for it', async () => {
  const { win, sound } = await startHeardWindow({ soundRunning: false, desktop: true });
  let listener;
  try {
    await win.mainGap();
    listener = await startSilentListener(sound.socket);
    // The watch tries a new socket for 3 s.
    await sleep(WATCH_TRIES_MS);
    const stall = await win.mainGap();
    assert.ok(stall < STALL_MS, `the main loop stalled for ${Math.round(stall)} ms`);
  } finally {
    // Gone first, so that a window that waits for it can end.
    await listener?.close();
    await win.close();
  }
});
