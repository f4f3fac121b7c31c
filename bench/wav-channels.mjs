// Ten-minute 48 kHz 24-bit recordings read by the page's own reader, each chosen in the file dialog
// of a fresh real window, two kinds compared (made with sox and ffmpeg, deleted afterwards):
//   channels (default): WAVs of 10 and of 4 channels;
//   mov: an 8-channel MOV (PCM, made by ffmpeg from the WAV) and the same audio as a WAV.
// Time from the click to the file's line, per megabyte of the file, the ratio of the first kind's
// to the second's (goal ≤ 1.25), the page's longest frame gap and the longest stall of the
// program's main loop (goal ≤ 1 s each), and peak memory of all processes. The two files take
// turns. Prints min and median.
// Run by hand after scripts/build.sh: node bench/wav-channels.mjs [rounds] [channels|mov]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { handOver, totalPeak } from '../tests/e2e/long-recording.mjs';

const rounds = Number(process.argv[2] ?? 5);
const comparison = process.argv[3] ?? 'channels';
const MINUTES = 10;
const MB = 1e6;
const RATIO_GOAL = 1.25;
const GAP_GOAL_MS = 1000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const minMedian = (xs, digits = 0) => `${Math.min(...xs).toFixed(digits)} / ${median(xs).toFixed(digits)}`;

// `channels` tones of their own, one minute made by sox and repeated to MINUTES.
function wavRecording(folder, channels) {
  const minute = path.join(folder, `minute-${channels}.wav`);
  const file = path.join(folder, `spuren-${channels}.wav`);
  const tones = Array.from({ length: channels }, (_, c) => ['sine', String(200 + 110 * c)]).flat();
  execFileSync('sox', ['-n', '-r', '48000', '-c', String(channels), '-b', '24', minute, 'synth', '60', ...tones, 'vol', '0.2']);
  execFileSync('sox', [minute, file, 'repeat', String(MINUTES - 1)]);
  fs.rmSync(minute);
  return file;
}

// The WAV's audio in a MOV file, as 24-bit PCM.
function movRecording(folder, channels) {
  const file = path.join(folder, `spuren-${channels}.mov`);
  execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', wavRecording(folder, channels), '-c:a', 'pcm_s24le', file]);
  return file;
}

// Each comparison's two kinds: a label and the maker of its file.
const COMPARISONS = {
  channels: [['10 channels', (folder) => wavRecording(folder, 10)], ['4 channels', (folder) => wavRecording(folder, 4)]],
  mov: [['MOV, 8 channels', (folder) => movRecording(folder, 8)], ['WAV, 8 channels', (folder) => wavRecording(folder, 8)]],
};

const kinds = COMPARISONS[comparison];
const labels = kinds.map(([label]) => label);
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-wav-channels-'));
try {
  const files = Object.fromEntries(kinds.map(([label, make]) => [label, make(folder)]));
  const megabytes = Object.fromEntries(labels.map((l) => [l, fs.statSync(files[l]).size / MB]));
  console.log(`${MINUTES} min, 48 kHz, 24-bit: ${labels.map((l) => `${l} ${megabytes[l].toFixed(0)} MB`).join(', ')}; ` +
    `${rounds} rounds; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const runs = Object.fromEntries(labels.map((l) => [l, []]));
  for (let round = 0; round < rounds; round++) {
    for (const l of round % 2 ? [...labels].reverse() : labels) {
      const run = await handOver('dialog', files[l], { timeoutMs: 300000 });
      runs[l].push({ ...run, msPerMB: run.ms / megabytes[l] });
      console.log(`round ${round + 1}, ${l}: ${run.ms} ms, frame gap ${Math.round(run.frameGap)} ms`);
    }
  }
  const rows = [
    ['time to the file line (ms)', (r) => r.ms],
    ['time per MB (ms)', (r) => r.msPerMB, 2],
    ['longest frame gap of the page (ms)', (r) => r.frameGap],
    ['longest main-loop stall (ms)', (r) => r.mainStall],
    ['peak memory: all processes (MB)', (r) => totalPeak(r) / MB],
  ];
  console.log(`\n${''.padEnd(40)}${labels.map((l) => `${l} min / median`.padStart(30)).join('')}`);
  for (const [label, of, digits] of rows) {
    console.log(`${label.padEnd(40)}${labels.map((l) => minMedian(runs[l].map(of), digits).padStart(30)).join('')}`);
  }
  const perMB = (l, pick) => pick(runs[l].map((r) => r.msPerMB));
  const ratios = [['min', (xs) => Math.min(...xs)], ['median', median]]
    .map(([name, pick]) => `${name} ${(perMB(labels[0], pick) / perMB(labels[1], pick)).toFixed(2)}`);
  console.log(`time per MB, ${labels.join(' / ')}: ${ratios.join(', ')} (goal ≤ ${RATIO_GOAL})`);
  const gap = Math.max(...labels.flatMap((l) => runs[l].map((r) => Math.max(r.frameGap, r.mainStall))));
  console.log(`longest frame gap or main-loop stall: ${Math.round(gap)} ms (goal ≤ ${GAP_GOAL_MS})`);
  console.log(`load afterwards ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
