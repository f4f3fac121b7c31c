// Shared ground of the page tests: a static server for shell/dist on 127.0.0.1
// and Debian's Chromium driven through playwright-core.
import http from 'node:http';
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const DIST = path.join(ROOT, 'shell/dist');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.woff': 'font/woff',
  '.wasm': 'application/wasm',
  '.wav': 'audio/wav',
};

// Serves the files below `root`; `extra` maps a URL path to a handler (req, res) for test-only routes.
export async function startServer(root = DIST, extra = {}) {
  const server = http.createServer(async (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const handler = extra[url.pathname];
    if (handler) return handler(req, res);
    let rel = decodeURIComponent(url.pathname);
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.join(root, path.normalize(rel));
    if (!file.startsWith(root)) {
      res.writeHead(403).end();
      return;
    }
    try {
      const body = await fs.readFile(file);
      res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
      res.end(body);
    } catch {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return { url: `http://127.0.0.1:${port}`, port, close: () => new Promise((r) => server.close(r)) };
}

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--disable-quic',
  '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

export function launchBrowser(options = {}) {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, ...options });
}

// One browser and one server for a test file; `page()` opens a fresh page at 1440×900.
export async function setup({ root = DIST, extra = {} } = {}) {
  const server = await startServer(root, extra);
  const browser = await launchBrowser();
  return {
    server,
    browser,
    async page(pathname = '/zorvek-podcast/index.html', contextOptions = {}) {
      const context = await browser.newContext({ viewport: { width: 1440, height: 900 }, ...contextOptions });
      const page = await context.newPage();
      page.on('pageerror', (e) => { page.errors = [...(page.errors ?? []), e]; });
      if (pathname !== null) await page.goto(server.url + pathname);
      return page;
    },
    async close() {
      await browser.close();
      await server.close();
    },
  };
}

// A 16-bit PCM WAV file from per-channel Float32Arrays (test fixture writer).
export function wavBytes(channels, rate) {
  const n = channels[0].length;
  const nc = channels.length;
  const buf = Buffer.alloc(44 + n * nc * 2);
  buf.write('RIFF', 0);
  buf.writeUInt32LE(36 + n * nc * 2, 4);
  buf.write('WAVEfmt ', 8);
  buf.writeUInt32LE(16, 16);
  buf.writeUInt16LE(1, 20);
  buf.writeUInt16LE(nc, 22);
  buf.writeUInt32LE(rate, 24);
  buf.writeUInt32LE(rate * nc * 2, 28);
  buf.writeUInt16LE(nc * 2, 32);
  buf.writeUInt16LE(16, 34);
  buf.write('data', 36);
  buf.writeUInt32LE(n * nc * 2, 40);
  for (let i = 0; i < n; i++) {
    for (let c = 0; c < nc; c++) {
      const s = Math.max(-1, Math.min(1, channels[c][i]));
      buf.writeInt16LE(Math.round(s < 0 ? s * 32768 : s * 32767), 44 + (i * nc + c) * 2);
    }
  }
  return buf;
}

// A sine of `seconds` at `freq` Hz and linear amplitude `amp`, one Float32Array per channel.
export function sine({ seconds = 1, rate = 48000, freq = 440, amp = 0.5, channels = 1 } = {}) {
  const n = Math.round(seconds * rate);
  const ch = new Float32Array(n);
  for (let i = 0; i < n; i++) ch[i] = amp * Math.sin((2 * Math.PI * freq * i) / rate);
  return Array.from({ length: channels }, () => ch.slice());
}

// The channels of a 16-bit PCM WAV file with the plain 44-byte header, as floats.
export function readWav(bytes) {
  const channels = bytes.readUInt16LE(22);
  const frames = bytes.readUInt32LE(40) / (2 * channels);
  const chans = Array.from({ length: channels }, () => new Float64Array(frames));
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < channels; c++) chans[c][i] = bytes.readInt16LE(44 + 2 * (i * channels + c)) / 32768;
  }
  return { channels, rate: bytes.readUInt32LE(24), chans };
}

// Amplitude of the `freq` component of x[from … from + n) (Goertzel).
export function amplitude(x, from, n, freq, rate) {
  const w = (2 * Math.PI * freq) / rate;
  let re = 0;
  let im = 0;
  for (let i = 0; i < n; i++) {
    re += x[from + i] * Math.cos(w * i);
    im -= x[from + i] * Math.sin(w * i);
  }
  return (2 * Math.hypot(re, im)) / n;
}
