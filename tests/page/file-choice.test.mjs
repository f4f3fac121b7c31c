// The podcast page's file choice: decoding, the info line, failures, overlapping choices, the drop
// zone and the subtitle toggle that depends on a decoded source.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, wavBytes, sine } from './harness.mjs';

const DECODE_FAILED = 'Diese Datei kann der Browser nicht lesen. Bitte als WAV, MP3 oder MP4 speichern.';

// Lets a test choose the decoding context's rate (window.__audio.rate, 48 kHz unless changed, so
// that no test depends on the machine's output device), delay the next decodings
// by the milliseconds queued in window.__audio.delays, and count made and closed contexts.
function audioContextProbe() {
  const Real = window.AudioContext;
  window.__audio = { rate: 48000, delays: [], made: 0, closed: 0 };
  window.AudioContext = class extends Real {
    constructor(options) {
      super({ ...options, sampleRate: window.__audio.rate });
      window.__audio.made++;
    }
    async decodeAudioData(data) {
      const wait = window.__audio.delays.shift();
      if (wait) await new Promise((r) => setTimeout(r, wait));
      return super.decodeAudioData(data);
    }
    close() {
      window.__audio.closed++;
      return super.close();
    }
  };
}

const wav = (channels, seconds = 1, rate = 48000) => wavBytes(sine({ seconds, rate, channels }), rate);
const NOT_AUDIO = Buffer.from('Das ist keine Aufnahme.\n');

let h;
before(async () => {
  h = await setup();
});
after(() => h.close());

async function freshPage() {
  const page = await h.page(null);
  await page.addInitScript(audioContextProbe);
  await page.goto(h.server.url + '/zorvek-podcast/index.html');
  // Files made inside the page from base64 text, for direct calls and synthetic drops.
  await page.evaluate(() => {
    window.fileOf = ([name, b64]) => new File([Uint8Array.from(atob(b64), (c) => c.charCodeAt(0))], name);
  });
  return page;
}

const asArg = ([name, bytes]) => [name, bytes.toString('base64')];

// Calls onFileChosen for each file in turn without waiting, then waits for all of them.
const chooseAll = (page, files) =>
  page.evaluate((files) => Promise.all(files.map((f) => onFileChosen(fileOf(f)))), files.map(asArg));

const pageState = (page) =>
  page.evaluate(() => ({
    file: file && file.name,
    src: src && [src.numberOfChannels, src.sampleRate, src.length],
    finfo: $('finfo').textContent,
    msg: [$('msg').textContent, $('msg').className],
    go: $('go').disabled,
    subOut: $('subOut').hidden,
  }));

test('the info line names the file, its duration, the decoding rate and the channel layout', async () => {
  const cases = [
    { name: 'mono.wav', bytes: wav(1), rate: 48000, line: 'mono.wav · 0:01 · 48 kHz · Mono' },
    { name: 'talk.wav', bytes: wav(2, 2.5, 44100), rate: 44100, line: 'talk.wav · 0:03 · 44.1 kHz · Stereo' },
    { name: 'low.wav', bytes: wav(2), rate: 22050, line: 'low.wav · 0:01 · 22.05 kHz · Stereo' },
    { name: 'three.wav', bytes: wav(3), rate: 48000, line: 'three.wav · 0:01 · 48 kHz · Stereo' },
  ];
  const page = await freshPage();
  for (const c of cases) {
    // Leftovers of an earlier run that a new choice must clear.
    await page.evaluate((rate) => {
      __audio.rate = rate;
      outBuf = { stale: true };
      say('alt', 'ok');
      $('ab').hidden = false;
    }, c.rate);
    await page.setInputFiles('#drop input', { name: c.name, mimeType: 'audio/wav', buffer: c.bytes });
    await page.waitForFunction(() => src && !$('go').disabled);
    const state = await pageState(page);
    assert.equal(state.finfo, c.line);
    assert.equal(state.src[1], c.rate);
    assert.deepEqual(
      { ...state, src: null },
      { file: c.name, src: null, finfo: c.line, msg: ['', 'msg'], go: false, subOut: true },
    );
    assert.deepEqual(await page.evaluate(() => [outBuf, $('ab').hidden]), [null, true]);
  }
  const audio = await page.evaluate(() => __audio);
  assert.equal(audio.closed, audio.made, 'every decoding context is closed');
});

