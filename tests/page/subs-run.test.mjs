// The subtitle run with a stand-in speech library served at the CDN address: request, replies,
// progress, the finished and failed states, workers, and which buffer is transcribed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { wavBytes } from './harness.mjs';
import { subsSetup, standIn, useRecording, workers, release, replyOf, box, waitIdle } from './subs-fixture.mjs';

let s;
before(async () => {
  s = await subsSetup();
});
after(() => s.env.close());

// The bar width is read back from CSS, which keeps about six significant digits.
const near = (got, want, what) => assert.ok(Math.abs(got - want) < 1e-6, `${what}: ${got} is not ${want}`);
const pause = (page) => page.clock.pauseAt(3_600_000);
const replies = (w) => w.replies.filter((r) => r.type !== 'standin');
const notes = (w, call) => w.replies.filter((r) => r.type === 'standin' && r.call === call);

test('a decoded recording goes through the whole run to the cue list and three downloads', async () => {
  const out = {
    text: ' Hallo <Welt> & du. Zweiter Satz.',
    chunks: [
      { timestamp: [0, 1.2], text: ' Hallo <Welt> & du.' },
      { timestamp: [1.2, null], text: ' Zweiter Satz.' },
    ],
  };
  const load = [
    { status: 'initiate', name: 'onnx-community/whisper-small', file: 'config.json' },
    { status: 'progress', name: 'onnx-community/whisper-small', file: 'onnx/encoder_model_quantized.onnx', progress: 50, loaded: 1, total: 2 },
    { status: 'done', name: 'onnx-community/whisper-small', file: 'onnx/encoder_model_quantized.onnx' },
    { status: 'ready', task: 'automatic-speech-recognition', model: 'onnx-community/whisper-small' },
  ];
  const page = await s.open({ lib: () => standIn({ load, out }) });
  // 2.5 s of stereo: left 0.6, right 0.2, so the one-channel mix stands at 0.4.
  const n = 2.5 * 48000;
  const wav = wavBytes([new Float32Array(n).fill(0.6), new Float32Array(n).fill(0.2)], 48000);
  await page.setInputFiles('#drop input', { name: 'Interview.final.wav', mimeType: 'audio/wav', buffer: wav });
  await page.waitForFunction(() => src);
  await page.click('#subs button[data-v="on"]');
  await page.selectOption('#slang', 'english');
  await page.click('#acc button[data-v="onnx-community/whisper-small"]');
  await page.click('#sgo');
  await waitIdle(page);

  const [w] = await workers(page);
  const frames = await page.evaluate(() => Math.ceil(src.duration * 16000));
  assert.deepEqual(w.options, { type: 'module' });
  assert.deepEqual(w.request, { lang: 'english', model: 'onnx-community/whisper-small', kind: 'Float32Array', length: frames });
  assert.equal(w.transfer, true, 'the samples buffer is transferred');
  assert.equal(w.leftAfterPost, 0, 'the page keeps no samples');
  assert.deepEqual(notes(w, 'pipeline').map(({ type, call, ...r }) => r), [{
    task: 'automatic-speech-recognition',
    model: 'onnx-community/whisper-small',
    options: { device: 'wasm', dtype: 'q8' },
    callback: 'function',
    allowLocalModels: false,
  }]);
  const [rec] = notes(w, 'recognize');
  assert.deepEqual(rec.options, { language: 'english', task: 'transcribe', chunk_length_s: 30, stride_length_s: 5, return_timestamps: true });
  assert.deepEqual([rec.kind, rec.length], ['Float32Array', frames]);
  assert.ok(Math.abs(rec.mean - 0.4) < 1e-3, `mono mix at 16 kHz: mean ${rec.mean}`);
  assert.deepEqual(replies(w), [
    { type: 'load', file: 'onnx/encoder_model_quantized.onnx', progress: 50 },
    { type: 'run', device: 'wasm' },
    { type: 'done', out },
  ]);

  assert.deepEqual(await box(page), { bar: 1, text: '2 Untertitel erzeugt.', sgo: true, sbox: true, sdl: true, cues: 2, msg: '' });
  const rows = await page.$$eval('#cues > div', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));
  assert.deepEqual(rows, [['00:00 – 00:01', 'Hallo <Welt> & du.'], ['00:01 – 00:02', 'Zweiter Satz.']]);
  const files = await page.evaluate(() => Promise.all(['srt', 'vtt', 'txt'].map(async (id) => {
    const a = $(id);
    return [a.download, [...new Uint8Array(await (await fetch(a.href)).arrayBuffer())]];
  })));
  const utf8 = (t) => [...Buffer.from(t, 'utf8')];
  assert.deepEqual(files, [
    ['Interview.final.srt', utf8('1\n00:00:00,000 --> 00:00:01,200\nHallo <Welt> & du.\n\n2\n00:00:01,200 --> 00:00:02,500\nZweiter Satz.\n')],
    ['Interview.final.vtt', utf8('WEBVTT\n\n00:00:00.000 --> 00:00:01.200\nHallo &lt;Welt&gt; &amp; du.\n\n00:00:01.200 --> 00:00:02.500\nZweiter Satz.\n')],
    ['Interview.final.txt', utf8('Hallo <Welt> & du. Zweiter Satz.')],
  ]);
  assert.deepEqual(page.errors ?? [], []);
});

