// Benchmark of the voice-enhancement run per step, by hand, in the real window (WebKitGTK under Xvfb)
// and in headless Chromium, beside a single-threaded ffmpeg chain on the same file:
//   node bench/enhance-engines.mjs [--minutes 10,60] [--out mono,stereo] [--nr on,off]
//                                  [--engines window,chromium] [--repeats 3]
// The recording is stereo speech-like audio at 44.1 kHz; "--out" sets "In Mono ausgeben", "--nr"
// sets "Rauschen entfernen". Every run starts in a freshly loaded page with the file decoded anew
// (decoding is not timed). Runs are interleaved (each repeat goes through every setting and engine
// in turn) and reported as minimum and median; the ratios compare the run with ffmpeg's time.
// Needs a build (scripts/build.sh) for the window harness; ffmpeg is installed with apt-get when missing.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { parseArgs } from 'node:util';
import { setup, wavBytes } from '../tests/page/harness.mjs';
import { speechLike } from '../tests/page/enhance-lib.mjs';
import { startPodcastWindow } from '../tests/e2e/display.mjs';
import { ensureFfmpeg, ffmpegSeconds } from './ffmpeg-reference.mjs';

const { values: opt } = parseArgs({
  options: {
    minutes: { type: 'string', default: '10,60' },
    out: { type: 'string', default: 'mono,stereo' },
    nr: { type: 'string', default: 'on,off' },
    engines: { type: 'string', default: 'window,chromium' },
    repeats: { type: 'string', default: '3' },
  },
});
const list = (s) => s.split(',').filter(Boolean);
const RATE = 44100;
const GB = 1024 ** 3;
const STEP_FUNCTIONS = ['tick', 'toMono', 'renderChain', 'denoise', 'lufs', 'gainLimit', 'wav'];
// The steps that are the page's own code, not the engine's offline rendering.
const OWN_STEPS = ['mono mix', 'expander', 'meter L1', 'gain + limiter', 'meter L2', 'WAV writer'];
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-bench-'));

function recording(minutes) {
  const file = path.join(dir, `speech-${minutes}min.wav`);
  console.log(`making ${minutes} min of stereo ${RATE} Hz speech-like audio …`);
  fs.writeFileSync(file, wavBytes(speechLike({ seconds: minutes * 60, rate: RATE, channels: 2, noise: 0.003, seed: 5 }), RATE));
  return file;
}

