// Cold start to the finished page on screen: the program side by side with a bare WebKitGTK window
// (bench/bare_webview.cpp) showing the same page from a file, with its default settings and painting
// without compositing as the program does, all maximized by openbox under Xvfb.
// The screen is grabbed from the X server from process start on (tests/e2e/screen_sampler.cpp); a
// start's time is that of the first frame from which the screen stays as it finally is (the sparks
// of the buttons aside). Runs alternate between the three; prints min and median, and how many of the
// program's frames showed the undressed page.
// Run by hand after scripts/build.sh: node bench/cold-start.mjs [runs] [seconds per run]
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { startDisplay, BUILD, PROGRAM, SCREEN_SAMPLER } from '../tests/e2e/display.mjs';
import { DIST } from '../tests/page/harness.mjs';

const runs = Number(process.argv[2] ?? 7);
const seconds = Number(process.argv[3] ?? 12);
// Share of screen cells that may differ from the final frame: the sparks move all the time.
const SETTLED_DIFF = 0.005;

function grab(display, command) {
  const run = spawnSync(SCREEN_SAMPLER, ['--seconds', String(seconds), '--', ...command],
    { env: display.env, encoding: 'utf8', maxBuffer: 1 << 28 });
  return run.stdout.trim().split('\n').map((line) => JSON.parse(line));
}

// Time of the first frame after which every frame stays within SETTLED_DIFF of the last one.
function settledAt(frames) {
  let at = frames.at(-1).t;
  for (let i = frames.length - 1; i >= 0 && frames[i].diff <= SETTLED_DIFF; i--) at = frames[i].t;
  return at;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const BARE = path.join(BUILD, 'bench/bare_webview');
const PAGE = path.join(DIST, 'zorvek-podcast/index.html');

const display = await startDisplay();
try {
  const program = [];
  const bare = [];
  const bareFlat = [];
  let undressed = 0;
  for (let i = 0; i < runs; i++) {
    const frames = grab(display, [PROGRAM]);
    program.push(settledAt(frames));
    undressed += frames.filter((f) => f.undressed).length;
    bare.push(settledAt(grab(display, [BARE, PAGE])));
    bareFlat.push(settledAt(grab(display, [BARE, PAGE, '--no-compositing'])));
  }
  const row = (name, xs) => console.log('  %s min %s ms  median %s ms', name.padEnd(36),
    Math.min(...xs).toFixed(0), median(xs).toFixed(0));
  const ratio = (name, xs, ys) => console.log('  %s min %s  median %s', name.padEnd(36),
    (Math.min(...xs) / Math.min(...ys)).toFixed(2), (median(xs) / median(ys)).toFixed(2));
  console.log('cold start to the finished page on screen, %d runs each', runs);
  row('Zorvek Podcast', program);
  row('bare WebKitGTK', bare);
  row('bare WebKitGTK without compositing', bareFlat);
  ratio('ratio to bare (goal: at most 1.2)', program, bare);
  ratio('ratio to bare without compositing', program, bareFlat);
  console.log('  undressed frames of the program: %d (goal: 0)', undressed);
  if (Math.max(...program, ...bare, ...bareFlat) > (seconds - 2) * 1000) {
    console.log('  (some run settled late: raise the seconds)');
  }
} finally {
  await display.close();
}
