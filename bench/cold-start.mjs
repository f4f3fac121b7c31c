// Cold start to the podcast page's first paint: the program (through the window harness) side by
// side with a bare WebKitGTK window loading the same page from a file. Median of N runs each.
// Run by hand after scripts/build.sh: node bench/cold-start.mjs [runs]
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { startDisplay, startWindow, BUILD } from '../tests/e2e/display.mjs';
import { DIST } from '../tests/page/harness.mjs';

const runs = Number(process.argv[2] ?? 10);
const FIRST_PAINT = `
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const paint = performance.getEntriesByName('first-contentful-paint')[0];
  return performance.timeOrigin + (paint ? paint.startTime : performance.now());`;

async function programRun(display) {
  const started = Date.now();
  const win = await startWindow(display);
  await win.waitFor('return location.pathname === "/zorvek-podcast/index.html" && document.readyState === "complete"',
    'the podcast page', 30000);
  const painted = await win.eval(FIRST_PAINT);
  await win.close();
  return painted - started;
}

async function bareRun(display) {
  const started = Date.now();
  const child = spawn(path.join(BUILD, 'bench/bare_webview'), [path.join(DIST, 'zorvek-podcast/index.html')],
    { env: display.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const line = await new Promise((resolve) => readline.createInterface({ input: child.stdout }).once('line', resolve));
  await new Promise((r) => child.on('exit', r));
  return Number(line) - started;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const display = await startDisplay({ windowManager: false });
try {
  const program = [];
  const bare = [];
  for (let i = 0; i < runs; i++) {
    program.push(await programRun(display));
    bare.push(await bareRun(display));
  }
  const p = median(program);
  const b = median(bare);
  console.log('cold start to first paint (median of %d)', runs);
  console.log('  Zorvek Podcast:     %s ms', p.toFixed(0));
  console.log('  bare WebKitGTK:     %s ms', b.toFixed(0));
  console.log('  ratio:              %s (goal: at most 1.2)', (p / b).toFixed(2));
} finally {
  await display.close();
}