// The recordings on loopback, readable from the window's own origin.
async function serveFiles() {
  const server = http.createServer((req, res) => {
    const file = path.join(dir, path.basename(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    if (!fs.existsSync(file)) return res.writeHead(404).end();
    res.writeHead(200, { 'content-type': 'audio/wav', 'access-control-allow-origin': '*', 'content-length': fs.statSync(file).size });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  // The web view resolves every "*.localhost" name to loopback itself (it refuses the bare address).
  return { url: `http://bench.localhost:${server.address().port}`, close: () => server.close() };
}

// ---- the page's process and its peak memory ----

function descendants(ancestor) {
  const parent = new Map();
  for (const p of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      parent.set(Number(p), Number(fs.readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]));
    } catch {}
  }
  const isBelow = (pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === ancestor) return true;
    return false;
  };
  return [...parent.keys()].filter((p) => p !== ancestor && isBelow(p));
}

const cmdline = (pid) => { try { return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8'); } catch { return ''; } };
const statusKb = (pid, key) => Number(fs.readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${key}:\\s+(\\d+)`))[1]);

// The largest process below this one whose command line matches: the page's process after decoding.
function pageProcess(pattern) {
  const found = descendants(process.pid).filter((p) => pattern.test(cmdline(p)) && !cmdline(p).startsWith('/usr/bin/bwrap'));
  return found.sort((a, b) => statusKb(b, 'VmRSS') - statusKb(a, 'VmRSS'))[0];
}

// ---- one run in a page: the same script in both engines ----

// Installs timing wrappers around the step functions (the run calls them by their global names).
const INSTRUMENT = `
  window.stepTimes = [];
  for (const name of ${JSON.stringify(STEP_FUNCTIONS)}) {
    const f = window[name];
    window[name] = (...a) => {
      const t0 = performance.now();
      const r = f(...a);
      const done = () => stepTimes.push([name, a[0] === src, performance.now() - t0]);
      if (r instanceof Promise) return r.then((v) => (done(), v));
      done();
      return r;
    };
  }`;

const runScript = ({ mono, nr }) => `
  $('mono').checked = ${mono}; $('nr').checked = ${nr};
  ${INSTRUMENT}
  const t0 = performance.now();
  await runVoiceChain();
  return { ms: performance.now() - t0, msg: $('msg').textContent, steps: stepTimes };`;

// Step names from the order of the calls: renders and measurements come twice (the source's figure aside).
function namedSteps(steps) {
  const seen = {};
  const names = {
    toMono: ['mono mix'], denoise: ['expander'], gainLimit: ['gain + limiter'], wav: ['WAV writer'],
    renderChain: ['equaliser render', 'compressor render'], lufs: ['meter L1', 'meter L2'],
  };
  const out = { 'yields (paint waits)': 0 };
  for (const [fn, onSource, ms] of steps) {
    if (fn === 'tick') {
      out['yields (paint waits)'] += ms;
      continue;
    }
    if (fn === 'lufs' && onSource) {
      out['meter of the source (during the render)'] = ms;
      continue;
    }
    const k = (seen[fn] = (seen[fn] ?? -1) + 1);
    out[names[fn][k]] = ms;
  }
  return out;
}

async function timedRun(evaluate, pid, settings) {
  fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
  const r = await evaluate(runScript(settings));
  if (!r.msg.startsWith('Fertig')) throw new Error(`run failed: ${r.msg}`);
  return { ms: r.ms, steps: namedSteps(r.steps), peak: statusKb(pid, 'VmHWM') * 1024 };
}

// The real window, started anew for every run so that its web process holds nothing of earlier
// runs; a run whose web process ends (the engine's software renderer crashes now and then under
// heavy load) is tried once more.
function windowEngine(files) {
  const engine = {
    name: 'window',
    async run(file, settings) {
      try {
        return await engine.runOnce(file, settings);
      } catch (e) {
        console.log(`window: ${e.message.split('\n')[0]}; once more in a new window`);
        return engine.runOnce(file, settings);
      }
    },
    async runOnce(file, settings) {
      const win = await startPodcastWindow({ windowManager: false });
      try {
        return await windowRun(win, files, file, settings);
      } finally {
        await win.close();
      }
    },
    close: () => {},
  };
  return engine;
}

async function windowRun(win, files, file, settings) {
  const wait = (body, what, timeoutMs) => win.waitFor(body, what, timeoutMs);
  await win.eval(`
    fetch(${JSON.stringify(`${files.url}/${path.basename(file)}`)}).then((r) => r.blob()).then((blob) => {
      const data = new DataTransfer();
      data.items.add(new File([blob], 'bench.wav', { type: 'audio/wav' }));
      $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    });
    return true;`);
  await wait('return src !== null && !$("go").disabled', 'the decoded recording', 180000);
  // A long run outlasts one answer of the window's command channel: it is started, then polled.
  const evaluate = async (body) => {
    await win.eval(`window.benchDone = undefined;
      (async () => { ${body} })().then((r) => { benchDone = r; }, (e) => { benchDone = { msg: String(e) }; });
      return true;`);
    return wait('return window.benchDone', 'the run', (60 + 20 * settings.minutes) * 1000);
  };
  return timedRun(evaluate, pageProcess(/WebKitWebProcess/), settings);
}

async function chromiumEngine() {
  const h = await setup();
  return {
    name: 'chromium',
    async run(file, settings) {
      const page = await h.page();
      page.setDefaultTimeout(0);
      try {
        await page.setInputFiles('#drop input', file);
        await page.waitForFunction(() => src !== null && !$('go').disabled, null, { timeout: 0 });
        const pid = pageProcess(/--type=renderer/);
        return await timedRun((body) => page.evaluate(`(async () => { ${body} })()`), pid, settings);
      } finally {
        await page.context().close();
      }
    },
    close: () => h.close(),
  };
}

function ffmpegRun(file, settings) {
  return { ms: 1000 * ffmpegSeconds(file, path.join(dir, 'ffmpeg-out.wav'), settings) };
}

// ---- the matrix, interleaved ----

const settingsList = list(opt.minutes).map(Number).flatMap((minutes) => list(opt.out).flatMap((out) =>
  list(opt.nr).map((nr) => ({ minutes, mono: out === 'mono', nr: nr === 'on', key: `${minutes} min ${out} nr ${nr}` }))));

ensureFfmpeg();
const files = await serveFiles();
const sources = new Map(list(opt.minutes).map(Number).map((m) => [m, recording(m)]));
const engines = [];
for (const name of list(opt.engines)) engines.push(name === 'window' ? windowEngine(files) : await chromiumEngine());
const results = new Map(); // key → engine name → list of runs

try {
  for (let rep = 0; rep < Number(opt.repeats); rep++) {
    for (const s of settingsList) {
      const file = sources.get(s.minutes);
      const byEngine = results.get(s.key) ?? new Map();
      results.set(s.key, byEngine);
      for (const e of [...engines, { name: 'ffmpeg', run: ffmpegRun }]) {
        const r = await e.run(file, s);
        byEngine.set(e.name, [...(byEngine.get(e.name) ?? []), r]);
        console.log(`repeat ${rep + 1}, ${s.key}, ${e.name}: ${(r.ms / 1000).toFixed(2)} s`);
      }
    }
  }
} finally {
  for (const e of engines) await e.close();
  files.close();
  fs.rmSync(dir, { recursive: true, force: true });
}

// ---- report ----

const min = (xs) => Math.min(...xs);
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const secs = (ms) => (ms / 1000).toFixed(2);

function table(header, rows) {
  const w = header.map((h, i) => Math.max(h.length, ...rows.map((r) => String(r[i]).length)));
  const line = (r) => `| ${r.map((c, i) => String(c).padEnd(w[i])).join(' | ')} |`;
  console.log(line(header));
  console.log(`|${w.map((x) => '-'.repeat(x + 2)).join('|')}|`);
  for (const r of rows) console.log(line(r));
  console.log('');
}

console.log(`\nstereo ${RATE} Hz source, strength 2, target -16; ${opt.repeats} interleaved repeats; seconds as min / median\n`);
const summary = [];
for (const [key, byEngine] of results) {
  const ff = byEngine.get('ffmpeg').map((r) => r.ms);
  for (const [name, runs] of byEngine) {
    if (name === 'ffmpeg') continue;
    const ms = runs.map((r) => r.ms);
    const own = runs.map((r) => OWN_STEPS.reduce((sum, s) => sum + (r.steps[s] ?? 0), 0) / r.ms);
    summary.push([key, name, `${secs(min(ms))} / ${secs(median(ms))}`, `${secs(min(ff))} / ${secs(median(ff))}`,
      `${(min(ms) / min(ff)).toFixed(2)} / ${(median(ms) / median(ff)).toFixed(2)}`,
      `${(100 * median(own)).toFixed(0)} %`, `${(Math.max(...runs.map((r) => r.peak)) / GB).toFixed(2)} GB`]);
  }
}
table(['setting', 'engine', 'run', 'ffmpeg -filter_threads 1', 'run / ffmpeg (goal ≤ 2.0)', 'own steps (goal ≤ 20 %)', 'peak memory'], summary);

for (const [key, byEngine] of results) {
  const stepNames = [...new Set([...byEngine.values()].flat().flatMap((r) => Object.keys(r.steps ?? {})))];
  const engineNames = [...byEngine.keys()].filter((n) => n !== 'ffmpeg');
  const rows = stepNames.map((s) => [s, ...engineNames.map((n) => {
    const xs = byEngine.get(n).map((r) => r.steps[s]).filter((x) => x !== undefined);
    return xs.length ? `${secs(min(xs))} / ${secs(median(xs))}` : '';
  })]);
  rows.push(['the rest', ...engineNames.map((n) => {
    const xs = byEngine.get(n).map((r) => r.ms - Object.entries(r.steps)
      .filter(([s]) => !s.startsWith('meter of the source')).reduce((a, [, v]) => a + v, 0));
    return `${secs(min(xs))} / ${secs(median(xs))}`;
  })]);
  console.log(`${key}, per step:`);
  table(['step', ...engineNames], rows);
}
