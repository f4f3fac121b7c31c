// The desktop script's frame in Chromium: once-guard, external-address test, window.open
// and link routing to the opener, and the start of the window dressing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { addDesktop, bridgeCalls, ownCalls, desktopScript, htmlRoutes, OPEN_URL } from './desktop-harness.mjs';

const LINKS = `<!doctype html><meta charset="utf-8"><title>links</title>
<p><a id="ext" href="HTTPS://Example.ORG:443/a b?q=1#top">external</a>
<a id="viaImg" href="http://example.org/pic"><img id="pic" alt="" width="20" height="20"
  src="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E"></a>
<a id="viaText" href="//example.net/t"><span id="inner">inner text</span></a>
<a id="loopback" href="http://127.0.0.1:9/x">loopback</a>
<a id="local" href="/local">local</a>
<a id="localhost" href="http://LocalHost:8080/x">localhost</a>
<a id="mail" href="mailto:someone@example.org">mail</a>
<a id="tel" href="tel:+4930123">tel</a>
<a id="dl" href="https://example.org/file.zip" download>download</a>
<a id="nohref">no href</a>
<span id="plain">plain</span></p>
<script>
  // The page's own handlers: each link notes its clicks and whether the default action was
  // already prevented; the window records the same, then stops any navigation itself.
  window.__seen = [];
  window.__prevented = [];
  for (const a of document.querySelectorAll('a')) {
    a.addEventListener('click', (e) => __seen.push([a.id, e.defaultPrevented]));
  }
  addEventListener('click', (e) => { __prevented.push(e.defaultPrevented); e.preventDefault(); });
</script>`;

let env;
let appOrigin;
before(async () => {
  env = await setup({
    extra: htmlRoutes({
      '/fx/links.html': LINKS,
      '/fx/blank.html': '<!doctype html><meta charset="utf-8"><title>blank</title><p>blank</p>',
    }),
  });
  // WebKit and Chromium resolve every *.localhost name to loopback, so this reaches the test server.
  appOrigin = `http://app.zorvek.localhost:${env.server.port}`;
});
after(() => env?.close());

async function openPage(url, options) {
  const page = await env.page(null);
  await addDesktop(page, options);
  await page.goto(url);
  return page;
}

test('a second run of the script adds no second wrapper, listener or dressing', async () => {
  const page = await env.page(null);
  await addDesktop(page, { own: true });
  // The script again, after a probe that keeps what the first run installed.
  await page.addInitScript(() => {
    window.__firstRun = { open: window.open, fetch: window.fetch };
  });
  await page.addInitScript(desktopScript());
  await page.goto(`${appOrigin}/fx/links.html`);
  await page.waitForTimeout(50);
  assert.equal(await page.evaluate(() => window.__zorvekWin), 1);
  assert.ok(await page.evaluate(() => window.open === __firstRun.open && window.fetch === __firstRun.fetch));
  assert.equal(await page.evaluate(() => document.querySelectorAll('head style').length), 1);

  await page.click('#ext');
  assert.equal((await bridgeCalls(page)).length, 1);

  // Run once more after loading: still nothing new.
  await page.evaluate(desktopScript());
  assert.ok(await page.evaluate(() => window.open === __firstRun.open && window.fetch === __firstRun.fetch));
  assert.equal(await page.evaluate(() => document.querySelectorAll('head style').length), 1);
  await page.click('#viaText');
  assert.equal((await bridgeCalls(page)).length, 2);
  await page.context().close();
});

// [address given to window.open, the external address handed to the opener or null]
const EXT_CASES = (origin) => [
  ['/x', null],
  [`${origin}/y?z#w`, null],
  ['', null],
  ['http://localhost/', null],
  ['http://LOCALHOST:8080/a', null],
  ['https://Foo.LocalHost/x', null],
  ['http://a.b.localhost:1/', null],
  ['mailto:someone@example.org', null],
  ['tel:+4930123', null],
  ['blob:https://example.org/1b2c', null],
  ['data:text/plain,hi', null],
  ['about:blank', null],
  ['javascript:void 0', null],
  ['ftp://example.org/f', null],
  ['http://[', null],
  ['http://example.org:99999/', null],
  ['https://example.org', 'https://example.org/'],
  ['HTTP://Example.ORG:80/A b?c#d', 'http://example.org/A%20b?c#d'],
  ['http://127.0.0.1:9/', 'http://127.0.0.1:9/'],
  ['http://[::1]/x', 'http://[::1]/x'],
  ['http://foolocalhost/', 'http://foolocalhost/'],
  ['http://localhost.example/', 'http://localhost.example/'],
  ['//example.net/p', 'http://example.net/p'],
];