test('a click without a decoded recording only reports it in the status line', async () => {
  const page = await s.open({ lib: () => standIn({}) });
  await page.click('#subs button[data-v="on"]');
  await page.evaluate(() => $('sgo').click());
  assert.deepEqual(await box(page), { bar: NaN, text: '', sgo: true, sbox: false, sdl: false, cues: 0, msg: 'Bitte zuerst eine Aufnahme wählen.' });
  assert.equal(await page.getAttribute('#msg', 'class'), 'msg err');
  assert.deepEqual(await workers(page), []);
});

test('loading progress: each report sets bar and text from its own percentage', async () => {
  const reports = [
    [{ status: 'progress', file: 'a', progress: 37.5 }, 0.05 + 0.35 * 0.375, '38 %'],
    [{ status: 'progress', file: 'b' }, 0.05, '0 %'],
    [{ status: 'progress', file: 'a', progress: 100 }, 0.4, '100 %'],
    [{ status: 'progress', file: 'c', progress: 2 }, 0.05 + 0.35 * 0.02, '2 %'],
  ];
  const load = reports.flatMap(([r]) => [r, 'hold']);
  const page = await s.open({ lib: () => standIn({ load, out: { text: '' } }) });
  await useRecording(page, 3);
  await page.click('#sgo');
  for (const [i, [, bar, pct]] of reports.entries()) {
    await replyOf(page, 'load', i + 1);
    const b = await box(page);
    near(b.bar, bar, `bar after report ${i + 1}`);
    assert.deepEqual([b.text, b.sgo], [`Spracherkennung wird geladen … ${pct}`, false]);
    await release(page);
  }
  await waitIdle(page);
});

test('recognition ticks every 500 ms with the estimate from the device and the recording length', async (t) => {
  const cases = [
    // gpu stand-in, length in s, device, dtype, estimate in s
    ['none', 100, 'wasm', 'q8', 60],
    ['throws', 100, 'wasm', 'q8', 60],
    ['adapter', 100, 'webgpu', 'fp32', 15],
    ['none', 10, 'wasm', 'q8', 10],
    ['adapter', 50, 'webgpu', 'fp32', 10],
  ];
  for (const [gpu, D, device, dtype, est] of cases) {
    await t.test(`${gpu} adapter, ${D} s: ${device}, estimate ${est} s`, async () => {
      const page = await s.open({ lib: () => standIn({ gpu, run: ['hold'], out: { text: '' } }), clock: true });
      await pause(page);
      await useRecording(page, D);
      await page.click('#sgo');
      await replyOf(page, 'run');
      const [w] = await workers(page);
      assert.deepEqual(replies(w), [{ type: 'run', device }]);
      assert.deepEqual(notes(w, 'pipeline')[0].options, { device, dtype });
      assert.equal((await box(page)).text, 'Ton wird vorbereitet …', 'the "run" reply itself paints nothing');
      await page.clock.runFor(500);
      const first = await box(page);
      near(first.bar, 0.4 + (0.55 * 0.5) / est, 'bar at the first tick');
      const length = D === 100 ? '1:40' : D === 50 ? '0:50' : '0:10';
      assert.deepEqual([first.text, first.sgo], [`Text wird erkannt … 0:01 (die Aufnahme ist ${length} lang)`, false]);
      await page.clock.runFor(est * 1000);
      near((await box(page)).bar, 0.95, 'bar once the estimate is reached');
      await page.clock.runFor(60_000);
      near((await box(page)).bar, 0.95, 'bar long after the estimate');
      await release(page);
      await waitIdle(page);
      const end = await box(page);
      await page.clock.runFor(2000);
      assert.deepEqual(await box(page), end, 'the ticks stop with "done"');
    });
  }
});

