// Real pointer input in the virtual display: XTest through xdotool, and a drag source window that
// offers files as a file manager does (tests/e2e/drag_source.cpp).
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { BUILD } from './display.mjs';

const DRAG_SOURCE = path.join(BUILD, 'tests/e2e/zorvek_drag_source');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function xdotool(display, ...args) {
  execFileSync('xdotool', args.map(String), { env: display.env });
}

// Moves the pointer to `to` in small steps, as a hand does.
async function glide(display, from, to, steps = 20) {
  for (let i = 1; i <= steps; i++) {
    xdotool(display, 'mousemove', Math.round(from.x + ((to.x - from.x) * i) / steps),
      Math.round(from.y + ((to.y - from.y) * i) / steps));
    await sleep(40);
  }
}

// The centre of the page element `selector` on the screen, scrolled into view first.
export async function screenPoint(win, selector) {
  const box = await win.eval(`const el = document.querySelector(${JSON.stringify(selector)});
    el.scrollIntoView({ block: 'center' });
    const r = el.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];`);
  const { screen } = await win.state();
  return { x: Math.round(screen[0] + box[0]), y: Math.round(screen[1] + box[1]) };
}

// Clicks at `point`; resolves with the wall-clock time of the press.
export async function click(display, point) {
  xdotool(display, 'mousemove', point.x, point.y);
  await sleep(100);
  const pressedAt = Date.now();
  xdotool(display, 'click', 1);
  return pressedAt;
}

// Shows a drag source offering `files`; resolves with its centre on the screen and a close function.
export async function startDragSource(display, files) {
  const child = spawn(DRAG_SOURCE, files, { env: display.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const ended = [];
  const ready = await new Promise((resolve, reject) => {
    child.on('exit', (code) => reject(new Error(`drag source ended (${code})`)));
    lines.on('line', (line) => {
      if (line.startsWith('ready ')) resolve(line.split(' ').slice(1).map(Number));
      if (line === 'dropped') ended.push(line);
    });
  });
  const [x, y, width, height] = ready;
  return {
    centre: { x: x + Math.round(width / 2), y: y + Math.round(height / 2) },
    drags: () => ended.length,
    close: () => child.kill(),
  };
}

// Presses on the source, moves over to `target`, lingers a moment as a hand does, awaits
// `beforeRelease` when given, and releases; resolves with the wall-clock time of the release.
export async function dragAndDrop(display, source, target, { beforeRelease } = {}) {
  const start = source.centre;
  const before = source.drags();
  xdotool(display, 'mousemove', start.x, start.y);
  await sleep(150);
  xdotool(display, 'mousedown', 1);
  await glide(display, start, target);
  for (let k = 0; k < 4; k++) {
    xdotool(display, 'mousemove', target.x + (k % 2), target.y);
    await sleep(120);
  }
  await sleep(400);
  await beforeRelease?.();
  const releasedAt = Date.now();
  xdotool(display, 'mouseup', 1);
  for (let i = 0; i < 100 && source.drags() === before; i++) await sleep(50);
  return releasedAt;
}

// Drags what a drag source offers (`offered`: its arguments) onto the page element `selector` of
// `win` and drops it there; `options` as for dragAndDrop. Resolves with the time of the release.
export async function dropOn(win, offered, selector, options) {
  const source = await startDragSource(win.display, offered);
  try {
    return await dragAndDrop(win.display, source, await screenPoint(win, selector), options);
  } finally {
    source.close();
  }
}