test('window.open sends external addresses to the opener and leaves the rest to the web view', async () => {
  const page = await openPage(`${appOrigin}/fx/blank.html`, { own: true });
  for (const [input, expected] of EXT_CASES(appOrigin)) {
    const before = { bridge: (await bridgeCalls(page)).length, own: (await ownCalls(page)).open.length };
    const result = await page.evaluate((u) => window.open(u), input);
    const calls = (await bridgeCalls(page)).slice(before.bridge);
    const own = (await ownCalls(page)).open.slice(before.own);
    if (expected) {
      assert.equal(result, null, input);
      assert.deepEqual(calls, [{ cmd: OPEN_URL, args: { url: expected } }], input);
      assert.deepEqual(own, [], input);
    } else {
      assert.equal(result, 'own window', input);
      assert.deepEqual(calls, [], input);
      assert.deepEqual(own, [{ self: true, args: [input] }], input);
    }
  }
});

test('window.open passes every argument through for local addresses and none at all', async () => {
  const page = await openPage(`${appOrigin}/fx/blank.html`, { own: true });
  assert.equal(await page.evaluate(() => window.open()), 'own window');
  assert.equal(await page.evaluate(() => window.open('/doc', 'name', 'popup')), 'own window');
  assert.equal(await page.evaluate(() => window.open(new URL('https://example.org/u'), '_blank')), null);
  assert.deepEqual((await ownCalls(page)).open, [
    { self: true, args: [] },
    { self: true, args: ['/doc', 'name', 'popup'] },
  ]);
  assert.deepEqual(await bridgeCalls(page), [{ cmd: OPEN_URL, args: { url: 'https://example.org/u' } }]);
});

test('an address on a loopback IP counts as external, even for the document itself', async () => {
  const page = await openPage(`${env.server.url}/fx/blank.html`, { own: true });
  assert.equal(await page.evaluate(() => window.open('/x')), null);
  assert.deepEqual(await bridgeCalls(page), [{ cmd: OPEN_URL, args: { url: `${env.server.url}/x` } }]);
});

test('link clicks: external links go to the opener once, with the default action prevented', async () => {
  const page = await openPage(`${appOrigin}/fx/links.html`);
  const cases = [
    ['#ext', 'https://example.org/a%20b?q=1#top'],
    ['#pic', 'http://example.org/pic'],
    ['#inner', 'http://example.net/t'],
    ['#loopback', 'http://127.0.0.1:9/x'],
    ['#local', null],
    ['#localhost', null],
    ['#mail', null],
    ['#tel', null],
    ['#dl', null],
    ['#nohref', null],
    ['#plain', null],
  ];
  for (const [selector, expected] of cases) {
    const n = (await bridgeCalls(page)).length;
    const p = await page.evaluate(() => __prevented.length);
    await page.click(selector);
    const calls = (await bridgeCalls(page)).slice(n);
    const prevented = await page.evaluate((i) => __prevented.slice(i), p);
    assert.deepEqual(calls, expected ? [{ cmd: OPEN_URL, args: { url: expected } }] : [], selector);
    assert.deepEqual(prevented, [Boolean(expected)], selector);
  }
  // Propagation goes on: the links' own handlers saw every click on them, the routed ones
  // already prevented (the script acts before any listener below the document).
  assert.deepEqual(await page.evaluate(() => __seen), [
    ['ext', true], ['viaImg', true], ['viaText', true], ['loopback', true], ['local', false],
    ['localhost', false], ['mail', false], ['tel', false], ['dl', false], ['nohref', false],
  ]);
  assert.equal(page.url(), `${appOrigin}/fx/links.html`);
});

test('without the bridge nothing opens and nothing throws, and external links stay in the window', async () => {
  const page = await openPage(`${appOrigin}/fx/links.html`, { bridge: false, own: true });
  assert.equal(await page.evaluate(() => window.open('https://example.org/')), null);
  assert.equal(await page.evaluate(() => window.open('/local')), 'own window');
  await page.click('#ext');
  assert.deepEqual(await page.evaluate(() => __prevented), [true]);
  assert.deepEqual(page.errors ?? [], []);
});

test('the dressing starts at DOMContentLoaded, at once when the document is already loaded, and never for canvas apps', async () => {
  const styles = (page) => page.evaluate(() => document.querySelectorAll('head style').length);

  const atLoad = await openPage(`${appOrigin}/fx/blank.html`);
  assert.equal(await styles(atLoad), 1);

  const late = await env.page(null);
  await late.goto(`${appOrigin}/fx/blank.html`);
  assert.equal(await styles(late), 0);
  await late.evaluate(desktopScript());
  assert.equal(await styles(late), 1);

  // A canvas app keeps the routing but gets no dressing.
  const canvas = await openPage(`${appOrigin}/fx/links.html`, {
    before: [() => { window.__zorvekCanvasApp = true; }],
  });
  assert.equal(await styles(canvas), 0);
  await canvas.click('#ext');
  assert.equal((await bridgeCalls(canvas)).length, 1);
});
