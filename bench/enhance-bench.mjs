// Benchmark of the voice-enhancement run, by hand: node bench/enhance-bench.mjs [minutes]
// Makes a stereo 44.1 kHz speech-like recording (60 minutes unless told), runs "Stimme verbessern"
// in headless Chromium with the default options, times each step (decoding aside), times `lufs`
// on one hour of 48 kHz stereo against libebur128 on the same samples, times a comparable ffmpeg
// single-threaded chain on the same file, and prints the renderer's peak memory during the run.
// ffmpeg is needed by this script alone; it is installed with apt-get when missing.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, setup, wavBytes } from '../tests/page/harness.mjs';
import { speechLike } from '../tests/page/enhance-lib.mjs';
import { ensureFfmpeg, ffmpegSeconds } from './ffmpeg-reference.mjs';

const minutes = Number(process.argv[2] ?? 60);
const RATE = 44100;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-bench-'));
const GB = 1024 ** 3;
const rows = [];
const row = (what, value, note = '') => rows.push([what, value, note]);

// The Chromium renderer processes below a process.
function renderers(ancestor) {
  return fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((p) => {
    try {
      const cmd = fs.readFileSync(`/proc/${p}/cmdline`, 'utf8');
      return cmd.includes('--type=renderer') && isDescendant(Number(p), ancestor);
    } catch {
      return false;
    }
  }).map(Number);
}

function isDescendant(pid, ancestor) {
  for (let p = pid; p > 1;) {
    if (p === ancestor) return true;
    p = Number(fs.readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
  }
  return false;
}

const statusKb = (pid, key) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]);

console.log(`making ${minutes} min of stereo ${RATE} Hz speech-like audio …`);
const source = path.join(dir, 'source.wav');
fs.writeFileSync(source, wavBytes(speechLike({ seconds: minutes * 60, rate: RATE, channels: 2, noise: 0.003, seed: 5 }), RATE));

ensureFfmpeg();
const h = await setup();
try {
  const page = await h.page();
  page.setDefaultTimeout(0);
  console.log('decoding in the page …');
  await page.setInputFiles('#drop input', source);
  await page.waitForFunction(() => src !== null && !$('go').disabled, null, { timeout: 0 });
  const info = await page.evaluate(() => ({ rate: src.sampleRate, ch: src.numberOfChannels, len: src.length, mono: $('mono').checked, nr: $('nr').checked }));

  // The renderer that holds the decoded source is the largest one started by this script.
  const renderer = renderers(process.pid).sort((a, b) => statusKb(b, 'VmRSS') - statusKb(a, 'VmRSS'))[0];
  fs.writeFileSync(`/proc/${renderer}/clear_refs`, '5');
  const before = statusKb(renderer, 'VmRSS') * 1024;

  // Every step function is timed through a wrapper; the run calls them by their global names.
  await page.evaluate(() => {
    window.times = [];
    for (const name of ['toMono', 'renderChain', 'denoise', 'lufs', 'gainLimit', 'wav']) {
      const f = window[name];
      window[name] = (...a) => {
        const t0 = performance.now();
        const r = f(...a);
        const label = name === 'lufs' && a[0] === src ? 'lufs: vorher (source rate)' : name;
        const done = () => window.times.push([label, performance.now() - t0]);
        if (r instanceof Promise) return r.then((v) => (done(), v));
        done();
        return r;
      };
    }
  });
  console.log('running the enhancement …');
  const total = await page.evaluate(async () => {
    const t0 = performance.now();
    await runVoiceChain();
    return { ms: performance.now() - t0, msg: $('msg').textContent, out: [outBuf.numberOfChannels, outBuf.length] };
  });
  const peak = statusKb(renderer, 'VmHWM') * 1024;
  const steps = await page.evaluate(() => window.times);
  const names = { renderChain: ['render: equaliser', 'render: compressor'], lufs: ['lufs: L1', 'lufs: L2'] };
  const seen = {};
  for (const [name, ms] of steps) {
    const k = (seen[name] = (seen[name] ?? -1) + 1);
    row(names[name]?.[k] ?? name, `${(ms / 1000).toFixed(2)} s`);
  }
  row('whole run (decode aside)', `${(total.ms / 1000).toFixed(2)} s`, total.msg);

  const srcBytes = info.len * info.ch * 4;
  const outFrames = total.out[1];
  const budget = srcBytes + (info.mono ? info.len * 4 : 0) + 2 * outFrames * total.out[0] * 4 + 44 + outFrames * total.out[0] * 2;
  row('renderer peak RSS during the run', `${(peak / GB).toFixed(2)} GB`,
    `at start ${(before / GB).toFixed(2)} GB; source + mono copy + two renders + WAV = ${(budget / GB).toFixed(2)} GB`);

  // lufs alone on one hour of 48 kHz stereo, and libebur128 on the same samples (as a 16-bit file).
  await page.evaluate(async () => {
    window.lufs = lufs;
    window.stereo48 = await renderChain(src, 2, () => []);
    src = null;
    outBuf = null;
  });
  const lufsRuns = await page.evaluate(() => [0, 1, 2].map(() => {
    const t0 = performance.now();
    const l = lufs(window.stereo48);
    return [performance.now() - t0, l];
  }));
  const lufsMs = Math.min(...lufsRuns.map(([ms]) => ms));
  const [dl] = await Promise.all([page.waitForEvent('download'), page.evaluate(() => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(wav(window.stereo48));
    a.download = 'stereo48.wav';
    a.click();
  })]);
  const stereo48 = path.join(dir, 'stereo48.wav');
  await dl.saveAs(stereo48);
  const ref = path.join(dir, 'ebur128_ref');
  execFileSync('cc', ['-O2', '-o', ref, path.join(ROOT, 'tests/page/ref/ebur128_ref.c'), '-lebur128', '-lm']);
  const [refL, refS] = execFileSync(ref, ['-t', stereo48], { encoding: 'utf8' }).trim().split(' ').map(Number);
  const secs48 = (await page.evaluate(() => window.stereo48.length)) / 48000;
  row(`lufs, ${(secs48 / 60).toFixed(0)} min 48 kHz stereo`, `${(lufsMs / 1000).toFixed(2)} s`, `${lufsRuns[0][1].toFixed(2)} LUFS`);
  row('libebur128, same samples', `${refS.toFixed(2)} s`, `${refL.toFixed(2)} LUFS`);
  row('lufs / libebur128', (lufsMs / 1000 / refS).toFixed(2), 'goal ≤ 0.7');

  // A comparable single-threaded ffmpeg chain on the same file (mono mix and 48 kHz like the run's defaults).
  const ffmpegS = ffmpegSeconds(source, path.join(dir, 'ffmpeg.wav'), { mono: true });
  row('ffmpeg chain, same file', `${ffmpegS.toFixed(2)} s`, 'decode included');
  row('whole run / ffmpeg', (total.ms / 1000 / ffmpegS).toFixed(2), 'goal ≤ 0.3');
} finally {
  await h.close();
  fs.rmSync(dir, { recursive: true, force: true });
}

console.log(`\n${minutes} min stereo ${RATE} Hz, strength 2, target -16, options as at load\n`);
const w = [0, 1].map((i) => Math.max(...rows.map((r) => r[i].length)));
console.log(`| ${'step'.padEnd(w[0])} | ${'value'.padEnd(w[1])} | note |`);
console.log(`|${'-'.repeat(w[0] + 2)}|${'-'.repeat(w[1] + 2)}|------|`);
for (const [a, b, c] of rows) console.log(`| ${a.padEnd(w[0])} | ${b.padEnd(w[1])} | ${c} |`);
