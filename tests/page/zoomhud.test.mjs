// The zoom indicator: level snapping, its show-and-hide timing, and where it stays away.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

const PAGE = '/zorvek-podcast/index.html';

let h;
before(async () => {
  h = await setup();
});
after(() => h.close());

// Makes outerWidth/innerWidth read `ratio` percent and reports a resize.
const setRatio = (page, ratio) =>
  page.evaluate((ratio) => {
    window.innerWidth = 1000;
    window.outerWidth = ratio * 10;
    dispatchEvent(new Event('resize'));
  }, ratio);

const shown = (page) =>
  page.evaluate(() => {
    const hud = document.querySelector('.kw-zoomhud');
    return [hud.querySelector('span').textContent, hud.querySelector('small').textContent, hud.classList.contains('on')];
  });

const indicatorCount = (page) =>
  page.evaluate(() => [
    document.querySelectorAll('.kw-zoomhud').length,
    [...document.querySelectorAll('style')].filter((s) => s.textContent.includes('.kw-zoomhud')).length,
  ]);

test('the ratio of outer to inner width snaps to the nearest level', async () => {
  const page = await h.page();
  const cases = [
    [100, 100, 'Standard'],
    [105, 100, 'Standard'], // tie with 110
    [95, 100, 'Standard'], // tie with 90
    [29, 25, 'kleiner'], // tie with 33
    [112.5, 110, 'größer'], // tie with 115
    [65, 63, 'kleiner'], // tie with 67
    [66, 67, 'kleiner'],
    [137, 125, 'größer'],
    [138, 150, 'größer'],
    [10, 25, 'kleiner'],
    [800, 500, 'größer'],
  ];
  for (const [ratio, level, word] of cases) {
    await setRatio(page, level === 500 ? 25 : 1000); // a different level first, so the case shows
    await setRatio(page, ratio);
    assert.deepEqual(await shown(page), [`${level} %`, word, true], `ratio ${ratio}`);
  }
});

test('the pill shows after a change of level for 1.8 s after the last change', async () => {
  const page = await h.page(null);
  await page.clock.install();
  await page.goto(h.server.url + PAGE);
  await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000); // only runFor moves time now
  await setRatio(page, 100);
  assert.deepEqual(await shown(page), ['', '', false], 'an unchanged level shows nothing');
  await setRatio(page, 110);
  assert.deepEqual(await shown(page), ['110 %', 'größer', true]);
  await page.clock.runFor(1000);
  await setRatio(page, 111); // same level: no restart
  await page.clock.runFor(799);
  assert.equal((await shown(page))[2], true);
  await page.clock.runFor(1);
  assert.equal((await shown(page))[2], false);

  await setRatio(page, 100);
  await page.clock.runFor(1000);
  await setRatio(page, 90); // a new level restarts the 1.8 s
  await page.clock.runFor(1799);
  assert.deepEqual(await shown(page), ['90 %', 'kleiner', true]);
  await page.clock.runFor(1);
  assert.equal((await shown(page))[2], false);
});

test('the pill takes no clicks and is not printed', async () => {
  const page = await h.page();
  const style = (prop) => page.$eval('.kw-zoomhud', (el, prop) => getComputedStyle(el)[prop], prop);
  assert.equal(await style('pointerEvents'), 'none');
  assert.deepEqual(
    await page.$eval('.kw-zoomhud', (el) => [el.id, el.getAttribute('aria-live'), [...el.children].map((c) => c.tagName)]),
    ['kw-zoomhud', 'polite', ['I', 'SPAN', 'SMALL']],
  );
  await page.emulateMedia({ media: 'print' });
  assert.equal(await style('display'), 'none');
});

test('nothing at all in a window of 900 px or less, or without a fine pointer', async () => {
  const cases = [
    ['900 px wide', { viewport: { width: 900, height: 700 } }, [0, 0]],
    ['901 px wide', { viewport: { width: 901, height: 700 } }, [1, 1]],
    ['touch pointer', { hasTouch: true }, [0, 0]],
  ];
  for (const [label, options, want] of cases) {
    const page = await h.page(PAGE, options);
    await setRatio(page, 200);
    assert.deepEqual(await indicatorCount(page), want, label);
    await page.context().close();
  }
});

test('a second copy of the script adds no second indicator', async () => {
  const page = await h.page();
  await page.addScriptTag({ url: '/assets/kw-zoomhud.js' });
  assert.deepEqual(await indicatorCount(page), [1, 1]);
  await setRatio(page, 150);
  assert.deepEqual(await shown(page), ['150 %', 'größer', true]);
});

test('a page that zooms its root does not zoom the indicator', async () => {
  const page = await h.page(null);
  await page.addInitScript(() => {
    document.addEventListener('readystatechange', () => (document.documentElement.style.zoom = '2'), { once: true });
  });
  await page.goto(h.server.url + PAGE);
  assert.equal(await page.$eval('.kw-zoomhud', (el) => el.style.zoom), '0.5');
});
