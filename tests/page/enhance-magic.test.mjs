// The particle effect of the main buttons, frame by frame: animation frames are stepped by hand,
// Math.random is fixed, and every drawn frame and spark is counted per canvas.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

let h;
before(async () => {
  h = await setup();
});
after(() => h.close());

async function open({ random, reducedMotion = 'no-preference', showSubtitles = true }) {
  const context = await h.browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion });
  await context.addInitScript((random) => {
    Math.random = () => random;
    window.pending = [];
    window.requestAnimationFrame = (cb) => window.pending.push(cb);
    window.step = (count = 1) => {
      for (let i = 0; i < count; i++) window.pending.splice(0).forEach((cb) => cb(performance.now()));
    };
    window.drawn = new Map();
    window.cleared = new Set();
    const clearRect = CanvasRenderingContext2D.prototype.clearRect;
    CanvasRenderingContext2D.prototype.clearRect = function (...a) {
      window.cleared.add(this.canvas);
      return clearRect.apply(this, a);
    };
    const arc = CanvasRenderingContext2D.prototype.arc;
    CanvasRenderingContext2D.prototype.arc = function (...a) {
      window.drawn.set(this.canvas, (window.drawn.get(this.canvas) ?? 0) + 1);
      return arc.apply(this, a);
    };
  }, random);
  const page = await context.newPage();
  await page.goto(h.server.url + '/zorvek-podcast/index.html');
  if (showSubtitles) await showSubtitleButton(page);
  return page;
}

// Shows the wrapper of #sgo (hidden at load) and waits until its canvas has been sized. Waits poll on
// a timer: animation frames are stepped by hand here.
async function showSubtitleButton(page) {
  await page.evaluate(() => { $('subOut').hidden = false; });
  await page.waitForFunction(() => $('sgo').parentElement.firstElementChild.width > 0, null, { polling: 20 });
}

// Sparks drawn on the canvas of `id`'s wrapper in the next frame that redraws it (at most two on).
const sparksNextFrame = (page, id) => page.evaluate((id) => {
  const canvas = $(id).parentElement.firstElementChild;
  window.drawn.clear();
  window.cleared.clear();
  for (let i = 0; i < 2 && !window.cleared.has(canvas); i++) window.step();
  return window.drawn.get(canvas) ?? 0;
}, id);

// For each of `count` frames, whether it redrew the canvas of `id`'s wrapper.
const redrawnFrames = (page, id, count) => page.evaluate(({ id, count }) => {
  const canvas = $(id).parentElement.firstElementChild;
  const redrawn = [];
  for (let i = 0; i < count; i++) {
    window.cleared.clear();
    window.step();
    redrawn.push(window.cleared.has(canvas));
  }
  return redrawn;
}, { id, count });

test('each button gets a sized canvas behind it; a click throws a burst of 40 sparks', async () => {
  const page = await open({ random: 0.99 });
  const layout = await page.evaluate(() => ['go', 'sgo'].map((id) => {
    const cv = $(id).parentElement.firstElementChild;
    return { canvas: cv.tagName, width: cv.width === cv.clientWidth * Math.min(2, devicePixelRatio || 1) };
  }));
  assert.deepEqual(layout, [{ canvas: 'CANVAS', width: true }, { canvas: 'CANVAS', width: true }]);
  assert.equal(await sparksNextFrame(page, 'sgo'), 0, 'no ambient spark at this chance');
  await page.evaluate(() => $('sgo').click());
  assert.equal(await sparksNextFrame(page, 'sgo'), 40);
  await page.evaluate(() => $('go').click());
  assert.equal(await sparksNextFrame(page, 'go'), 0, 'a disabled button throws no burst');
  await page.context().close();
});

test('ambient sparks: up to 26, born at a lower chance while the button is disabled', async () => {
  const page = await open({ random: 0.2 });
  await page.evaluate(() => window.step(40));
  assert.equal(await sparksNextFrame(page, 'sgo'), 26);
  assert.equal(await sparksNextFrame(page, 'go'), 0, '#go is disabled: chance 0.12 < 0.2');
  await page.context().close();
});

test('reduced motion: the canvas is sized but nothing is drawn, and a click adds no sparks', async () => {
  const page = await open({ random: 0.1, reducedMotion: 'reduce' });
  const r = await page.evaluate(() => {
    $('sgo').click();
    window.step(5);
    const cv = $('go').parentElement.firstElementChild;
    return { frames: window.pending.length, drawn: window.drawn.size, sized: cv.width > 0 && cv.height > 0 };
  });
  assert.deepEqual(r, { frames: 0, drawn: 0, sized: true });
  await page.context().close();
});

test('a hidden button asks for no frames and draws nothing; shown, it animates again', async () => {
  const page = await open({ random: 0.2, showSubtitles: false });
  const hidden = await page.evaluate(() => {
    window.step(10);
    return { frames: window.pending.length, drawn: window.drawn.has($('sgo').parentElement.firstElementChild) };
  });
  assert.deepEqual(hidden, { frames: 1, drawn: false }, 'only #go animates');
  await showSubtitleButton(page);
  assert.equal(await page.evaluate(() => window.pending.length), 2);
  assert.ok(await sparksNextFrame(page, 'sgo') > 0);
  await page.evaluate(() => { $('subOut').hidden = true; });
  await page.waitForFunction(() => $('sgo').parentElement.firstElementChild.width === 0, null, { polling: 20 });
  assert.deepEqual(await redrawnFrames(page, 'sgo', 3), [false, false, false]);
  assert.equal(await page.evaluate(() => window.pending.length), 1);
  await page.context().close();
});

test('ambient sparks are redrawn on every other frame, a burst on every frame while it may live', async () => {
  const page = await open({ random: 0.2 });
  const idle = await redrawnFrames(page, 'sgo', 6);
  assert.equal(idle.filter(Boolean).length, 3);
  assert.ok(idle.every((drawn, i) => i === 0 || drawn !== idle[i - 1]), `alternating: ${idle}`);
  await page.evaluate(() => $('sgo').click());
  // A burst spark loses at least 0.018 of its life of 1 per frame: it lives at most 56 frames.
  const burst = await redrawnFrames(page, 'sgo', 56);
  assert.deepEqual(burst, Array(56).fill(true));
  assert.equal((await redrawnFrames(page, 'sgo', 6)).filter(Boolean).length, 3);
  await page.context().close();
});
