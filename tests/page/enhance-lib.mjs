// Shared ground of the enhancement tests: generated recordings, WAV fixtures served to the page,
// and the libebur128 reference meter (a small C program built on first use).
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { ROOT, setup, wavBytes } from './harness.mjs';

// Deterministic uniform numbers in [0, 1).
export function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), a | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Noise with more energy in the low frequencies (three one-pole low-passes of white noise), RMS about `rms`.
export function pinkish(n, rms, seed) {
  const r = rng(seed);
  const out = new Float32Array(n);
  let a = 0, b = 0, c = 0;
  for (let i = 0; i < n; i++) {
    const w = r() * 2 - 1;
    a = 0.997 * a + 0.003 * w * 30;
    b = 0.96 * b + 0.04 * w * 6;
    c = 0.6 * c + 0.4 * w;
    out[i] = (a + b + c) * rms * 1.2;
  }
  return out;
}

// A two-pole resonator's coefficients at `f` Hz with bandwidth `bw` Hz.
function resonator(f, bw, rate) {
  const r = Math.exp((-Math.PI * bw) / rate);
  return { a1: -2 * r * Math.cos((2 * Math.PI * f) / rate), a2: r * r, g: 1 - r };
}

// Voiced syllables (a few harmonics of the pitch through two formants) in phrases with pauses, peak about `level`.
function voice(n, rate, level, r) {
  const out = new Float32Array(n);
  let i = Math.round(0.2 * rate);
  while (i < n) {
    const syllables = 3 + Math.floor(r() * 6);
    for (let s = 0; s < syllables && i < n; s++) {
      const len = Math.min(n - i, Math.round((0.12 + r() * 0.18) * rate));
      const f0 = 100 + r() * 120;
      const r1 = resonator(400 + r() * 500, 90, rate);
      const r2 = resonator(1100 + r() * 1400, 140, rate);
      const amp = level * (0.6 + r() * 0.4);
      let ph = 0, y1 = 0, y2 = 0, z1 = 0, z2 = 0, peak = 1e-9;
      const start = i;
      for (let k = 0; k < len; k++, i++) {
        ph += f0 / rate;
        ph -= Math.floor(ph);
        const w = 2 * Math.PI * ph;
        const src = Math.sin(w) + Math.sin(2 * w) / 4 + Math.sin(3 * w) / 9 + Math.sin(4 * w) / 16;
        const y = r1.g * src - r1.a1 * y1 - r1.a2 * y2;
        y2 = y1; y1 = y;
        const z = r2.g * src - r2.a1 * z1 - r2.a2 * z2;
        z2 = z1; z1 = z;
        const env = Math.sin((Math.PI * k) / len) ** 2;
        out[i] = (y + 0.6 * z) * env;
        peak = Math.max(peak, Math.abs(out[i]));
      }
      for (let k = start; k < i; k++) out[k] *= amp / peak;
      i += Math.round((0.02 + r() * 0.04) * rate);
    }
    i += Math.round((0.25 + r() * 0.65) * rate);
  }
  return out;
}

// A speech-like recording: the voice in every channel (quieter in the second) over steady noise.
export function speechLike({ seconds, rate = 48000, channels = 1, level = 0.5, noise = 0.002, seed = 1 }) {
  const n = Math.round(seconds * rate);
  const v = voice(n, rate, level, rng(seed));
  return Array.from({ length: channels }, (_, c) => {
    const x = noise > 0 ? pinkish(n, noise, seed * 31 + c) : new Float32Array(n);
    const g = c === 0 ? 1 : 0.8;
    for (let i = 0; i < n; i++) x[i] += g * v[i];
    return x;
  });
}

// One browser, one server with `/fixture?name=…` serving the WAV files registered with `fixture`.
export async function enhanceSetup(contextOptions) {
  const fixtures = new Map();
  const h = await setup({
    extra: {
      '/fixture': (req, res) => {
        const body = fixtures.get(new URL(req.url, 'http://x').searchParams.get('name'));
        if (!body) return res.writeHead(404).end();
        res.writeHead(200, { 'content-type': 'audio/wav' }).end(body);
      },
    },
  });
  return {
    ...h,
    fixture(name, channels, rate = 48000) {
      const bytes = wavBytes(channels, rate);
      fixtures.set(name, bytes);
      return bytes;
    },
    page: () => h.page('/zorvek-podcast/index.html', contextOptions),
  };
}

// Decodes a served fixture in the page at its own rate and keeps it as window.bufs[name].
export function loadFixture(page, name, rate = 48000) {
  return page.evaluate(
    async ([name, rate]) => {
      const bytes = await (await fetch('/fixture?name=' + encodeURIComponent(name))).arrayBuffer();
      window.bufs ??= {};
      window.bufs[name] = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    },
    [name, rate],
  );
}

export const CEIL = 0.8912509381337456;
export const DONE = 'Fertig. Hör dir Vorher und Nachher an.';
export const STATS = /^Lautheit vorher (-?\d+\.\d) LUFS → nachher (-?\d+\.\d) LUFS · 48 kHz · (Mono|Stereo)$/;

// The page as on a machine whose audio device runs at 44.1 kHz, so sources are decoded at that rate.
export async function runSetup() {
  const h = await enhanceSetup();
  const page = await h.page();
  await page.addInitScript(() => {
    const Device = window.AudioContext;
    window.AudioContext = class extends Device {
      constructor(options) {
        super({ ...options, sampleRate: 44100 });
      }
    };
  });
  await page.reload();
  return { h, page };
}

export async function choose(page, name, bytes) {
  await page.setInputFiles('#drop input', { name, mimeType: 'audio/wav', buffer: bytes });
  await page.waitForFunction(() => $('finfo').textContent !== 'Wird geöffnet …');
}

// Sets the controls, clicks the main button and waits for the run's final status text.
export async function run(page, { strength = '2', target = '-16', mono = true, nr = true } = {}) {
  await page.click(`#strength button[data-v="${strength}"]`);
  await page.click(`#target button[data-v="${target}"]`);
  await page.setChecked('#mono', mono);
  await page.setChecked('#nr', nr);
  await page.click('#go');
  await page.waitForFunction(() => /\b(ok|err)\b/.test($('msg').className));
  return page.evaluate(() => ({ msg: $('msg').textContent, cls: $('msg').className, stats: $('stats').textContent }));
}

let refBinary;

// Integrated loudness of each WAV file (bytes) by libebur128.
export function ebur128(wavs) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-ebur128-'));
  try {
    if (!refBinary) {
      const binDir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-ref-'));
      process.on('exit', () => fs.rmSync(binDir, { recursive: true, force: true }));
      refBinary = path.join(binDir, 'ebur128_ref');
      execFileSync('cc', ['-O2', '-o', refBinary, path.join(ROOT, 'tests/page/ref/ebur128_ref.c'), '-lebur128', '-lm']);
    }
    const files = wavs.map((bytes, i) => {
      const f = path.join(dir, `${i}.wav`);
      fs.writeFileSync(f, bytes);
      return f;
    });
    return execFileSync(refBinary, files, { encoding: 'utf8' }).trim().split('\n').map(Number);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
