// CPU use of the program at rest: the real window (maximized by openbox under Xvfb) shows the podcast
// page and nobody touches it. Prints the cores used by the program, its web process (with the other
// helper processes of the web view) and the X server, as min and median over several windows.
// The program runs as the window harness (the program with an idle command channel).
// Run by hand after scripts/build.sh: node bench/idle-cpu.mjs [windows] [seconds per window]
import fs from 'node:fs';
import { startDisplay, startWindow } from '../tests/e2e/display.mjs';

const windows = Number(process.argv[2] ?? 5);
const seconds = Number(process.argv[3] ?? 5);
const SETTLE_MS = 3000;
const TICKS_PER_SECOND = 100;

function cpuTicks(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

function allProcesses() {
  const table = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const entry = cpuTicks(name);
    if (entry) table.set(Number(name), entry);
  }
  return table;
}

function descendants(table, root) {
  const found = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, { ppid }] of table) {
      if (!found.has(pid) && found.has(ppid)) {
        found.add(pid);
        grew = true;
      }
    }
  }
  return found;
}

function xServerPid(display) {
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const args = fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      if (args[0].endsWith('Xvfb') && args[1] === display) return Number(name);
    } catch { /* ended meanwhile */ }
  }
  throw new Error(`no X server for ${display}`);
}

// Ticks per group: the program itself, everything it started, the X server.
function sample(programPid, xPid) {
  const table = allProcesses();
  const helpers = descendants(table, programPid);
  helpers.delete(programPid);
  const ticks = (pids) => [...pids].reduce((sum, pid) => sum + (table.get(pid)?.ticks ?? 0), 0);
  return { program: ticks([programPid]), web: ticks(helpers), x: ticks([xPid]) };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cores = (before, after, ms) => (after - before) / TICKS_PER_SECOND / (ms / 1000);

const display = await startDisplay();
const win = await startWindow(display);
try {
  await win.waitFor('return location.pathname === "/zorvek-podcast/index.html" && document.readyState === "complete"',
    'the podcast page', 30000);
  await new Promise((r) => setTimeout(r, SETTLE_MS));
  const xPid = xServerPid(display.display);
  const rows = { program: [], web: [], x: [] };
  for (let i = 0; i < windows; i++) {
    const t0 = performance.now();
    const before = sample(win.pid, xPid);
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const after = sample(win.pid, xPid);
    const ms = performance.now() - t0;
    for (const key of Object.keys(rows)) rows[key].push(cores(before[key], after[key], ms));
  }
  const sum = rows.program.map((p, i) => p + rows.web[i]);
  const line = (name, xs) => console.log('  %s min %s  median %s', name.padEnd(28),
    Math.min(...xs).toFixed(3), median(xs).toFixed(3));
  console.log('idle CPU in cores, %d windows of %d s', windows, seconds);
  line('program', rows.program);
  line('web view processes', rows.web);
  line('program + web (goal <= 0.2)', sum);
  line('X server', rows.x);
} finally {
  await win.close();
  await display.close();
}
