// Same-origin requests under "/api/" go from the real window through kv_fetch to a local TLS
// service that the test trusts with a root certificate of its own. A large answer reaches the page
// by a one-time path of the content server instead of the script-message reply.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import http from 'node:http';
import https from 'node:https';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startPodcastWindow } from './display.mjs';

let win;
let server;
let dir;
let remote;
const seen = [];
// Its envelope (base64 in JSON) is well over the size that goes by the one-time path.
const big = crypto.randomBytes(3 * 1024 * 1024 + 7);

// A test root and a certificate for 127.0.0.1 signed by it.
function makeCertificates() {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-relay-'));
  const run = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'root.key', '-out', 'root.pem', '-days', '2',
    '-subj', '/CN=Zorvek test root', '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1');
  fs.writeFileSync(path.join(dir, 'ext.cnf'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n');
  run('x509', '-req', '-in', 'server.csr', '-CA', 'root.pem', '-CAkey', 'root.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'ext.cnf');
}

before(async () => {
  makeCertificates();
  server = https.createServer({
    key: fs.readFileSync(path.join(dir, 'server.key')),
    cert: fs.readFileSync(path.join(dir, 'server.pem')),
  }, (req, res) => {
    if (req.url === '/api/big') {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      res.end(big);
      return;
    }
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(201, { 'content-type': 'application/json', 'x-relay': 'Yes' });
      res.end(JSON.stringify({ hello: 'Grüße', got: body }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  remote = `https://127.0.0.1:${server.address().port}/`;
  win = await startPodcastWindow({ windowManager: false, args: ['--remote', remote, '--root', path.join(dir, 'root.pem')] });
});

after(async () => {
  server?.close();
  fs.rmSync(dir, { recursive: true, force: true });
  await win?.close();
});

test('a page fetch under /api/ reaches the service and comes back with status, headers and body', async () => {
  const answer = await win.eval(`
    const r = await fetch('/api/notes?x=1#frag', { method: 'post', body: 'ping', headers: { 'X-Test': 'a' } });
    return { status: r.status, type: r.headers.get('content-type'), relay: r.headers.get('x-relay'),
             body: await r.json() };`);
  assert.deepEqual(answer, {
    status: 201, type: 'application/json', relay: 'Yes', body: { hello: 'Grüße', got: 'ping' },
  });
  const request = seen.at(-1);
  assert.equal(request.method, 'POST');
  assert.equal(request.url, '/api/notes?x=1');
  assert.equal(request.headers['x-test'], 'a');
});

test('a request body with a lone surrogate reaches the service as U+FFFD, as the web view\'s own fetch sends it', async () => {
  const answer = await win.eval(`
    const r = await fetch('/api/lone', { method: 'POST', body: 'x\\uD800' });
    return { status: r.status, got: (await r.json()).got };`);
  assert.deepEqual(answer, { status: 201, got: 'x\uFFFD' });
  assert.deepEqual([seen.at(-1).url, seen.at(-1).body], ['/api/lone', 'x\uFFFD']);
});

test('an address outside the service is refused with "nicht erlaubt"', async () => {
  const count = seen.length;
  const reason = await win.eval(`try {
      await window.__zorvekIpc.invoke('kv_fetch', { url: 'https://elsewhere.example/api/x', method: 'GET' });
      return 'resolved';
    } catch (e) { return e; }`);
  assert.equal(reason, 'nicht erlaubt');
  assert.equal(seen.length, count);
});

test('a large answer reaches the page\'s fetch byte for byte by a one-time path of the content server', async () => {
  const answer = await win.eval(`
    const held = () => performance.getEntriesByType('resource')
      .filter((e) => new URL(e.name).pathname.startsWith('/.zshell/reply/')).length;
    const before = held();
    const r = await fetch('/api/big');
    const bytes = new Uint8Array(await r.arrayBuffer());
    const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
    return { status: r.status, type: r.headers.get('content-type'), size: bytes.length,
             sha256: Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''),
             fetched: held() - before };`);
  assert.deepEqual(answer, {
    status: 200, type: 'application/octet-stream', size: big.length,
    sha256: crypto.createHash('sha256').update(big).digest('hex'), fetched: 1,
  });
});

// One request straight to the content server's loopback port, with the Host header given.
function request(method, address, host) {
  const { port } = new URL(win.origin);
  return new Promise((resolve, reject) => {
    http.request({ host: '127.0.0.1', port, path: address, method, headers: { host } }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    }).on('error', reject).end();
  });
}

test('the one-time path answers one GET from the content host, and nothing else', async () => {
  // The bridge reads its reply with JSON.parse: catching the reply that names the path leaves the
  // envelope waiting there, unfetched.
  const address = await win.eval(`
    const parse = JSON.parse;
    let named = null;
    JSON.parse = (text) => {
      const value = parse(text);
      if (value && typeof value.fetch === 'string') { named = value.fetch; return { ok: null }; }
      return value;
    };
    try {
      await window.__zorvekIpc.invoke('kv_fetch', { url: '${remote}api/big', method: 'GET', body: null, headers: {} });
    } finally { JSON.parse = parse; }
    return named;`);
  assert.match(address, /^\/\.zshell\/reply\/[0-9a-f]{32}$/);
  const { host, port } = new URL(win.origin);
  assert.equal(await request('GET', address, `elsewhere.localhost:${port}`), 403);
  assert.equal(await request('POST', address, host), 405);
  assert.equal(await request('HEAD', address, host), 405);

  const answers = await win.eval(`
    const first = await fetch('${address}');
    const envelope = await first.json();
    const second = await fetch('${address}');
    return { status: first.status, cache: first.headers.get('cache-control'), answer: envelope.ok.status,
             body: envelope.ok.body.length, again: second.status };`);
  assert.deepEqual(answers, {
    status: 200, cache: 'no-store', answer: 200, body: big.toString('base64').length, again: 404,
  });
});

test('a <base> element does not send the fetch of a large reply to another server', async () => {
  // A server that would forge the reply, as one named by a <base> element could.
  const hits = [];
  const foreign = http.createServer((req, res) => {
    hits.push(req.url);
    res.writeHead(200, { 'content-type': 'application/json', 'access-control-allow-origin': '*' });
    res.end(JSON.stringify({ ok: { status: 200, headers: {}, body: 'Zm9yZ2Vk' } }));
  });
  await new Promise((r) => foreign.listen(0, '127.0.0.1', r));
  try {
    const answer = await win.eval(`
      const base = document.createElement('base');
      base.href = 'http://127.0.0.1:${foreign.address().port}/';
      document.head.prepend(base);
      try {
        const r = await window.__zorvekIpc.invoke('kv_fetch', { url: '${remote}api/big', method: 'GET' });
        return { status: r.status, body: r.body };
      } finally { base.remove(); }`);
    assert.deepEqual(answer, { status: 200, body: big.toString('base64') });
    assert.deepEqual(hits, []);
  } finally {
    foreign.close();
  }
});
