// The subtitle run with unusual replies of a stand-in speech library: replies after the run has
// ended, results that cannot all be made into cues, line breaks and arrows in the recognised text,
// cues past one hour, and the desktop script's text rules beside the recognised text.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { subsSetup, standIn, useRecording, workers, replyOf, box, waitIdle } from './subs-fixture.mjs';
import { addDesktop } from './desktop-harness.mjs';

const FAILED = 'Spracherkennung fehlgeschlagen. Bitte Internet prüfen und erneut versuchen.';
const failedBox = { bar: 0, text: FAILED, sgo: true, sbox: true, sdl: false, cues: 0, msg: '' };
const finishedBox = (n) => ({ bar: 1, text: `${n} Untertitel erzeugt.`, sgo: true, sbox: true, sdl: true, cues: n, msg: '' });

let s;
before(async () => {
  s = await subsSetup();
});
after(() => s.env.close());

const rowsOf = (page) => page.$$eval('#cues > div', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));

// Runs subtitles on a silent recording of `seconds` with the stand-in library `plan`.
async function subtitles(plan, { seconds = 4, prepare } = {}) {
  const page = await s.open({ lib: () => standIn(plan), prepare });
  await useRecording(page, seconds);
  await page.click('#sgo');
  await waitIdle(page);
  return page;
}

test('replies and errors after the run has ended change nothing on the page', async (t) => {
  const cases = [
    ['progress, "run" and "done" after a failure', { loadError: 'Could not locate file', late: [
      { type: 'load', file: 'b', progress: 100 }, { type: 'run', device: 'wasm' }, { type: 'done', out: { text: 'Spät' } },
    ] }, 'done', failedBox],
    ['an "error" and progress after the result', { out: { text: 'Hallo' }, late: [
      { type: 'error', message: 'late' }, { type: 'load', file: 'b', progress: 100 },
    ] }, 'load', finishedBox(1)],
    ['the worker failing after the result', { out: { text: 'Hallo' }, crashAfterRun: true }, 'worker error', finishedBox(1)],
  ];
  for (const [name, plan, last, want] of cases) {
    await t.test(name, async () => {
      const page = await subtitles(plan);
      const ended = await box(page);
      await replyOf(page, last);
      assert.deepEqual(ended, want);
      assert.deepEqual(await box(page), want);
    });
  }
});

test('the worker posts no progress once its request has failed', async () => {
  const page = await subtitles({
    load: [{ status: 'progress', file: 'a', progress: 10 }],
    loadError: 'Could not locate file',
    lateLoad: [{ status: 'progress', file: 'b', progress: 100 }],
    late: [{ type: 'standin', call: 'late reports given' }],
  });
  await replyOf(page, 'standin', 2);
  const [w] = await workers(page);
  assert.deepEqual(w.replies.filter((r) => r.type !== 'standin').map((r) => [r.type, r.progress]), [['load', 10], ['error', undefined]]);
  assert.deepEqual(await box(page), failedBox);
});

test('results: chunks without a timestamp are left out; a result that cannot be made into cues fails the run', async (t) => {
  const cases = [
    ['a chunk without timestamp and one with a text as timestamp', { chunks: [
      { text: 'Ohne Zeit' }, { timestamp: [1, null], text: 'Mit Zeit' }, { timestamp: '2,3', text: 'Kaputt' }, { timestamp: [3, 3.5], text: 'Ende' },
    ] }, finishedBox(2), [['00:01 – 00:03', 'Mit Zeit'], ['00:03 – 00:03', 'Ende']]],
    ['no result at all', null, failedBox, []],
    ['chunks that are no list', { chunks: { 0: { timestamp: [0, 1], text: 'x' } } }, failedBox, []],
    ['a chunk whose text is no text', { chunks: [{ timestamp: [0, 1], text: 7 }] }, failedBox, []],
  ];
  for (const [name, out, want, rows] of cases) {
    await t.test(name, async () => {
      const page = await subtitles({ out });
      assert.deepEqual(await box(page), want);
      assert.deepEqual(await rowsOf(page), rows);
      assert.deepEqual(page.errors ?? [], []);
    });
  }
});

