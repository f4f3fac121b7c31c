// The window dressing on small fixture pages: which chips, frames and word marks it takes,
// and which it leaves alone.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { addDesktop, htmlRoutes } from './desktop-harness.mjs';

const HEAD = '<!doctype html><meta charset="utf-8"><title>fixture</title>';
const DOT = 'display:block;width:12px;height:12px;border-radius:50%';
const RED = `style="${DOT};background:#ff5f57"`;
const GREY = `style="${DOT};background:#888"`;
const svg = (w, h) =>
  `data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='${w}' height='${h}'%3E%3Crect width='${w}' height='${h}' fill='white'/%3E%3C/svg%3E`;

const CHIPS = `${HEAD}
<span id="web" class="chip b">Webversion · 1.0</span>
<span id="other" class="chip b">Beta · 2</span>
<span id="plain" class="chip">Webversion · 1.0</span>`;

// A framed window wider than 500 px with a dot group; a group whose red bar, wider than a dot,
// only shrinks to width 0 once its group is hidden; a narrow framed card holding a group of
// five; a red block wider than a dot; a frame drawn at 200 ms and one drawn at 1000 ms.
const FRAMES = `${HEAD}
<style>body{padding:20px;margin:8px}</style>
<div id="frame" style="width:700px;border-radius:10px;margin:20px auto">
  <div id="dots"><i ${RED}></i><i ${GREY}></i><i ${GREY}></i></div>
  <div id="bars"><i ${RED}></i><div id="nested"><i style="display:block;width:30px;height:6px;background:#ff5f57"></i></div></div>
  <div id="card" style="width:400px;border-radius:8px;box-shadow:0 0 4px #000">
    <div id="five"><i ${RED}></i><i ${GREY}></i><i ${GREY}></i><i ${GREY}></i><i ${GREY}></i></div>
  </div>
  <div id="wideGroup"><div style="width:20px;height:10px;background:#ff5f57"></div></div>
</div>
<script>
  const late = (id, ms) => setTimeout(() => {
    const frame = document.createElement('div');
    frame.id = id;
    frame.setAttribute('style', 'width:600px;box-shadow:0 0 8px #000');
    frame.innerHTML = '<div>' + document.querySelector('#dots').innerHTML + '</div>';
    document.body.append(frame);
  }, ms);
  late('early', 200);
  late('tooLate', 1000);
  // Runs right after the dressing, which was registered first: the state after the first pass.
  document.addEventListener('DOMContentLoaded', () => {
    window.nestedAfterFirstPass = document.getElementById('nested').getAttribute('style');
  });
</script>`;

// Word-mark candidates in document order; only the last one qualifies.
const LOGOS = `${HEAD}
<style>img{position:absolute;top:10px}</style>
<footer><img id="inFooter" src="/assets/logo-word-white.png" style="height:14px;left:0"></footer>
<div class="f"><img id="inF" src="/assets/logo-word-white.png" style="height:14px;left:100px"></div>
<img id="flat" src="/assets/logo-word-white.png" style="height:0;left:200px">
<img id="low" src="/assets/logo-word-white.png" style="height:14px;top:140px;left:300px">
<img id="square" src="${svg(60, 20)}" style="left:400px">
<img id="notWord" src="/assets/logo-mark-white.png" style="height:14px;left:500px">
<img id="dataWord" class="mine" src="${svg(80, 20)}" style="left:600px">`;

// A word mark that the page draws after the timed attempts have passed: a click catches it.
const LATE_LOGO = `${HEAD}
<p id="spot">logo comes later</p>
<script>
  setTimeout(() => document.querySelector('#spot').insertAdjacentHTML('afterbegin',
    '<img id="late" src="../../assets/logo-word-white.png" style="height:20px">'), 2600);
</script>`;

