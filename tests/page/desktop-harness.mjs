// Shared ground of the desktop-script tests: the script with test settings filled in,
// an in-page stand-in for the shell's IPC bridge (or the shell's own bridge script over a
// stand-in channel), and recorders for the page's own window.open and fetch (installed before
// the script saves them).
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';

export const KV_HOST = 'kv.test';
export const KV = `https://${KV_HOST}`;
export const MAKER_SITE = 'https://maker.test/';
export const OPEN_URL = 'plugin:opener|open_url';

const SCRIPT_FILE = path.join(ROOT, 'shell/app/src/desktop_script.js');
const BRIDGE_FILE = path.join(ROOT, 'shell/platform/src/bridge.js');
export const RUN_KEY = '0123456789abcdef0123456789abcdef';

// The script as the native build makes it, with the two build settings filled in.
export function desktopScript({ host = KV_HOST, site = MAKER_SITE } = {}) {
  return fs
    .readFileSync(SCRIPT_FILE, 'utf8')
    .replaceAll('@ZORVEK_REMOTE_HOST@', host)
    .replaceAll('@ZORVEK_MAKER_SITE@', site);
}

// Runs in the page: records every invoke (arguments after a JSON round trip, as the shell
// carries them) and answers from `replies` in order: {ok: value} resolves, {err: value} rejects;
// without a queued reply kv_fetch resolves with an empty 200 answer and other commands with null.
function installFakeBridge() {
  const calls = [];
  const replies = [];
  window.__bridge = { calls, replies };
  window.__zorvekIpc = {
    invoke(cmd, args) {
      calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
      const empty = cmd === 'kv_fetch' ? { status: 200, headers: {}, body: '' } : null;
      const r = replies.shift() ?? { ok: empty };
      return 'err' in r ? Promise.reject(r.err) : Promise.resolve(r.ok);
    },
  };
}

// The shell's own bridge script over a stand-in for its script-message channel, which keeps every
// posted text in window.__posted and answers each with an empty 200 answer, as kv_fetch gives it.
function shellBridge() {
  return `(() => {
    window.__posted = [];
    const channel = { postMessage: (text) => {
      __posted.push(text);
      return Promise.resolve(JSON.stringify({ ok: { status: 200, headers: {}, body: '' } }));
    } };
    (${fs.readFileSync(BRIDGE_FILE, 'utf8')})(channel, ${JSON.stringify(RUN_KEY)}, location.origin);
  })();`;
}

// Runs in the page: stands in for the web view's own window.open and fetch, recording the
// receiver and every argument; fetch answers "own" without touching the network.
function installOwnRecorders() {
  const show = (x) => (x === undefined ? '<undefined>' : typeof x === 'object' && x && 'url' in x ? x.url : String(x));
  window.__own = { open: [], fetch: [] };
  window.open = function (...args) {
    window.__own.open.push({ self: this === window, args: args.map(show) });
    return 'own window';
  };
  window.fetch = function (...args) {
    window.__own.fetch.push({ self: this === window || this === undefined, args: args.map(show) });
    return Promise.resolve(new Response('own'));
  };
}

// Adds, in this order: the fake bridge (the shell's own bridge script for bridge 'shell', none for
// false), the recorders (if own), any extra init scripts, and the desktop script.
export async function addDesktop(page, { bridge = true, own = false, before = [], script = desktopScript() } = {}) {
  if (bridge === 'shell') await page.addInitScript(shellBridge());
  else if (bridge) await page.addInitScript(installFakeBridge);
  if (own) await page.addInitScript(installOwnRecorders);
  for (const s of before) await page.addInitScript(s);
  await page.addInitScript(script);
}

export const bridgeCalls = (page) => page.evaluate(() => window.__bridge.calls);
export const ownCalls = (page) => page.evaluate(() => window.__own);
// The calls the shell's bridge script posted, each read as the shell reads it: the key, then JSON.
export const postedCalls = (page) => page.evaluate((key) => window.__posted.map((text) =>
  (text.startsWith(key) ? JSON.parse(text.slice(key.length)) : { keyless: text })), RUN_KEY);

// Test-only routes that serve fixed HTML documents: { '/fx/a.html': '<!doctype html>…' }.
export function htmlRoutes(pages) {
  return Object.fromEntries(
    Object.entries(pages).map(([p, html]) => [
      p,
      (req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(html),
    ]),
  );
}
