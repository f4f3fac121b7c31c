// The real program as a process: its name, its window icon, and its end on SIGTERM and SIGINT
// with nothing left behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startDisplay, PROGRAM } from './display.mjs';
import { descendants, isAlive } from './processes.mjs';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function until(check, what, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = check();
    if (value) return value;
    await sleep(100);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Runs `body` with the real program started on a display of its own, once its web view's helper
// processes are up; `body` gets the program's process, its display and those helpers.
async function withProgram(body) {
  const display = await startDisplay({ windowManager: false });
  const program = spawn(PROGRAM, [], { env: display.env, stdio: ['ignore', 'ignore', 'pipe'] });
  program.stderrText = '';
  program.stderr.on('data', (d) => { program.stderrText += d; });
  try {
    const helpers = await until(() => {
      const found = descendants(program.pid);
      return found.some((p) => p.name === 'WebKitWebProces') && found.some((p) => p.name === 'WebKitNetworkPr') && found;
    }, 'the web view\'s helper processes');
    await body(program, display, helpers);
  } finally {
    if (program.exitCode === null && program.signalCode === null) program.kill('SIGKILL');
    await display.close();
  }
}

test('the process keeps the executable\'s name and the window offers its icon at every desktop size', async () => {
  await withProgram(async (program, display) => {
    assert.equal(fs.readFileSync(`/proc/${program.pid}/comm`, 'utf8').trim(), 'zorvek-podcast');
    const found = execFileSync('pgrep', ['-x', 'zorvek-podcast'], { encoding: 'utf8' }).split('\n').map(Number);
    assert.ok(found.includes(program.pid), 'pgrep finds the program by its name');

    const x = { env: display.env, encoding: 'utf8', maxBuffer: 64 << 20, timeout: 10000 };
    const window = execFileSync('xdotool', ['search', '--sync', '--name', '^Zorvek Podcast$'], x).trim().split('\n')[0];
    const icons = execFileSync('xprop', ['-id', window, '_NET_WM_ICON'], x);
    const sizes = [...icons.matchAll(/Icon \((\d+) x (\d+)\)/g)].map((m) => `${m[1]}x${m[2]}`);
    // GDK leaves out the 256-pixel image: it keeps the window property under the X request limit.
    assert.deepEqual(sizes.sort(), ['16x16', '24x24', '32x32', '48x48', '64x64', '128x128'].sort());
  });
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} ends the program cleanly: its helper processes end and leave no sandbox folder`, async () => {
    await withProgram(async (program, display, helpers) => {
      const exited = new Promise((r) => program.on('exit', (code, sig) => r({ code, sig })));
      program.kill(signal);
      assert.deepEqual(await exited, { code: 0, sig: null }, program.stderrText);
      await until(() => helpers.every((p) => !isAlive(p.pid)), 'the helper processes to end', 5000);
      const sandbox = path.join(display.env.XDG_CACHE_HOME, '.flatpak');
      const left = fs.existsSync(sandbox) ? fs.readdirSync(sandbox) : [];
      assert.deepEqual(left.filter((name) => name.startsWith(`webkit-${program.pid}-`)), []);
    });
  });
}