let env;
before(async () => {
  env = await setup({
    extra: htmlRoutes({
      '/fx/chips.html': CHIPS,
      '/fx/frames.html': FRAMES,
      '/fx/logos.html': LOGOS,
      '/fx/sub/late-logo.html': LATE_LOGO,
    }),
  });
});
after(() => env?.close());

async function dressed(path) {
  const page = await env.page(null);
  await addDesktop(page);
  await page.goto(`http://app.zorvek.localhost:${env.server.port}${path}`);
  return page;
}

test('only a .chip.b that says "Webversion" becomes the desktop edition chip', async () => {
  const page = await dressed('/fx/chips.html');
  const texts = await page.evaluate(() => Array.from(document.querySelectorAll('.chip'), (c) => c.textContent));
  assert.deepEqual(texts, ['Windows · 1.0.0', 'Beta · 2', 'Webversion · 1.0']);
});

test('chrome flattens wide frames around a red dot, hides small dot groups, and stops after 600 ms', async () => {
  const page = await dressed('/fx/frames.html');
  await page.waitForTimeout(1300);
  // Per element: the five frame declarations as "value!" when set important, or its raw style.
  const looks = await page.evaluate(() => {
    const FRAME = ['border-radius', 'box-shadow', 'max-width', 'width', 'margin'];
    const look = (el) =>
      el.style.getPropertyPriority('box-shadow')
        ? FRAME.map((n) => el.style.getPropertyValue(n) + (el.style.getPropertyPriority(n) ? '!' : '')).join(' ')
        : el.getAttribute('style');
    return Object.fromEntries(
      ['frame', 'dots', 'card', 'five', 'wideGroup', 'early', 'tooLate'].map((id) => [id, look(document.getElementById(id))]),
    );
  });
  const flat = '0px! none! none! 100%! 0px!';
  assert.deepEqual(looks, {
    frame: flat,
    dots: 'display: none !important;',
    card: 'width:400px;border-radius:8px;box-shadow:0 0 4px #000',
    five: null,
    wideGroup: null,
    early: flat,
    tooLate: 'width:600px;box-shadow:0 0 8px #000',
  });
  const body = await page.evaluate(() => document.body.getAttribute('style'));
  assert.equal(body, 'padding: 0px !important; margin: 0px !important;');
  // A pass picks its dots before hiding any group: the red bar was no dot in the first pass.
  assert.equal(await page.evaluate(() => window.nestedAfterFirstPass), null);
});

test('logoSpin takes the first word mark near the top outside footers, and only once', async () => {
  const page = await dressed('/fx/logos.html');
  await page.waitForFunction(() => document.querySelector('.kwl'));
  const got = await page.evaluate(() => {
    const word = document.querySelector('.kwl .word');
    const mark = document.querySelector('.kwl .mark');
    return {
      word: [word.id, word.className, word.style.height],
      mark: [mark.getAttribute('src'), mark.style.height],
      untouched: Array.from(document.querySelectorAll('img:not(.face)'), (i) => i.id),
    };
  });
  assert.deepEqual(got, {
    word: ['dataWord', 'mine face word', '20px'],
    mark: ['/assets/logo-mark-white.png', '14.4px'],
    untouched: ['inFooter', 'inF', 'flat', 'low', 'square', 'notWord'],
  });
  // Later attempts (timed and after clicks) leave the one flip as it is.
  await page.click('body', { position: { x: 700, y: 400 } });
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.kwl, .face').length), 3);
});

test('a word mark drawn late is turned into the flip 300 ms after the next click', async () => {
  const page = await dressed('/fx/sub/late-logo.html');
  await page.waitForSelector('#late');
  assert.equal(await page.evaluate(() => document.querySelector('.kwl')), null);
  await page.click('#spot', { position: { x: 200, y: 5 } });
  await page.waitForSelector('.kwl #late.face.word');
  assert.equal(await page.getAttribute('.kwl .mark', 'src'), '../../assets/logo-mark-white.png');
  assert.equal(await page.evaluate(() => document.querySelector('.kwl .mark').style.height), '14.4px');
});
