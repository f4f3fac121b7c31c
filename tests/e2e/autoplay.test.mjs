// Sound without a click in the real window: the application's own page may start it (its player
// plays on outside any click), no other document may. A frame inside a page starts sound as the
// page itself may, so a document of another origin is not let into the application's page at all; a
// page of another origin, and any frame in it, keep the web view's default: sound only after a
// gesture. A test server on loopback serves the foreign documents and records every request.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { listenOnLoopback } from './loopback.mjs';
import { startPodcastWindow } from './display.mjs';
import { sine, wavBytes } from '../page/harness.mjs';

let win;
let foreign;
const asked = [];
const tone = wavBytes(sine({ seconds: 3, rate: 44100, freq: 300, amp: 0.3 }), 44100);

// A document that, as it loads, tries to start a tone with sound and a muted one, and reports both
// outcomes to the top-level document, which keeps the reports; "?frame=<address>" adds a frame.
function foreignPage(req, res) {
  const frame = new URL(req.url, 'http://x').searchParams.get('frame');
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(`<!doctype html><meta charset="utf-8"><title>foreign</title><script>
    window.reports = [];
    addEventListener('message', (e) => reports.push(e.data));
    const attempt = (muted) => { const a = new Audio('/tone.wav'); a.muted = muted;
      return a.play().then(() => 'played', (e) => e.name); };
    Promise.all([attempt(false), attempt(true)]).then(([sound, muted]) =>
      top.postMessage({ page: location.pathname, sound, muted }, '*'));
  </script>${frame ? `<iframe src="${frame}"></iframe>` : ''}`);
}

before(async () => {
  foreign = await listenOnLoopback((req, res) => {
    asked.push(req.url);
    if (req.url === '/tone.wav') {
      res.writeHead(200, { 'content-type': 'audio/wav' });
      res.end(tone);
    } else {
      foreignPage(req, res);
    }
  });
  win = await startPodcastWindow({ windowManager: false });
});

after(async () => {
  await win?.close();
  await foreign?.close();
});

// Collects the reports that reach the top-level document for `ms` after running `script` there.
async function reportsAfter(script, ms = 3000) {
  return win.eval(`const reports = [];
    const collect = (e) => reports.push(e.data);
    addEventListener('message', collect);
    const F = 'http://127.0.0.1:${foreign.port}';
    ${script}
    await new Promise((r) => setTimeout(r, ${ms}));
    removeEventListener('message', collect);
    return reports;`);
}

test('the application’s own page starts a tone with sound outside any click', async () => {
  const started = await win.eval(`const a = new Audio('http://127.0.0.1:${foreign.port}/tone.wav');
    try { await a.play(); } catch (e) { return e.name; }
    const state = { paused: a.paused, muted: a.muted };
    a.pause();
    return state;`);
  assert.deepEqual(started, { paused: false, muted: false });
});

test('a document of another origin is not let into the application’s page, however it is put there', async () => {
  // [how the page is framed, the script that frames it]
  const embeddings = [
    ['iframe', `const f = document.createElement('iframe'); f.src = F + '/iframe'; document.body.append(f);`],
    ['object', `const o = document.createElement('object'); o.type = 'text/html'; o.data = F + '/object'; document.body.append(o);`],
    ['embed', `const o = document.createElement('embed'); o.type = 'text/html'; o.src = F + '/embed'; document.body.append(o);`],
    ['own frame sent away', `const f = document.createElement('iframe'); f.src = '/zorvek-podcast/manifest.webmanifest';
      f.onload = () => { f.onload = null; f.contentWindow.location = F + '/sent-away'; }; document.body.append(f);`],
    ['inside an empty frame', `const f = document.createElement('iframe'); document.body.append(f);
      f.contentDocument.write('<iframe src="' + F + '/in-empty"></iframe>'); f.contentDocument.close();`],
    ['inside a srcdoc frame', `const f = document.createElement('iframe'); f.srcdoc = '<iframe src="' + F + '/in-srcdoc"></iframe>'; document.body.append(f);`],
    ['inside a data: frame', `const f = document.createElement('iframe'); f.src = 'data:text/html,<iframe src="' + F + '/in-data"></iframe>'; document.body.append(f);`],
    ['inside a blob: frame', `const f = document.createElement('iframe');
      f.src = URL.createObjectURL(new Blob(['<iframe src="' + F + '/in-blob"></iframe>'], { type: 'text/html' })); document.body.append(f);`],
  ];
  asked.length = 0;
  const reports = await reportsAfter(embeddings.map(([, script]) => `{ ${script} }`).join('\n'));
  assert.deepEqual({ reports, asked, opened: win.opened }, { reports: [], asked: [], opened: [] });
  assert.equal(await win.eval('return location.pathname'), '/zorvek-podcast/index.html');
});

test('a frame of the application’s own origin loads in its page', async () => {
  const text = await win.eval(`const f = document.createElement('iframe');
    f.src = '/zorvek-podcast/manifest.webmanifest';
    await new Promise((r) => { f.onload = r; document.body.append(f); });
    return f.contentDocument.body.textContent;`);
  assert.match(text, /Zorvek Podcast/);
});

test('a page of another origin, and a frame in it, start no sound without a gesture', async () => {
  const page = `http://other.localhost:${foreign.port}/page?frame=${encodeURIComponent(`http://127.0.0.1:${foreign.port}/framed`)}`;
  await win.eval(`location.href = ${JSON.stringify(page)}; return true`);
  const reports = await win.waitFor(`return document.title === 'foreign' && reports.length === 2 && reports`,
    'the reports of the page and its frame');
  const byPage = Object.fromEntries(reports.map(({ page: at, ...outcome }) => [at, outcome]));
  // Muted, the same tone starts: the sound alone waits for a gesture.
  assert.deepEqual(byPage, {
    '/page': { sound: 'NotAllowedError', muted: 'played' },
    '/framed': { sound: 'NotAllowedError', muted: 'played' },
  });
});