test('a file that is not audio leaves no source and shows the decoding message', async () => {
  const page = await freshPage();
  await page.click('#subs button[data-v="on"]');
  await chooseAll(page, [['good.wav', wav(1)]]);
  assert.equal((await pageState(page)).subOut, false);
  await chooseAll(page, [['notes.txt', NOT_AUDIO]]);
  assert.deepEqual(await pageState(page), {
    file: 'notes.txt',
    src: null,
    finfo: '',
    msg: [DECODE_FAILED, 'msg err'],
    go: true,
    subOut: false, // keeps its state
  });
  assert.equal(await page.$eval('#msg', (m) => getComputedStyle(m).color), 'rgb(255, 138, 138)');
  const audio = await page.evaluate(() => __audio);
  assert.deepEqual([audio.made, audio.closed], [2, 2], 'the failed decoding context is closed too');
  assert.equal(page.errors, undefined, 'the failure is handled, not thrown');
});

test('while a file is decoded the page says so and #go is disabled', async () => {
  const page = await freshPage();
  await chooseAll(page, [['first.wav', wav(1)]]);
  await page.evaluate((f) => {
    __audio.delays.push(300);
    window.pending = onFileChosen(fileOf(f));
  }, asArg(['second.wav', wav(2)]));
  assert.deepEqual(await page.evaluate(() => [$('finfo').textContent, $('go').disabled, file.name]), [
    'Wird geöffnet …',
    true,
    'second.wav',
  ]);
  await page.evaluate(() => pending);
  assert.equal((await pageState(page)).finfo, 'second.wav · 0:01 · 48 kHz · Stereo');
});

test('when choices overlap the latest choice wins, whichever decoding ends last', async () => {
  const ok = (name, channels) => [name, wav(channels)];
  const cases = [
    {
      files: [ok('old.wav', 1), ok('new.wav', 2)],
      want: { file: 'new.wav', src: [2, 48000, 48000], finfo: 'new.wav · 0:01 · 48 kHz · Stereo', msg: ['', 'msg'], go: false },
    },
    {
      files: [['old.txt', NOT_AUDIO], ok('new.wav', 1)],
      want: { file: 'new.wav', src: [1, 48000, 48000], finfo: 'new.wav · 0:01 · 48 kHz · Mono', msg: ['', 'msg'], go: false },
    },
    {
      files: [ok('old.wav', 1), ['new.txt', NOT_AUDIO]],
      want: { file: 'new.txt', src: null, finfo: '', msg: [DECODE_FAILED, 'msg err'], go: true },
    },
  ];
  for (const c of cases) {
    const page = await freshPage();
    await page.evaluate(() => __audio.delays.push(400, 0)); // the older decoding finishes last
    await chooseAll(page, c.files);
    const { subOut, ...state } = await pageState(page);
    assert.deepEqual(state, c.want, c.files.map(([n]) => n).join(' then '));
    const audio = await page.evaluate(() => __audio);
    assert.deepEqual([audio.made, audio.closed], [2, 2]);
    await page.context().close();
  }
});

// Dispatches dragover and then drop on #drop with a DataTransfer holding `files` or only text.
const dropOn = (page, files) =>
  page.evaluate(async (files) => {
    const dt = new DataTransfer();
    if (files.length) for (const f of files) dt.items.add(fileOf(f));
    else dt.setData('text/plain', 'gezogener Text');
    const drop = $('drop');
    drop.dispatchEvent(new DragEvent('dragover', { dataTransfer: dt, bubbles: true, cancelable: true }));
    const overWhileDragging = drop.classList.contains('over');
    const ev = new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true });
    drop.dispatchEvent(ev);
    await new Promise((r) => setTimeout(r, 0));
    return { overWhileDragging, overAfter: drop.classList.contains('over'), prevented: ev.defaultPrevented };
  }, files.map(asArg));

test('a drop of several files takes the first; a drop without files only removes `over`', async () => {
  const page = await freshPage();
  assert.deepEqual(await dropOn(page, []), { overWhileDragging: true, overAfter: false, prevented: true });
  assert.deepEqual(await pageState(page), {
    file: null, src: null, finfo: '', msg: ['', 'msg'], go: true, subOut: true,
  });
  assert.equal(await page.evaluate(() => __audio.made), 0);

  const dropped = await dropOn(page, [['first.wav', wav(1)], ['second.wav', wav(2)]]);
  assert.deepEqual(dropped, { overWhileDragging: true, overAfter: false, prevented: true });
  await page.waitForFunction(() => src);
  assert.equal((await pageState(page)).finfo, 'first.wav · 0:01 · 48 kHz · Mono');
  assert.equal(await page.evaluate(() => __audio.made), 1);

  await page.evaluate(() => {
    $('drop').dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true }));
    $('drop').dispatchEvent(new DragEvent('dragleave', { bubbles: true }));
  });
  assert.equal(await page.$eval('#drop', (d) => d.classList.contains('over')), false);
});

