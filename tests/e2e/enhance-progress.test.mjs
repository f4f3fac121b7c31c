// The enhancement run's progress as the X screen shows it: each progress text must be painted before
// the step it announces blocks the page. A probe watches the pixels of the progress text in the real
// window; the page notes when each step starts, on the same wall clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { BUILD, startPodcastWindow } from './display.mjs';

const PROBE = path.join(BUILD, 'tests/e2e/zorvek_screen_probe');
const MINUTES = 10;
// The page's background is darker than this in every channel, the progress text's glyphs brighter.
const INK_LEVEL = 80;

// Each progress text and the step function whose call starts the step it announces (the n-th call).
const STEPS = [
  { text: 'Klang wird bearbeitet …', fn: 'renderChain', call: 0 },
  { text: 'Rauschen wird entfernt …', fn: 'denoise', call: 0 },
  { text: 'Lautstärke wird angeglichen …', fn: 'renderChain', call: 1 },
  { text: 'Lautheit wird gemessen …', fn: 'lufs', call: 1 },
  { text: 'Datei wird erstellt …', fn: 'lufs', call: 2 },
];

let win;

before(async () => {
  win = await startPodcastWindow({ windowManager: false });
  // A mono recording of tone bursts over noise, made in the page and dropped on the drop zone.
  await win.eval(`
    const rate = 48000, n = ${MINUTES} * 60 * rate;
    const bytes = new Uint8Array(44 + 2 * n);
    const v = new DataView(bytes.buffer);
    [[0, 0x46464952], [4, 36 + 2 * n], [8, 0x45564157], [12, 0x20746d66], [16, 16], [24, rate], [28, 2 * rate],
     [36, 0x61746164], [40, 2 * n]].forEach(([o, x]) => v.setUint32(o, x, true));
    [[20, 1], [22, 1], [32, 2], [34, 16]].forEach(([o, x]) => v.setUint16(o, x, true));
    const pcm = new Int16Array(bytes.buffer, 44, n);
    let seed = 7;
    for (let i = 0; i < n; i++) {
      seed = (seed * 1103515245 + 12345) >>> 0;
      const voiced = Math.floor(i / 12000) % 3 !== 0;
      pcm[i] = (voiced ? 6000 * Math.sin(i * 0.031) : 0) + (seed >>> 24) - 128;
    }
    const data = new DataTransfer();
    data.items.add(new File([bytes], 'lang.wav', { type: 'audio/wav' }));
    $('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    return true;`);
  await win.waitFor('return !$("go").disabled && $("finfo").textContent.startsWith("lang.wav")', 'the decoded recording', 60000);
});

after(() => win?.close());

// Starts the probe on the progress text's rectangle; `changes` collects [wall-clock ms, digest].
async function watchProgressText() {
  const rect = await win.eval(`
    prog(0.5, 'x');
    const r = $('ptxt').getBoundingClientRect(), s = devicePixelRatio;
    return [r.left, r.top, r.width, r.height].map((x) => Math.round(x * s));`);
  const { title } = await win.state();
  const probe = spawn(PROBE, [title, ...rect.map(String), String(INK_LEVEL)], { env: win.display.env, stdio: ['pipe', 'pipe', 'inherit'] });
  const changes = [];
  const saved = [];
  readline.createInterface({ input: probe.stdout }).on('line', (line) => {
    const [a, b] = line.split(' ');
    if (a === 'png') saved.push(b);
    else changes.push([Number(a), b]);
  });
  return {
    changes,
    // The digest on screen once the page has painted `text`: the probe has seen the rectangle change
    // and then stay still for a while (a busy machine can take long to paint). A text that looks
    // like the one before brings no change; its digest is then the old one.
    async digestOf(text) {
      const before = changes.length;
      await win.eval(`prog(0.5, ${JSON.stringify(text)}); return true;`);
      for (let seen = -1, until = Date.now() + 5000; Date.now() < until; seen = changes.length) {
        if (changes.length > before && changes.length === seen) break;
        await new Promise((r) => setTimeout(r, 250));
      }
      return changes.at(-1)[1];
    },
    // Writes the rectangle as the probe sees it, for a look at what the test compares.
    async png(file) {
      probe.stdin.write(`png ${file}\n`);
      while (!saved.includes(file)) await new Promise((r) => setTimeout(r, 20));
    },
    stop: () => new Promise((r) => { probe.on('exit', r); probe.stdin.end(); }),
  };
}

test(`every progress text of a run on ${MINUTES} minutes is on screen before its step starts`, async () => {
  // The buttons' sparks fly across the progress text now and then; hidden, they cannot mask it.
  await win.eval(`$('nr').checked = true; $('mono').checked = true; prog(null);
    for (const c of document.querySelectorAll('canvas')) c.style.visibility = 'hidden';
    window.stepStarts = {};
    for (const name of ['renderChain', 'denoise', 'lufs']) {
      const f = window[name];
      window[name] = (...a) => {
        (stepStarts[name] ??= []).push(performance.timeOrigin + performance.now());
        return f(...a);
      };
    }
    return true;`);
  const probe = await watchProgressText();
  const digests = new Map();
  for (const { text } of STEPS) digests.set(await probe.digestOf(text), text);
  assert.equal(digests.size, STEPS.length, 'each progress text looks different on screen');
  await probe.png(path.join(BUILD, 'e2e-progress-text.png'));
  const runFrom = probe.changes.length;
  await win.eval(`prog(null); $('msg').textContent = ''; $('go').click(); return true`);
  await win.waitFor('return $("msg").textContent === "Fertig. Hör dir Vorher und Nachher an."', 'the result', 120000);
  const starts = await win.eval('return stepStarts');
  await probe.stop();

  const firstSeen = new Map();
  for (const [at, digest] of probe.changes.slice(runFrom)) {
    const text = digests.get(digest);
    if (text && !firstSeen.has(text)) firstSeen.set(text, at);
  }
  const late = STEPS.filter(({ text, fn, call }) => !(firstSeen.get(text) <= starts[fn][call]))
    .map(({ text, fn, call }) => `${text} ${firstSeen.has(text) ? `${(firstSeen.get(text) - starts[fn][call]).toFixed(1)} ms after its step started` : 'never on screen'}`);
  assert.deepEqual(late, []);
});
