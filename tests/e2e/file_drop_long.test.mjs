// A podcast episode of an hour (691 MB), dropped from a file manager onto the real window, costs
// what choosing it in the file dialog costs: memory of all the program's processes, time to the
// file's line, and a window that keeps answering. Each hand-over runs in a fresh window; the two
// ways take turns twice, and the faster and smaller run of each way is compared.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { BUILD } from './display.mjs';
import { handOver, makeLongRecording, totalPeak } from './long-recording.mjs';

const GB = 1e9;
let folder;
let file;

before(() => {
  folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-long-drop-'));
  file = makeLongRecording(folder);
});

after(() => fs.rmSync(folder, { recursive: true, force: true }));

test('an hour-long recording dropped costs what the file dialog costs, and the window keeps answering', async () => {
  const runs = { dialog: [], drop: [] };
  for (let round = 0; round < 2; round++) {
    for (const way of ['dialog', 'drop']) {
      runs[way].push(await handOver(way, file, { picture: path.join(BUILD, `e2e-long-${way}.png`) }));
    }
  }
  const figures = JSON.stringify(runs);
  const least = (way, of) => Math.min(...runs[way].map(of));
  assert.ok(least('drop', totalPeak) <= 1.25 * least('dialog', totalPeak), `peak memory of all processes: ${figures}`);
  assert.ok(least('drop', (r) => r.ms) <= 1.5 * least('dialog', (r) => r.ms), `time to the file line: ${figures}`);
  for (const drop of runs.drop) {
    assert.ok(drop.peaks.program < GB, `peak memory of the program: ${figures}`);
    // The window answers while the shell hands the file over, and the page has it at once.
    assert.ok(drop.mainStall < 1000, `the program's main loop stalled: ${figures}`);
    assert.ok(drop.handOverMs < 1000, `the page had the file late: ${figures}`);
  }
});
