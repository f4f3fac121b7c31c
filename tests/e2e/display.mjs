// The real window under Xvfb: a virtual display with a small window manager, and the window
// harness (tests/e2e/window_harness.cpp) driven over its standard input and output.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { ROOT } from '../page/harness.mjs';

export const BUILD = process.env.ZORVEK_BUILD_DIR ?? path.join(ROOT, 'build');
export const HARNESS = path.join(BUILD, 'tests/e2e/zorvek_window_harness');
export const PROGRAM = path.join(BUILD, 'shell/app/zorvek-podcast');
export const SCREEN_SAMPLER = path.join(BUILD, 'tests/e2e/zorvek_screen_sampler');

function freeDisplay() {
  for (let n = 90 + (process.pid % 50); n < 400; n++) {
    if (!fs.existsSync(`/tmp/.X${n}-lock`) && !fs.existsSync(`/tmp/.X11-unix/X${n}`)) return n;
  }
  throw new Error('no free X display number');
}

async function waitFor(check, what, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Starts Xvfb (and openbox, which maximizing and size limits need) on a display of its own.
export async function startDisplay({ windowManager = true } = {}) {
  const n = freeDisplay();
  const display = `:${n}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await waitFor(() => fs.existsSync(`/tmp/.X11-unix/X${n}`), 'Xvfb');
  const env = { ...process.env, DISPLAY: display, HOME: fs.mkdtempSync('/tmp/zorvek-home-') };
  delete env.WAYLAND_DISPLAY;
  env.XDG_DATA_HOME = path.join(env.HOME, 'data');
  env.XDG_CACHE_HOME = path.join(env.HOME, 'cache');
  env.XDG_CONFIG_HOME = path.join(env.HOME, 'config');
  env.NO_AT_BRIDGE = '1';
  env.MESA_SHADER_CACHE_DISABLE = 'true';
  const wm = windowManager ? spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' }) : null;
  if (wm) await new Promise((r) => setTimeout(r, 300));
  return {
    display,
    env,
    async close() {
      wm?.kill();
      xvfb.kill();
      // The web view's helper processes may still be ending and writing their caches.
      for (let attempt = 0; ; attempt++) {
        try {
          fs.rmSync(env.HOME, { recursive: true, force: true });
          break;
        } catch (e) {
          if (attempt === 50) throw e;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
  };
}

// Starts the window harness on `display`; resolves when the window's web view exists. `wrapper`
// names a program (with its arguments) that starts the harness and passes its input and output on.
export async function startWindow(display, args = [], { wrapper = [] } = {}) {
  const [command, ...commandArgs] = [...wrapper, HARNESS, ...args];
  const child = spawn(command, commandArgs, { env: display.env, stdio: ['pipe', 'pipe', 'pipe'] });
  const opened = [];
  const pending = new Map();
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  let ready;
  const readyPromise = new Promise((resolve, reject) => {
    ready = resolve;
    child.on('exit', (code) => reject(new Error(`harness ended (${code}) before it was ready:\n${stderr}`)));
  });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    let msg;
    try { msg = JSON.parse(line); } catch { return; }
    if (msg.ready) ready(msg);
    else if ('opened' in msg) opened.push(msg.opened);
    else if (pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      if ('error' in msg) reject(new Error(msg.error));
      else resolve(msg.result);
    }
  });
  let nextId = 1;
  // A script evaluated while a document is being replaced may never answer: give up after a while.
  const send = (command, timeoutMs = 10000) => new Promise((resolve, reject) => {
    const id = nextId++;
    const timer = setTimeout(() => {
      pending.delete(id);
      reject(new Error(`no answer to ${JSON.stringify(command).slice(0, 80)}`));
    }, timeoutMs);
    pending.set(id, {
      resolve: (v) => { clearTimeout(timer); resolve(v); },
      reject: (e) => { clearTimeout(timer); reject(e); },
    });
    child.stdin.write(JSON.stringify({ id, ...command }) + '\n');
  });
  const { origin } = await readyPromise;
  const win = {
    origin,
    pid: child.pid,
    opened,
    pid: child.pid,
    stderr: () => stderr,
    // Runs an async function body in the page; its return value comes back.
    eval: (body, world) => send(world ? { eval: body, world } : { eval: body }),
    // The longest time (ms) the program's main loop could not answer since the last call.
    mainGap: () => send({ main_gap: true }),
    state: () => send({ window: true }),
    key: (key, ctrl = false) => send({ key, ctrl }),
    snapshot: (file) => send({ snapshot: file }),
    restore: () => send({ restore: true }),
    resize: (width, height) => send({ resize: [width, height] }),
    choose: (file) => send({ choose: file }),
    windowImage: (file) => send({ window_image: file }),
    windowLabels: () => send({ window_labels: true }),
    async waitFor(body, what, timeoutMs = 15000) {
      const end = Date.now() + timeoutMs;
      let last;
      while (Date.now() < end) {
        try {
          last = await send({ eval: body }, 1000);
          if (last) return last;
        } catch (e) {
          last = e.message;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error(`timed out waiting for ${what} (last: ${JSON.stringify(last)})`);
    },
    async close() {
      child.stdin.end();
      await new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));
    },
  };
  return win;
}

// A display with the window on the loaded podcast page, for one test file; `close` ends both.
// `prepare(display)` runs before the window starts (to lay out the user's folders, say).
export async function startPodcastWindow({ windowManager = true, args = [], prepare } = {}) {
  const display = await startDisplay({ windowManager });
  let win;
  try {
    await prepare?.(display);
    win = await startWindow(display, args);
    await win.waitFor('return location.pathname === "/zorvek-podcast/index.html" && document.readyState === "complete"',
      'the podcast page');
  } catch (e) {
    await win?.close();
    await display.close();
    throw e;
  }
  win.display = display;
  const close = win.close;
  win.close = async () => {
    await close();
    await display.close();
  };
  return win;
}
