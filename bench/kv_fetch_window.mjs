// Peak memory of one 64 MiB kv_fetch answer in the real window: the page fetches it under /api/
// from a local TLS service; the program (the window harness), its web process and its network
// process report how far their peak resident size rose above the size before the call. Each round
// resets the peaks.
// Run by hand through bench/kv_fetch.sh, or after scripts/build.sh: node bench/kv_fetch_window.mjs [rounds]
import https from 'node:https';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startPodcastWindow } from '../tests/e2e/display.mjs';

const rounds = Number(process.argv[2] ?? 3);
const BODY_BYTES = 64 * 1024 * 1024;
const MiB = 1024 * 1024;

// A self-signed certificate for 127.0.0.1 that is its own root.
function certificate(dir) {
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', 'key.pem', '-out', 'cert.pem',
    '-days', '2', '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
    '-addext', 'basicConstraints=critical,CA:TRUE'], { cwd: dir, stdio: 'pipe' });
  return { key: fs.readFileSync(path.join(dir, 'key.pem')), cert: fs.readFileSync(path.join(dir, 'cert.pem')) };
}

function statusField(pid, field) {
  const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(field));
  return Number(line.split(/\s+/)[1]) * 1024;
}

function parentOf(pid) {
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
}

// The helper processes named `comm` that descend from the program (the sandbox puts launchers in
// between); the name is cut at 15 bytes.
function helperProcesses(programPid, comm) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    const pid = Number(entry);
    if (!pid) continue;
    try {
      if (!fs.readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith(comm)) continue;
      for (let p = parentOf(pid); p > 1; p = parentOf(p)) {
        if (p === programPid) { found.push(pid); break; }
      }
    } catch { /* ended meanwhile */ }
  }
  return found;
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-kvbench-'));
const { key, cert } = certificate(dir);
fs.writeFileSync(path.join(dir, 'root.pem'), cert);
const body = crypto.randomBytes(BODY_BYTES);
const server = https.createServer({ key, cert }, (req, res) => {
  res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': body.length });
  res.end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const remote = `https://127.0.0.1:${server.address().port}/`;
const win = await startPodcastWindow({ windowManager: false, args: ['--remote', remote, '--root', path.join(dir, 'root.pem')] });
try {
  const processes = [['program', win.pid],
    ...helperProcesses(win.pid, 'WebKitWebProc').map((pid) => ['web process', pid]),
    ...helperProcesses(win.pid, 'WebKitNetworkP').map((pid) => ['network process', pid])];
  console.log(`one ${BODY_BYTES / MiB} MiB answer fetched by the page under /api/, ${rounds} rounds`);
  for (let round = 1; round <= rounds; round++) {
    const before = processes.map(([, pid]) => statusField(pid, 'VmRSS:'));
    for (const [, pid] of processes) fs.writeFileSync(`/proc/${pid}/clear_refs`, '5');
    await win.eval(`window.__benchDone = null;
      fetch('/api/big').then((r) => r.arrayBuffer()).then((b) => { window.__benchDone = b.byteLength; },
        (e) => { window.__benchDone = String(e); });
      return true;`);
    const got = await win.waitFor('return window.__benchDone', 'the answer', 120000);
    if (got !== BODY_BYTES) throw new Error(`the page got ${got}`);
    const figures = processes.map(([what, pid], i) => {
      const growth = Math.max(statusField(pid, 'VmHWM:'), statusField(pid, 'VmRSS:')) - before[i];
      return `${what} +${(growth / MiB).toFixed(1)} MiB (${(growth / BODY_BYTES).toFixed(2)} x body)`;
    });
    console.log(`round ${round}: peak ${figures.join(', ')}`);
    await win.eval('window.__benchDone = null; return true;');
  }
} finally {
  await win.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