test('the recognition time counts from just after the 16 kHz render', async () => {
  const page = await s.open({ lib: () => standIn({ load: ['hold'], run: ['hold'], out: { text: '' } }), clock: true });
  await pause(page);
  await useRecording(page, 100);
  await page.click('#sgo');
  await replyOf(page, 'standin');
  await page.clock.runFor(40_000);
  await release(page);
  await replyOf(page, 'run');
  await page.clock.runFor(500);
  const b = await box(page);
  near(b.bar, 0.4 + (0.55 * 40.5) / 60, 'bar at the first tick');
  assert.equal(b.text, 'Text wird erkannt … 0:41 (die Aufnahme ist 1:40 lang)');
  await release(page);
  await waitIdle(page);
});

test('"done" results: chunks, text only, or nothing to show', async (t) => {
  const long = 'Ein sehr langer Satz, der ohne Zeitangaben kommt und deshalb auf zwei Untertitel verteilt wird, halb und halb.';
  const halves = [long.split(' ').slice(0, 9).join(' '), long.split(' ').slice(9).join(' ')];
  const cases = [
    ['text without chunks is one chunk over the whole recording, split when long', { text: ` ${long} ` },
      '2 Untertitel erzeugt.', [['00:00 – 00:05', halves[0]], ['00:05 – 00:10', halves[1]]]],
    ['chunks null count as missing', { text: 'Nur Text', chunks: null }, '1 Untertitel erzeugt.', [['00:00 – 00:10', 'Nur Text']]],
    ['an empty chunks list yields nothing whatever the text', { text: 'Hallo', chunks: [] }, 'Es wurde keine Sprache erkannt.', []],
    ['neither text nor chunks', {}, 'Es wurde keine Sprache erkannt.', []],
    ['chunks of white space only', { text: ' ', chunks: [{ timestamp: [0, 1], text: '  ' }] }, 'Es wurde keine Sprache erkannt.', []],
  ];
  assert.equal(long.length, 110);
  for (const [name, out, text, rows] of cases) {
    await t.test(name, async () => {
      const page = await s.open({ lib: () => standIn({ out }) });
      await useRecording(page, 10);
      await page.click('#sgo');
      await waitIdle(page);
      assert.deepEqual(await box(page), { bar: 1, text, sgo: true, sbox: true, sdl: rows.length > 0, cues: rows.length, msg: '' });
      const got = await page.$$eval('#cues > div', (rs) => rs.map((r) => [...r.children].map((c) => c.textContent)));
      assert.deepEqual(got, rows);
    });
  }
});

test('failures end with #sgo enabled, the timer stopped and nothing published', async (t) => {
  const NOT_LOADED = 'Die Spracherkennung konnte nicht geladen werden. Bitte Internet prüfen und erneut versuchen.';
  const FAILED = 'Spracherkennung fehlgeschlagen. Bitte Internet prüfen und erneut versuchen.';
  const cases = [
    ['the library module is missing (404)', () => null, NOT_LOADED],
    ['the library module throws on start', () => 'throw new Error("broken build");', NOT_LOADED],
    ['the library module does not parse', () => 'export const = ;', NOT_LOADED],
    ['the worker dies after recognition began', () => standIn({ run: ['hold'], crashAfterRun: true }), NOT_LOADED],
    ['the model cannot be fetched ("error" reply)', () => standIn({ loadError: 'Could not locate file' }), FAILED],
    ['recognition throws after "run" ("error" reply)', () => standIn({ runError: 'out of memory' }), FAILED],
  ];
  for (const [name, lib, text] of cases) {
    await t.test(name, async () => {
      let broken = false;
      const page = await s.open({ lib: () => (broken ? lib() : standIn({ out: { text: 'Erster Lauf' } })), clock: true });
      await pause(page);
      await useRecording(page, 4, 'erst.wav');
      await page.click('#sgo');
      await waitIdle(page);
      const links = () => page.$$eval('#sdl a', (as) => as.map((a) => [a.href, a.download]));
      const first = await links();
      broken = true;
      await page.click('#sgo');
      await waitIdle(page);
      const end = await box(page);
      assert.deepEqual(end, { bar: 0, text, sgo: true, sbox: true, sdl: false, cues: 0, msg: '' });
      await page.clock.runFor(2000);
      assert.deepEqual(await box(page), end, 'no tick after the failure');
      assert.deepEqual(await links(), first, 'the links keep the last finished run');
    });
  }
});