test('outside the zone the page takes no drag: no drop effect, every default prevented, nothing opened', async () => {
  const page = await freshPage();
  // [where the drag goes, inside the zone]
  const places = [['.tb', false], ['#tHint', false], ['#go', false], ['body', false], ['#drop b', true]];
  for (const [selector, inZone] of places) {
    const seen = await page.evaluate(([selector, file]) => {
      const dt = new DataTransfer();
      dt.items.add(fileOf(file));
      dt.setData('text/uri-list', "javascript:document.title='gelaufen'");
      // The drop effect that the page's handlers leave, as the engine reads it after each event.
      let effect;
      Object.defineProperty(dt, 'dropEffect', { get: () => effect, set: (v) => { effect = v; } });
      const target = document.querySelector(selector);
      const seen = {};
      for (const type of ['dragenter', 'dragover', 'drop']) {
        effect = 'copy';
        const ev = new DragEvent(type, { dataTransfer: dt, bubbles: true, cancelable: true });
        target.dispatchEvent(ev);
        seen[type] = [ev.defaultPrevented, effect];
      }
      return seen;
    }, [selector, asArg(['daneben.wav', wav(1)])]);
    const beside = { dragenter: [true, 'none'], dragover: [true, 'none'], drop: [true, 'none'] };
    const onZone = { dragenter: [false, 'copy'], dragover: [true, 'copy'], drop: [true, 'copy'] };
    assert.deepEqual(seen, inZone ? onZone : beside, selector);
  }
  // Only the drop on the zone opened its file.
  await page.waitForFunction(() => src);
  assert.equal(await page.evaluate(() => __audio.made), 1);
  assert.equal((await pageState(page)).finfo, 'daneben.wav · 0:01 · 48 kHz · Mono');
});

test('the subtitle toggle shows #subOut only with a decoded source', async () => {
  const page = await freshPage();
  const boxes = () => page.evaluate(() => [$('subBox').hidden, $('subOut').hidden]);
  await page.click('#subs button[data-v="on"]');
  assert.deepEqual(await boxes(), [false, true], 'on without a source');
  await chooseAll(page, [['talk.wav', wav(1)]]);
  assert.deepEqual(await boxes(), [false, false], 'a decoding while subtitles are on');
  await page.click('#subs button[data-v="off"]');
  assert.deepEqual(await boxes(), [true, true], 'off');
  await page.click('#subs button[data-v="on"]');
  assert.deepEqual(await boxes(), [false, false], 'on with a source');
  await page.evaluate(() => ($('subOut').hidden = true));
  await page.click('#subs button[data-v="on"]');
  assert.deepEqual(await boxes(), [false, false], 'a repeated click evaluates the toggle again');
  await page.click('#subs button[data-v="off"]');
  await chooseAll(page, [['again.wav', wav(1)]]);
  assert.deepEqual(await boxes(), [true, true], 'a decoding while subtitles are off');
});

test('a file that holds no audio shows the decoding message at once and leaves the controls usable', async () => {
  const silent = (channels) => wavBytes(Array.from({ length: channels }, () => new Float32Array(0)), 48000);
  // Name, bytes, and how many decoding contexts the file gets.
  const cases = [
    ['leer.wav', Buffer.alloc(0), 0],
    ['kopf.wav', silent(1), 1],
    ['kopf-stereo.wav', silent(2), 1],
    ['kopf-mehrspur.wav', silent(4), 0],
  ];
  const page = await freshPage();
  await page.click('#subs button[data-v="on"]');
  for (const [name, bytes, contexts] of cases) {
    await chooseAll(page, [['gut.wav', wav(1)]]);
    const made = await page.evaluate(() => __audio.made);
    await chooseAll(page, [[name, bytes]]);
    assert.deepEqual(await pageState(page), {
      file: name, src: null, finfo: '', msg: [DECODE_FAILED, 'msg err'], go: true, subOut: false,
    }, name);
    assert.equal(await page.evaluate(() => __audio.made) - made, contexts, `${name}: decoding contexts`);
    assert.equal(await page.evaluate(() => $('sgo').disabled), false, `${name}: #sgo takes a click again`);
  }
  await page.setInputFiles('#drop input', { name: 'danach.wav', mimeType: 'audio/wav', buffer: wav(2) });
  await page.waitForFunction(() => src && !$('go').disabled);
  assert.equal((await pageState(page)).finfo, 'danach.wav · 0:01 · 48 kHz · Stereo');
});
