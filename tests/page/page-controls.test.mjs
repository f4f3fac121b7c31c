// The podcast page as served: its state at load, the duration text, the segmented controls and the
// loudness-target hint.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

let h;
let page;
before(async () => {
  h = await setup();
  page = await h.page();
});
after(() => h.close());

// Every button of a group: its data-v, whether it has class `on`, and its aria-pressed.
const buttonStates = (id) =>
  page.$$eval(`#${id} button`, (bs) => bs.map((b) => [b.dataset.v, b.classList.contains('on'), b.getAttribute('aria-pressed')]));

// Records the `change` events of a group (detail, whether it bubbles) and of the document.
const recordChanges = (id) =>
  page.evaluate((id) => {
    window.changes = [];
    window.bubbled = 0;
    $(id).addEventListener('change', (e) => changes.push([e.detail, e.bubbles, e instanceof CustomEvent]));
    document.addEventListener('change', () => bubbled++);
  }, id);

test('the page loads in its resting state with its defaults', async () => {
  assert.equal(await page.title(), 'Zorvek Podcast – Kelmora Works');
  const state = await page.evaluate(() => ({
    file, src, outBuf, urls, worker,
    go: $('go').disabled,
    sgo: $('sgo').disabled,
    finfo: $('finfo').textContent,
    msg: [$('msg').textContent, $('msg').className],
    hidden: ['subBox', 'pbox', 'ab', 'subOut', 'sbox', 'sdl'].filter((id) => $(id).hidden),
    visible: ['subBox', 'pbox', 'ab', 'subOut', 'sbox', 'sdl'].filter((id) => $(id).offsetParent !== null),
    segs: ['strength', 'target', 'subs', 'acc', 'abSel'].map(segVal),
    hint: $('tHint').textContent,
    options: [$('nr').checked, $('mono').checked, $('slang').value],
    links: ['dl', 'srt', 'vtt', 'txt'].map((id) => [$(id).hasAttribute('href'), $(id).textContent]),
  }));
  assert.deepEqual(state, {
    file: null, src: null, outBuf: null, urls: {}, worker: null,
    go: true,
    sgo: false,
    finfo: '',
    msg: ['', 'msg'],
    hidden: ['subBox', 'pbox', 'ab', 'subOut', 'sbox', 'sdl'],
    visible: [],
    segs: ['2', '-16', 'off', 'onnx-community/whisper-base', 'after'],
    hint: '−16 LUFS, Standard für Spotify, Apple Podcasts',
    options: [true, true, 'german'],
    links: [
      [false, '⬇︎ WAV laden'],
      [false, '⬇︎ SRT laden (für Final Cut)'],
      [false, '⬇︎ VTT laden'],
      [false, '⬇︎ Text laden'],
    ],
  });
  assert.equal(page.errors, undefined);
});

test('fmtT writes durations as m:ss or h:mm:ss', async () => {
  const cases = [
    [0, '0:00'],
    [59.5, '1:00'],
    [61, '1:01'],
    [3599.4, '59:59'],
    [3600, '1:00:00'],
    [3725, '1:02:05'],
    [724, '12:04'],
    [36000, '10:00:00'],
    [-5, '0:00'],
    [-0.4, '0:00'],
  ];
  const got = await page.evaluate((ss) => ss.map(fmtT), cases.map(([s]) => s));
  assert.deepEqual(got, cases.map(([, text]) => text));
});

test('say sets the status line text and class', async () => {
  const got = await page.evaluate(() =>
    [['Fertig.', 'ok'], ['Fehler', 'err'], ['leer', ''], ['ohne']].map(([t, c]) => {
      say(t, c);
      return [$('msg').textContent, $('msg').className];
    }),
  );
  assert.deepEqual(got, [['Fertig.', 'msg ok'], ['Fehler', 'msg err'], ['leer', 'msg'], ['ohne', 'msg']]);
  await page.evaluate(() => say(''));
});

test('a segmented control marks the clicked button and reports its value', async () => {
  const groups = {
    strength: ['1', '2', '3'],
    target: ['-16', '-14', '-23'],
    subs: ['off', 'on'], // ends on "on", which shows #subBox and with it #acc
    acc: ['onnx-community/whisper-base', 'onnx-community/whisper-small'],
  };
  for (const [id, values] of Object.entries(groups)) {
    await recordChanges(id);
    for (const v of values) {
      await page.click(`#${id} button[data-v="${v}"]`);
      const states = await buttonStates(id);
      assert.deepEqual(
        states,
        states.map(([w]) => [w, w === v, w === v ? 'true' : 'false']),
        `${id} after ${v}`,
      );
      assert.equal(await page.evaluate((id) => segVal(id), id), v);
    }
    // A second click on the chosen button reports it again.
    await page.click(`#${id} button[data-v="${values.at(-1)}"]`);
    assert.deepEqual(await page.evaluate(() => [changes, bubbled]), [
      [...values, values.at(-1)].map((v) => [v, false, true]),
      0,
    ]);
  }
});

test('a click inside a group but between its buttons changes nothing', async () => {
  await recordChanges('strength');
  const before = await buttonStates('strength');
  const box = await page.locator('#strength').boundingBox();
  await page.mouse.click(box.x + 1.5, box.y + box.height / 2); // the group's own padding
  await page.locator('#strength').evaluate((g) => g.click());
  assert.deepEqual(await buttonStates('strength'), before);
  assert.deepEqual(await page.evaluate(() => changes), []);
});

test('the loudness hint follows the target, also on a repeated click', async () => {
  const hints = [
    ['-14', '−14 LUFS, passend für YouTube und Social Media'],
    ['-23', '−23 LUFS, Rundfunk-Norm EBU R128'],
    ['-16', '−16 LUFS, Standard für Spotify, Apple Podcasts'],
  ];
  for (const [v, text] of hints) {
    await page.click(`#target button[data-v="${v}"]`);
    assert.equal(await page.textContent('#tHint'), text);
  }
  await page.evaluate(() => ($('tHint').textContent = 'x'));
  await page.click('#target button[data-v="-16"]');
  assert.equal(await page.textContent('#tHint'), hints[2][1]);
});