test('a second run terminates the first run\'s worker before it makes its own', async () => {
  const page = await s.open({ lib: () => standIn({ out: { text: 'Hallo' } }) });
  await useRecording(page, 2);
  await page.click('#sgo');
  await waitIdle(page);
  assert.deepEqual((await workers(page)).map((w) => w.terminated), [false], 'a finished worker stays alive');
  await page.click('#sgo');
  await waitIdle(page);
  await page.click('#sgo');
  await waitIdle(page);
  assert.deepEqual((await workers(page)).map((w) => w.terminated), [true, true, false]);
});

test('the run transcribes src until an enhancement run has set outBuf, then outBuf', async () => {
  const page = await s.open({ lib: () => standIn({ out: { text: 'Hallo' } }) });
  await useRecording(page, 2);
  await page.evaluate(() => src.getChannelData(0).fill(0.1));
  const heard = async () => {
    await page.click('#sgo');
    await waitIdle(page);
    const [rec] = notes((await workers(page)).at(-1), 'recognize');
    return [rec.length, Math.round(rec.mean * 1000) / 1000];
  };
  assert.deepEqual(await heard(), [32000, 0.1]);
  await page.evaluate(async () => {
    const ctx = new OfflineAudioContext(1, 3 * 48000, 48000);
    const dc = new ConstantSourceNode(ctx, { offset: 0.25 });
    dc.connect(ctx.destination);
    dc.start();
    outBuf = await ctx.startRendering();
  });
  assert.deepEqual(await heard(), [48000, 0.25]);
});

test('the 16 kHz render: preparing while it runs, the unsupported state when it fails', async () => {
  const page = await s.open({ lib: () => standIn({ out: { text: 'Hallo' } }) });
  await useRecording(page, 2);
  await page.evaluate(() => {
    const render = OfflineAudioContext.prototype.startRendering;
    window.renders = [];
    OfflineAudioContext.prototype.startRendering = function () {
      return new Promise((resolve, reject) => window.renders.push({ go: () => resolve(render.call(this)), fail: reject }));
    };
  });
  await page.evaluate(() => $('cues').append(document.createElement('div')));
  await page.click('#sgo');
  assert.deepEqual(await box(page), { bar: 0.02, text: 'Ton wird vorbereitet …', sgo: false, sbox: true, sdl: false, cues: 0, msg: '' });
  await page.evaluate(() => window.renders.shift().fail(new DOMException('render failed', 'EncodingError')));
  await waitIdle(page);
  assert.deepEqual(await box(page), {
    bar: 0, text: 'Dein Browser unterstützt das nicht. Bitte Chrome oder Safari (neueste Version) nutzen.',
    sgo: true, sbox: true, sdl: false, cues: 0, msg: '',
  });
  assert.deepEqual(await workers(page), [], 'no worker is made');
  await page.click('#sgo');
  await page.evaluate(() => window.renders.shift().go());
  await waitIdle(page);
  assert.equal((await box(page)).text, '1 Untertitel erzeugt.', 'the next click runs normally');
});

test('a file choice that leaves no recording during a run: the run ends on the transcribed length', async () => {
  const page = await s.open({ lib: () => standIn({ out: { chunks: [{ timestamp: [0.5, null], text: 'Hallo' }] } }) });
  await useRecording(page, 7);
  await page.evaluate(() => {
    $('sgo').click();
    src = null;
  });
  await waitIdle(page);
  assert.equal((await box(page)).text, '1 Untertitel erzeugt.');
  assert.equal(await page.textContent('#cues span'), '00:00 – 00:07');
});

