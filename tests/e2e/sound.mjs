// A private sound server for a test run: PulseAudio with one null sink as its default output,
// reached through a socket in a runtime folder of its own (no system service, no user session),
// and a recorder on the sink's monitor that tells when sound was heard and where it stopped.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { BUILD } from './display.mjs';

export const MONITOR_RATE = 48000;
const SINK = 'zorvek_test';
// A 10 ms window is taken as sound when its peak reaches this level (about −50 dBFS).
const SOUND_LEVEL = 100;
const WINDOW = MONITOR_RATE / 100;
// Periods of a tone within this share of their median count towards its pitch.
const PERIOD_SPREAD = 0.05;
// The server ends by itself this long after its last client has gone, so a test that died leaves
// nothing running for long.
const EXIT_IDLE_SECONDS = 30;

async function until(check, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Starts the server; `env` is what a client (the window) needs in its environment to use it. With
// `running: false` the server is only laid out: the clients' socket appears when `start` is called.
// `stop` ends the server as a crash or the end of a session does (by its pid, SIGKILL or SIGTERM),
// and with it its recorders; `start` brings it back on the same socket. A server's null sink gives
// its monitor sound only from about 2 s after the server started.
// The clients find the server by its socket's address (PULSE_SERVER), or with `desktop: true` as
// on a desktop, where only the user's runtime folder is named and the server keeps its socket in
// "pulse" there, a folder that the server makes when it first starts. `socket` is the socket's path.
export async function startSoundServer({ running = true, desktop = false } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'zorvek-pulse-'));
  const runtime = path.join(dir, 'runtime');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const serverFolder = desktop ? path.join(runtime, 'pulse') : runtime;
  const socket = path.join(serverFolder, 'native');
  const env = {
    ...process.env, HOME: dir, XDG_RUNTIME_DIR: runtime, PULSE_RUNTIME_PATH: serverFolder,
    PULSE_STATE_PATH: path.join(dir, 'state'), PULSE_SERVER: `unix:${socket}`,
  };
  let server = null;
  let exited = null;
  const start = async () => {
    let log = '';
    // A server ended by SIGKILL leaves its socket behind.
    fs.rmSync(socket, { force: true });
    // -n: none of the system's default modules (no hardware, no suspend on idle); as root the
    // server warns that it runs as root in a user's role, which is what a private one does here.
    // The socket comes last, as a desktop's server opens it once its outputs are there.
    server = spawn('pulseaudio', [
      '-n', '--daemonize=no', '--use-pid-file=no', '--system=no', `--exit-idle-time=${EXIT_IDLE_SECONDS}`,
      '--log-target=stderr', '--log-level=error',
      `--load=module-null-sink sink_name=${SINK} rate=${MONITOR_RATE} channels=2`,
      `--load=module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    ], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    server.stderr.on('data', (d) => { log += d; });
    exited = new Promise((r) => server.on('exit', r));
    await until(() => fs.existsSync(socket) || server.exitCode !== null, 'the sound server');
    if (server.exitCode !== null) throw new Error(`the sound server did not start:\n${log}`);
  };
  const stop = async (signal = 'SIGTERM') => {
    if (!server || server.exitCode !== null || server.signalCode !== null) return;
    server.kill(signal);
    await exited;
  };
  if (running) await start();
  const clientEnv = desktop ? { XDG_RUNTIME_DIR: runtime }
    : { PULSE_SERVER: env.PULSE_SERVER, PULSE_RUNTIME_PATH: runtime };
  const recorders = [];
  return {
    env: clientEnv,
    socket,
    record() {
      const recorder = startRecorder(env);
      recorders.push(recorder);
      return recorder;
    },
    start,
    stop,
    async close() {
      await Promise.all(recorders.map((r) => r.close()));
      await stop();
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Records the sink's monitor as 16-bit mono at MONITOR_RATE. Times are performance.now()
// milliseconds of this process, the same clock as `now()`.
function startRecorder(env) {
  const rec = spawn('parec', [`--device=${SINK}.monitor`, '--raw', '--format=s16le', `--rate=${MONITOR_RATE}`,
    '--channels=1', '--latency-msec=10'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  let samples = new Int16Array(MONITOR_RATE * 60);
  let length = 0;
  let odd = null;  // a byte left over from a chunk that ended inside a sample
  // The time of sample 0: each chunk arrives after its last sample was made, so the earliest
  // estimate over all chunks is the truest.
  let origin = Infinity;
  rec.stdout.on('data', (chunk) => {
    const arrived = performance.now();
    if (odd) chunk = Buffer.concat([odd, chunk]);
    const whole = chunk.length & ~1;
    odd = whole < chunk.length ? chunk.subarray(whole) : null;
    const n = whole / 2;
    if (length + n > samples.length) {
      const grown = new Int16Array(Math.max(samples.length * 2, length + n));
      grown.set(samples.subarray(0, length));
      samples = grown;
    }
    for (let i = 0; i < n; i++) samples[length + i] = chunk.readInt16LE(2 * i);
    length += n;
    origin = Math.min(origin, arrived - (length / MONITOR_RATE) * 1000);
  });
  const exited = new Promise((r) => rec.on('exit', r));
  const timeOf = (sample) => origin + (sample / MONITOR_RATE) * 1000;
  const sampleAt = (ms) => Math.max(0, Math.round(((ms - origin) / 1000) * MONITOR_RATE));
  const loud = (start) => {
    for (let i = start; i < start + WINDOW; i++) if (Math.abs(samples[i]) >= SOUND_LEVEL) return true;
    return false;
  };
  // The windows from `from` to `to` (ms) as booleans: sound or not.
  const windows = (from, to) => {
    const out = [];
    for (let s = sampleAt(from); s + WINDOW <= Math.min(length, sampleAt(to)); s += WINDOW) out.push({ at: timeOf(s), loud: loud(s) });
    return out;
  };
  const recorder = {
    now: () => performance.now(),
    // Resolves once the recording reaches `ms`.
    reach: (ms, timeoutMs = 10000) => until(() => length > 0 && timeOf(length) >= ms, 'the monitor recording', timeoutMs),
    // The first time at or after `from` (ms) at which sound is heard, or null.
    async soundAfter(from, { within = 10000 } = {}) {
      const end = from + within;
      for (let s = sampleAt(from); ; s += WINDOW) {
        await until(() => s + WINDOW <= length || recorder.now() > end + 1000, 'the monitor recording', within + 5000);
        if (s + WINDOW > length || timeOf(s) > end) return null;
        if (loud(s)) return timeOf(s);
      }
    },
    // The silent stretches between `from` and `to` (ms) of at least `minMs`, as [start, end] pairs;
    // silence before the first sound and after the last counts too.
    silences(from, to, minMs = 30) {
      const out = [];
      let start = null;
      const ws = windows(from, to);
      for (const w of ws) {
        if (!w.loud && start === null) start = w.at;
        if (w.loud && start !== null) {
          if (w.at - start >= minMs) out.push([start, w.at]);
          start = null;
        }
      }
      const last = ws.length ? ws[ws.length - 1].at + 10 : from;
      if (start !== null && last - start >= minMs) out.push([start, last]);
      return out;
    },
    // The pitch of a tone heard from `from` over `ms` milliseconds, in Hz, from the times between
    // its upward zero crossings. Those far from the median are left out, so that a break of a few
    // milliseconds in the window (where one element's sound ends and the other's begins) does not
    // count as a lower pitch.
    pitch(from, ms = 100) {
      const start = sampleAt(from);
      const end = Math.min(length, sampleAt(from + ms));
      const periods = [];
      let last = null;
      for (let i = start + 1; i < end; i++) {
        if (samples[i - 1] >= 0 || samples[i] < 0) continue;
        const crossing = i - samples[i] / (samples[i] - samples[i - 1]);
        if (last !== null) periods.push(crossing - last);
        last = crossing;
      }
      if (!periods.length) return 0;
      const median = [...periods].sort((a, b) => a - b)[Math.floor(periods.length / 2)];
      const kept = periods.filter((p) => Math.abs(p - median) <= PERIOD_SPREAD * median);
      return (MONITOR_RATE * kept.length) / kept.reduce((sum, p) => sum + p, 0);
    },
    async close() {
      rec.kill();
      await exited;
    },
  };
  return recorder;
}

const SILENT_LISTENER = path.join(BUILD, 'tests/e2e/zorvek_silent_listener');

// A socket at `socket` that listens but never takes a connection, its backlog full, as a server
// that hangs before it accepts; `close` removes it.
export async function startSilentListener(socket) {
  const listener = spawn(SILENT_LISTENER, [socket], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((r) => listener.on('exit', r));
  let ready = false;
  listener.stdout.on('data', (d) => { ready ||= String(d).includes('ready'); });
  await until(() => ready || listener.exitCode !== null, 'the silent listener');
  if (!ready) throw new Error(`the silent listener did not start (${listener.exitCode})`);
  return {
    async close() {
      listener.stdin.end();
      await exited;
    },
  };
}
