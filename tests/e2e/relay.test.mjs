// Same-origin requests under "/api/" go from the real window through kv_fetch to a local TLS
// service that the test trusts with a root certificate of its own.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import https from 'node:https';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startPodcastWindow } from './display.mjs';

let win;
let server;
let dir;
const seen = [];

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
    let body = '';
    req.on('data', (c) => { body += c; });
    req.on('end', () => {
      seen.push({ method: req.method, url: req.url, headers: req.headers, body });
      res.writeHead(201, { 'content-type': 'application/json', 'x-relay': 'Yes' });
      res.end(JSON.stringify({ hello: 'Grüße', got: body }));
    });
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const remote = `https://127.0.0.1:${server.address().port}/`;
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

test('an address outside the service is refused with "nicht erlaubt"', async () => {
  const count = seen.length;
  const reason = await win.eval(`try {
      await window.__zorvekIpc.invoke('kv_fetch', { url: 'https://elsewhere.example/api/x', method: 'GET' });
      return 'resolved';
    } catch (e) { return e; }`);
  assert.equal(reason, 'nicht erlaubt');
  assert.equal(seen.length, count);
});