test('while a file opens neither run starts, and a subtitle run keeps to its own recording', async () => {
  let plan = { out: { chunks: [{ timestamp: [0.5, null], text: 'Hallo' }] } };
  const page = await s.open({ lib: () => standIn(plan) });
  // Decodings wait while `holding` is set, until `letGo()`.
  await page.evaluate(() => {
    const decode = decodeFile;
    window.held = [];
    window.letGo = () => {
      window.holding = false;
      held.splice(0).forEach((go) => go());
    };
    window.decodeFile = async (f) => {
      if (window.holding) await new Promise((go) => held.push(go));
      return decode(f);
    };
  });
  const choose = async (name, seconds, value) => {
    const buffer = wavBytes([new Float32Array(seconds * 48000).fill(value)], 48000);
    await page.setInputFiles('#drop input', { name, mimeType: 'audio/wav', buffer });
  };
  const opened = (name) => page.waitForFunction((n) => $('finfo').textContent.startsWith(n + ' · '), name);
  const buttons = () => page.evaluate(() => ({ go: !$('go').disabled, sgo: !$('sgo').disabled }));
  const heard = async () => {
    const [rec] = notes((await workers(page)).at(-1), 'recognize');
    return [rec.length, Math.round(rec.mean * 100) / 100];
  };
  // Waits until the run's own worker, the `n`-th, recognises.
  const recognising = (n) =>
    page.waitForFunction((k) => __workers.length === k && __workers[k - 1].replies.some((r) => r.type === 'run'), n);
  const published = () => page.evaluate(() => [$('srt').download, $('cues').textContent, $('stxt').textContent]);

  await choose('A.wav', 2, 0.1);
  await opened('A.wav');
  await page.click('#subs button[data-v="on"]');

  await page.evaluate(() => (window.holding = true));
  await choose('B.wav', 3, 0.3);
  await page.waitForFunction(() => $('finfo').textContent === 'Wird geöffnet …');
  assert.deepEqual(await buttons(), { go: false, sgo: false }, 'no run while B opens');
  await page.evaluate(() => {
    $('sgo').click();
    $('go').click();
  });
  assert.deepEqual(await workers(page), [], 'a click makes no worker');
  assert.deepEqual(await page.evaluate(() => [$('sbox').hidden, $('pbox').hidden, $('msg').textContent]), [true, true, '']);
  await page.evaluate(() => letGo());
  await opened('B.wav');
  assert.deepEqual(await buttons(), { go: true, sgo: true });
  await page.click('#sgo');
  await waitIdle(page);
  assert.deepEqual(await heard(), [3 * 16000, 0.3], 'B\'s audio');
  assert.deepEqual(await published(), ['B.srt', '00:00 – 00:03Hallo', '1 Untertitel erzeugt.'], 'B\'s name and length');

  // C is chosen while the run on B recognises: the run ends with B's name and length.
  plan = { ...plan, run: ['hold'] };
  await page.click('#sgo');
  await recognising(2);
  await choose('C.wav', 5, 0.5);
  await opened('C.wav');
  assert.deepEqual(await buttons(), { go: true, sgo: false }, 'the run on B goes on');
  await release(page);
  await waitIdle(page);
  assert.deepEqual(await heard(), [3 * 16000, 0.3]);
  assert.deepEqual(await published(), ['B.srt', '00:00 – 00:03Hallo', '1 Untertitel erzeugt.']);

  // A run on C that ends while D opens leaves #sgo disabled until D has opened.
  await page.click('#sgo');
  await recognising(3);
  await page.evaluate(() => (window.holding = true));
  await choose('D.wav', 1, 0.2);
  await release(page);
  await page.waitForFunction(() => $('stxt').textContent === '1 Untertitel erzeugt.' && $('srt').download === 'C.srt');
  assert.deepEqual(await buttons(), { go: false, sgo: false }, 'D is still opening');
  assert.equal(await page.textContent('#cues'), '00:00 – 00:05Hallo');
  await page.evaluate(() => letGo());
  await opened('D.wav');
  assert.deepEqual(await buttons(), { go: true, sgo: true });
});

test('a recording of a single frame is transcribed from one sample and ends normally', async () => {
  const page = await s.open({ lib: () => standIn({ out: { chunks: [{ timestamp: [0, null], text: 'Kurz' }] } }) });
  await useRecording(page, 1 / 48000);
  await page.click('#sgo');
  await waitIdle(page);
  const [w] = await workers(page);
  assert.equal(w.request.length, 1);
  assert.deepEqual(await box(page), { bar: 1, text: '1 Untertitel erzeugt.', sgo: true, sbox: true, sdl: true, cues: 1, msg: '' });
  // The cue ends at the recording's end, less than a millisecond in: it lasts the minimum length.
  assert.equal(await page.evaluate(async () => (await fetch($('srt').href)).text()), '1\n00:00:00,000 --> 00:00:01,000\nKurz\n');
});
