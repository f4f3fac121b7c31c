// Start-up failures of the real program: one report on standard error, an abnormal end, no window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { PROGRAM } from './display.mjs';

test('without a display the program reports the build failure and ends abnormally', () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(PROGRAM, [], { env, encoding: 'utf8', timeout: 20000 });
  assert.equal(run.signal, 'SIGABRT');
  const lines = run.stderr.split('\n');
  assert.equal(lines[0], '');
  assert.match(lines[1], /'main'/);
  assert.match(lines[2], /^Zorvek App konnte nicht gestartet werden: \S/);
});