test('line breaks in a chunk become blanks and the arrow is escaped in WebVTT only: the file bytes', async () => {
  const page = await subtitles({ out: { chunks: [
    { timestamp: [0, 2], text: ' Erste Zeile\r\nzweite\rdritte\nvierte\n' },
    { timestamp: [2, 5], text: 'Heute sprechen\r\nwir über die neue Folge und über alles andere' },
    { timestamp: [5, 6], text: 'Links --> rechts' },
  ] } });
  const files = await page.evaluate(() => Promise.all(['srt', 'vtt', 'txt'].map(async (id) => [...new Uint8Array(await (await fetch($(id).href)).arrayBuffer())])));
  const utf8 = (text) => [...Buffer.from(text, 'utf8')];
  assert.deepEqual(files, [
    utf8('1\n00:00:00,000 --> 00:00:02,000\nErste Zeile zweite dritte vierte\n\n' +
      '2\n00:00:02,000 --> 00:00:05,000\nHeute sprechen wir über die neue\nFolge und über alles andere\n\n' +
      '3\n00:00:05,000 --> 00:00:06,000\nLinks --> rechts\n'),
    utf8('WEBVTT\n\n00:00:00.000 --> 00:00:02.000\nErste Zeile zweite dritte vierte\n\n' +
      '00:00:02.000 --> 00:00:05.000\nHeute sprechen wir über die neue\nFolge und über alles andere\n\n' +
      '00:00:05.000 --> 00:00:06.000\nLinks --&gt; rechts\n'),
    utf8('Erste Zeile zweite dritte vierte Heute sprechen wir über die neue Folge und über alles andere Links --> rechts'),
  ]);
  assert.deepEqual((await rowsOf(page)).map(([, text]) => text), [
    'Erste Zeile zweite dritte vierte', 'Heute sprechen wir über die neue Folge und über alles andere', 'Links --> rechts',
  ]);
});

test('the cue list shows the hours from one hour on', async () => {
  const page = await subtitles({ out: { chunks: [
    { timestamp: [3, 4], text: 'Anfang' },
    { timestamp: [3599.5, 3600.5], text: 'Über die Stunde' },
    { timestamp: [3603, 3604], text: 'Nach einer Stunde' },
    { timestamp: [36003.25, 36010], text: 'Nach zehn Stunden' },
  ] } });
  assert.deepEqual(await rowsOf(page), [
    ['00:03 – 00:04', 'Anfang'],
    ['59:59 – 1:00:00', 'Über die Stunde'],
    ['1:00:03 – 1:00:04', 'Nach einer Stunde'],
    ['10:00:03 – 10:00:10', 'Nach zehn Stunden'],
  ]);
  const fits = await page.$$eval('#cues > div > span:first-child', (ts) => ts.every((t) => t.scrollWidth <= t.clientWidth));
  assert.ok(fits, 'every time range fits its column');
});

test('with the desktop script in place, cues that match its text rules stay exactly as recognised', async () => {
  const texts = [
    'Die Mac-App ist auch toll.',
    'Alles läuft im Browserfenster.',
    'Erst das. Dann die Mac-App! Und mehr.',
    'Version 1.0 · Web',
    'Webversion: in deinem Browser',
  ];
  const chunks = texts.map((text, i) => ({ timestamp: [i, i + 1], text }));
  const page = await subtitles({ out: { chunks } }, { seconds: 6, prepare: (p) => addDesktop(p) });
  assert.equal(await page.evaluate(() => window.__zorvekWin), 1, 'the desktop script ran');
  assert.deepEqual((await rowsOf(page)).map(([, text]) => text), texts);
  const txt = await page.evaluate(async () => (await fetch($('txt').href)).text());
  assert.equal(txt, texts.join(' '));
});
