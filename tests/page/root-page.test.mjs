// The root page's redirect to the podcast page, the web manifest, and the images and fonts they
// and the page refer to.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs/promises';
import path from 'node:path';
import { setup, DIST } from './harness.mjs';

const PODCAST = '/zorvek-podcast/index.html';

let h;
before(async () => {
  // A neutral page to start from, so that the history shows what the root page left behind.
  const start = (req, res) =>
    res.writeHead(200, { 'content-type': 'text/html' }).end('<!doctype html><title>Start</title><a href="/index.html#apps">apps</a><a href="/index.html">root</a>');
  h = await setup({ extra: { '/start': start } });
});
after(() => h.close());

const pathOf = (page) => new URL(page.url()).pathname + new URL(page.url()).hash;

test('the root page leads on to the podcast page and leaves no history entry', async () => {
  for (const link of ['/index.html#apps', '/index.html']) {
    const page = await h.page('/start');
    const entries = await page.evaluate(() => history.length);
    await Promise.all([page.waitForURL('**' + PODCAST), page.click(`a[href="${link}"]`)]);
    assert.equal(pathOf(page), PODCAST, link);
    assert.equal(await page.evaluate(() => history.length), entries + 1, link);
    await page.goBack();
    assert.equal(pathOf(page), '/start', link);
    await page.context().close();
  }
});

test('the back link of the podcast page returns to the podcast page through the root page', async () => {
  const page = await h.page(PODCAST);
  const entries = await page.evaluate(() => ((window.before = true), history.length));
  await Promise.all([page.waitForURL('**' + PODCAST), page.click('.back a')]);
  await page.waitForFunction(() => !window.before && document.readyState === 'complete');
  assert.equal(pathOf(page), PODCAST);
  assert.equal(await page.evaluate(() => history.length), entries + 1);
});

test('a missing path inside a folder, answered with the root page, still ends on the podcast page', async () => {
  const rootPage = await fs.readFile(path.join(DIST, 'index.html'));
  const page = await h.page(null);
  // The program's content server answers every path it cannot find with the root page.
  await page.route(/\/x\/.*$/, (route) => route.fulfill({ status: 200, contentType: 'text/html', body: rootPage }));
  await page.goto(h.server.url + '/x/y');
  await page.waitForURL('**' + PODCAST);
  assert.equal(pathOf(page), PODCAST);
});

test('the root page is a dark, titled page without content before the redirect', async () => {
  const page = await h.page('/index.html', { javaScriptEnabled: false });
  assert.deepEqual(
    await page.evaluate(() => [
      document.title,
      getComputedStyle(document.body).backgroundColor,
      getComputedStyle(document.documentElement).backgroundColor,
      getComputedStyle(document.body).margin,
      document.body.children.length,
      document.body.textContent.trim(),
    ]),
    ['Zorvek Podcast', 'rgb(24, 24, 24)', 'rgb(24, 24, 24)', '0px', 0, ''],
  );
});

test('the manifest describes the podcast page with icons that exist at their sizes', async () => {
  const base = `${h.server.url}/zorvek-podcast/manifest.webmanifest`;
  const manifest = JSON.parse(await (await fetch(base)).text());
  assert.deepEqual(Object.keys(manifest), [
    'name', 'short_name', 'id', 'start_url', 'scope', 'display', 'background_color', 'theme_color', 'lang', 'description', 'icons',
  ]);
  assert.equal(new URL(manifest.start_url, base).pathname, '/zorvek-podcast/');
  assert.equal(new URL(manifest.scope, base).pathname, '/zorvek-podcast/');
  assert.equal(manifest.description, 'Zorvek Podcast – Kelmora Works');
  const page = await h.page(PODCAST);
  for (const icon of manifest.icons) {
    const url = new URL(icon.src, base).href;
    const size = await page.evaluate(async (url) => {
      const img = new Image();
      img.src = url;
      await img.decode();
      return `${img.naturalWidth}x${img.naturalHeight}`;
    }, url);
    assert.equal(size, icon.sizes, icon.src);
  }
});

test('the page shows its word marks and the font files load as web fonts', async () => {
  const page = await h.page(PODCAST);
  const marks = await page.$$eval('.tb img, .f img', (imgs) =>
    Promise.all(imgs.map(async (i) => (await i.decode(), [i.naturalWidth, i.naturalHeight, i.getBoundingClientRect().height]))),
  );
  assert.deepEqual(marks, [[400, 81, 14], [400, 81, 11]]);
  const fonts = await page.evaluate(() =>
    Promise.all(['400', '800'].map((w) => new FontFace('Benzin' + w, `url(/assets/benzin-${w}.woff)`).load().then((f) => f.status))),
  );
  assert.deepEqual(fonts, ['loaded', 'loaded']);
});
