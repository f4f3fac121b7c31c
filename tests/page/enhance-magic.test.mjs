// The particle effect of the main buttons, frame by frame: animation frames are stepped by hand,
// Math.random is fixed, and every drawn spark is counted per canvas.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

let h;
before(async () => {
  h = await setup();
});
after(() => h.close());

async function open({ random, reducedMotion = 'no-preference' }) {
  const context = await h.browser.newContext({ viewport: { width: 1440, height: 900 }, reducedMotion });
  await context.addInitScript((random) => {
    Math.random = () => random;
    window.pending = [];
    window.requestAnimationFrame = (cb) => window.pending.push(cb);
    window.step = (count = 1) => {
      for (let i = 0; i < count; i++) window.pending.splice(0).forEach((cb) => cb(performance.now()));
    };
    window.drawn = new Map();
    const arc = CanvasRenderingContext2D.prototype.arc;
    CanvasRenderingContext2D.prototype.arc = function (...a) {
      window.drawn.set(this.canvas, (window.drawn.get(this.canvas) ?? 0) + 1);
      return arc.apply(this, a);
    };
  }, random);
  const page = await context.newPage();
  await page.goto(h.server.url + '/zorvek-podcast/index.html');
  return page;
}

// Sparks drawn in the next frame on the canvas of `id`'s wrapper.
const sparksNextFrame = (page, id) => page.evaluate((id) => {
  window.drawn.clear();
  window.step();
  return window.drawn.get($(id).parentElement.firstElementChild) ?? 0;
}, id);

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
