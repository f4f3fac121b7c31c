// An hour-long recording (691 MB WAV, made with sox and deleted afterwards) handed to the page of
// the real window by a real drag from the tests' drag source and by the file dialog, side by side:
// time from the release or the click to the file's line, peak memory of the program and of each of
// its helper processes (and their sum), the longest stall of the program's main loop, and the page's
// longest frame gap. Every run has a fresh window; the two ways take turns. Prints min and median.
// Run by hand after scripts/build.sh: node bench/file-drop.mjs [rounds]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { handOver, makeLongRecording, totalPeak } from '../tests/e2e/long-recording.mjs';

const rounds = Number(process.argv[2] ?? 5);
const WAYS = ['drop', 'dialog'];
const MB = 1e6;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const minMedian = (xs, unit = 1) => `${(Math.min(...xs) / unit).toFixed(0)} / ${(median(xs) / unit).toFixed(0)}`;

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-drop-bench-'));
try {
  const file = makeLongRecording(folder);
  console.log(`${path.basename(file)}: ${(fs.statSync(file).size / MB).toFixed(0)} MB; ${rounds} rounds; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const runs = Object.fromEntries(WAYS.map((way) => [way, []]));
  for (let round = 0; round < rounds; round++) {
    for (const way of round % 2 ? [...WAYS].reverse() : WAYS) runs[way].push(await handOver(way, file));
  }
  const processes = [...new Set(WAYS.flatMap((way) => runs[way].flatMap((r) => Object.keys(r.peaks))))];
  const rows = [
    ['time to the file line (ms)', (r) => r.ms],
    ['  of which the hand-over (ms)', (r) => r.handOverMs],
    ...processes.map((name) => [`peak memory: ${name} (MB)`, (r) => (r.peaks[name] ?? 0) / MB]),
    ['peak memory: all processes (MB)', (r) => totalPeak(r) / MB],
    ['longest main-loop stall (ms)', (r) => r.mainStall],
    ['longest frame gap of the page (ms)', (r) => r.frameGap],
  ];
  console.log(`${''.padEnd(40)}${WAYS.map((way) => `${way} min / median`.padStart(24)).join('')}`);
  for (const [label, of] of rows) {
    console.log(`${label.padEnd(40)}${WAYS.map((way) => minMedian(runs[way].map(of)).padStart(24)).join('')}`);
  }
  console.log(`load afterwards ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
