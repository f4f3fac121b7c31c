// Recordings of one and two channels (ten minutes of the same tones as WAV, MP3 and M4A, made with
// sox and ffmpeg and deleted afterwards) opened in the file dialog of fresh real windows of two
// builds, say main's and this tree's: time from the click to the file's line, and the part of it
// from the page's taking the file to its handing it to the decoder (the look at its headers). Each
// run is a child process of its build's window harness; builds and files take turns. Prints min
// and median.
// Run by hand after building both trees:
//   node bench/open-builds.mjs BUILD_DIR_BEFORE BUILD_DIR_AFTER [rounds]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SELF = fileURLToPath(import.meta.url);
const MINUTES = 10;

// The time from the page's taking the file (its info line says that the file is being opened) to
// its handing the file to the decoder: the page's look at the file's headers.
const watchDecoderCall = `
  const decode = decodeFile;
  window.decodeFile = (f) => {
    window.decoderCalledAt = performance.timeOrigin + performance.now();
    return decode(f);
  };
  return true;`;

// One run in a child process whose window harness is of the build named by ZORVEK_BUILD_DIR.
if (process.argv[2] === '--one') {
  const { handOver } = await import('../tests/e2e/long-recording.mjs');
  const run = await handOver('dialog', process.argv[3], {
    prepare: (win) => win.eval(watchDecoderCall),
    measure: (win) => win.eval('return __fileLine.then(({ handedAt }) => window.decoderCalledAt - handedAt)'),
  });
  console.log(JSON.stringify({ ms: run.ms, headersMs: run.measured }));
  process.exit(0);
}

const [before, after] = process.argv.slice(2, 4).map((d) => path.resolve(d));
const rounds = Number(process.argv[4] ?? 5);
const builds = { before, after };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const minMedian = (xs, digits = 0) => `${Math.min(...xs).toFixed(digits)} / ${median(xs).toFixed(digits)}`;

function recordings(folder) {
  const wav = (channels) => {
    const file = path.join(folder, `ton-${channels}.wav`);
    const tones = ['sine', '300', 'sine', '440'].slice(0, 2 * channels);
    execFileSync('sox', ['-n', '-r', '48000', '-c', String(channels), '-b', '16', file, 'synth', String(60 * MINUTES), ...tones, 'vol', '0.3']);
    return file;
  };
  const encoded = (source, name, args) => {
    const file = path.join(folder, name);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', source, ...args, file]);
    return file;
  };
  const stereo = wav(2);
  return {
    'WAV, mono': wav(1),
    'WAV, stereo': stereo,
    'MP3, stereo': encoded(stereo, 'ton-2.mp3', ['-c:a', 'libmp3lame', '-b:a', '192k']),
    'M4A, stereo': encoded(stereo, 'ton-2.m4a', ['-c:a', 'aac', '-b:a', '192k']),
  };
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-open-builds-'));
try {
  const files = recordings(folder);
  const kinds = Object.keys(files);
  console.log(`${MINUTES} min each; ${rounds} rounds; load ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
  const runs = {};
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 ? ['after', 'before'] : ['before', 'after'];
    for (const kind of kinds) {
      for (const build of order) {
        const out = execFileSync(process.execPath, [SELF, '--one', files[kind]], { env: { ...process.env, ZORVEK_BUILD_DIR: builds[build] } });
        const run = JSON.parse(out.toString().trim().split('\n').pop());
        (runs[`${kind}|${build}`] ??= []).push(run);
        console.log(`round ${round + 1}, ${kind}, ${build}: ${run.ms} ms`);
      }
    }
  }
  const header = ['to the line, before (ms)', 'after (ms)', 'after / before', 'headers, before (ms)', 'after (ms)'];
  console.log(`\n${'min / median'.padEnd(16)}${header.map((h) => h.padStart(26)).join('')}`);
  for (const kind of kinds) {
    const of = (build, key) => runs[`${kind}|${build}`].map((r) => r[key]);
    const ratio = (median(of('after', 'ms')) / median(of('before', 'ms'))).toFixed(3);
    const cells = [minMedian(of('before', 'ms')), minMedian(of('after', 'ms')), ratio,
      minMedian(of('before', 'headersMs'), 1), minMedian(of('after', 'headersMs'), 1)];
    console.log(`${kind.padEnd(16)}${cells.map((c) => c.padStart(26)).join('')}`);
  }
  console.log(`load afterwards ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
