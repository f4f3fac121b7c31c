// Ten-minute 48 kHz 24-bit WAVs of 10 and of 4 channels (made with sox, deleted afterwards), each
// chosen in the file dialog of a fresh real window and read by the page's own WAV reader: time
// from the click to the file's line, per megabyte of the file, the ratio of the two (goal ≤ 1.25),
// the page's longest frame gap and the longest stall of the program's main loop (goal ≤ 1 s each),
// and peak memory of all processes. The two files take turns. Prints min and median.
// Run by hand after scripts/build.sh: node bench/wav-channels.mjs [rounds]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { handOver, totalPeak } from '../tests/e2e/long-recording.mjs';

const rounds = Number(process.argv[2] ?? 5);
const CHANNELS = [10, 4];
const MINUTES = 10;
const MB = 1e6;
const RATIO_GOAL = 1.25;
const GAP_GOAL_MS = 1000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const minMedian = (xs, digits = 0) => `${Math.min(...xs).toFixed(digits)} / ${median(xs).toFixed(digits)}`;

// `channels` tones of their own, one minute made by sox and repeated to MINUTES.
function recording(folder, channels) {
  const minute = path.join(folder, `minute-${channels}.wav`);
  const file = path.join(folder, `spuren-${channels}.wav`);
  const tones = Array.from({ length: channels }, (_, c) => ['sine', String(200 + 110 * c)]).flat();
  execFileSync('sox', ['-n', '-r', '48000', '-c', String(channels), '-b', '24', minute, 'synth', '60', ...tones, 'vol', '0.2']);
  execFileSync('sox', [minute, file, 'repeat', String(MINUTES - 1)]);
  fs.rmSync(minute);
  return file;
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-wav-channels-'));
try {
  const files = Object.fromEntries(CHANNELS.map((c) => [c, recording(folder, c)]));
  const megabytes = Object.fromEntries(CHANNELS.map((c) => [c, fs.statSync(files[c]).size / MB]));
  console.log(`${MINUTES} min, 48 kHz, 24-bit: ${CHANNELS.map((c) => `${c} channels ${megabytes[c].toFixed(0)} MB`).join(', ')}; ` +
    `${rounds} rounds; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const runs = Object.fromEntries(CHANNELS.map((c) => [c, []]));
  for (let round = 0; round < rounds; round++) {
    for (const c of round % 2 ? [...CHANNELS].reverse() : CHANNELS) {
      const run = await handOver('dialog', files[c], { timeoutMs: 300000 });
      runs[c].push({ ...run, msPerMB: run.ms / megabytes[c] });
      console.log(`round ${round + 1}, ${c} channels: ${run.ms} ms, frame gap ${Math.round(run.frameGap)} ms`);
    }
  }
  const rows = [
    ['time to the file line (ms)', (r) => r.ms],
    ['time per MB (ms)', (r) => r.msPerMB, 2],
    ['longest frame gap of the page (ms)', (r) => r.frameGap],
    ['longest main-loop stall (ms)', (r) => r.mainStall],
    ['peak memory: all processes (MB)', (r) => totalPeak(r) / MB],
  ];
  console.log(`\n${''.padEnd(40)}${CHANNELS.map((c) => `${c} channels min / median`.padStart(30)).join('')}`);
  for (const [label, of, digits] of rows) {
    console.log(`${label.padEnd(40)}${CHANNELS.map((c) => minMedian(runs[c].map(of), digits).padStart(30)).join('')}`);
  }
  const perMB = (c, pick) => pick(runs[c].map((r) => r.msPerMB));
  const ratios = [['min', (xs) => Math.min(...xs)], ['median', median]]
    .map(([name, pick]) => `${name} ${(perMB(10, pick) / perMB(4, pick)).toFixed(2)}`);
  console.log(`time per MB, 10 / 4 channels: ${ratios.join(', ')} (goal ≤ ${RATIO_GOAL})`);
  const gap = Math.max(...CHANNELS.flatMap((c) => runs[c].map((r) => Math.max(r.frameGap, r.mainStall))));
  console.log(`longest frame gap or main-loop stall: ${Math.round(gap)} ms (goal ≤ ${GAP_GOAL_MS})`);
  console.log(`load afterwards ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
