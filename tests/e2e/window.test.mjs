// The real window under Xvfb: start-up, content serving, navigation, the opener, permissions.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';

let win;

before(async () => {
  win = await startPodcastWindow();
});

after(() => win?.close());

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('the desktop script dresses the page and the screenshot is kept for a person to look at', async () => {
  const chip = await win.waitFor('return document.querySelector(".chip.b")?.textContent === "Windows · 1.0.0"', 'the chip');
  assert.ok(chip);
  const file = path.join(BUILD, 'e2e-main-window.png');
  assert.equal(await win.snapshot(file), true);
});

test('opens maximized, titled with the product name, restoring to 1440×900 with a 960×600 minimum', async () => {
  let state = await win.state();
  assert.equal(state.title, 'Zorvek Podcast');
  assert.equal(state.maximized, true);
  assert.equal(state.uri, `${win.origin}/zorvek-podcast/index.html`);

  await win.restore();
  // The state changes before the web view gets its new size: wait for both.
  const restored = (s) => !s.maximized && s.view[0] === 1440 && s.view[1] === 900;
  for (let i = 0; i < 50 && !restored(state = await win.state()); i++) await sleep(100);
  assert.equal(state.maximized, false);
  assert.deepEqual(state.view, [1440, 900]);

  await win.resize(400, 300);
  await sleep(500);
  state = await win.state();
  assert.deepEqual(state.view, [960, 600]);
});

test('the page title never becomes the window title', async () => {
  await win.eval('document.title = "Etwas anderes"; return true');
  await sleep(200);
  assert.equal((await win.state()).title, 'Zorvek Podcast');
});

test('Ctrl with plus or minus, and F12, leave the page as it is', async () => {
  for (const key of ['plus', 'minus', 'equal']) await win.key(key, true);
  await win.key('F12');
  await sleep(300);
  const state = await win.state();
  assert.equal(state.zoom, 1);
  assert.equal(await win.eval('return window.devicePixelRatio'), 1);
});

function get(port, pathname, host) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: pathname, headers: { host } }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
}

test('serves every file of the content with its type, and only to the content host', async () => {
  const origin = new URL(win.origin);
  const expected = {
    '/index.html': 'text/html',
    '/zorvek-podcast/index.html': 'text/html',
    '/zorvek-podcast/manifest.webmanifest': 'text/html',
    '/assets/kw-zoomhud.js': 'text/javascript',
    '/assets/logo-word-white.png': 'image/png',
    '/assets/logo-mark-white.png': 'image/png',
    '/assets/appicons/zorvek-podcast-180.png': 'image/png',
    '/assets/appicons/zorvek-podcast-512.png': 'image/png',
    '/assets/logo-word-dark.png': 'image/png',
    '/assets/logo-mark-dark.png': 'image/png',
    '/assets/icons/podcast.png': 'image/png',
    '/assets/benzin-400.woff': 'application/font-woff',
    '/assets/benzin-800.woff': 'application/font-woff',
  };
  for (const [pathname, type] of Object.entries(expected)) {
    const res = await get(origin.port, pathname, origin.host);
    assert.equal(res.status, 200, pathname);
    assert.equal(res.headers['content-type'], type, pathname);
    assert.equal(res.headers['access-control-allow-origin'], win.origin, pathname);
  }
  for (const host of ['127.0.0.1:' + origin.port, 'evil.localhost:' + origin.port, `${origin.hostname}:1`]) {
    assert.equal((await get(origin.port, '/index.html', host)).status, 403, host);
  }
});

test('external links, window.open and external navigations reach the opener once and the page stays', async () => {
  const cases = [
    ['link', `const a = document.createElement('a'); a.href = 'https://example.com/link';
              a.textContent = 'x'; document.body.append(a); a.click();`, 'https://example.com/link'],
    ['window.open', `window.open('https://example.org/open');`, 'https://example.org/open'],
    ['location', `location.href = 'https://example.net/nav';`, 'https://example.net/nav'],
  ];
  for (const [name, script, url] of cases) {
    const before = win.opened.length;
    await win.eval(`${script} return true`);
    for (let i = 0; i < 50 && win.opened.length === before; i++) await sleep(50);
    await sleep(300);
    assert.deepEqual(win.opened.slice(before), [url], name);
    assert.equal(await win.eval('return location.pathname'), '/zorvek-podcast/index.html', name);
  }
});

test('a local link navigates inside the window', async () => {
  await win.eval(`const a = document.createElement('a'); a.href = '/index.html#apps'; document.body.append(a);
                  a.click(); return true`);
  await win.waitFor('return location.pathname === "/zorvek-podcast/index.html" && !location.hash && document.readyState === "complete"',
    'the podcast page again');
});

test('page commands pass the grant: the opener scope, the ACL, and the per-run key', async () => {
  const call = (cmd, args) => win.eval(`try { return { ok: await window.__zorvekIpc.invoke(${JSON.stringify(cmd)},
                                           ${JSON.stringify(args)}) }; } catch (e) { return { err: String(e) }; }`);
  const before = win.opened.length;
  assert.deepEqual(await call('plugin:opener|open_url', { url: 'https://kelmora.example/x' }), { ok: null });
  assert.deepEqual(win.opened.slice(before), ['https://kelmora.example/x']);
  assert.deepEqual(await call('plugin:opener|open_url', { url: 'file:///etc/passwd' }),
    { err: 'Not allowed to open url file:///etc/passwd' });
  assert.deepEqual(await call('plugin:window|set_title', { title: 'x' }),
    { err: 'Command plugin:window|set_title not allowed by ACL' });
  assert.deepEqual(await call('plugin:app|name', {}), { ok: 'Zorvek Podcast' });
  // Granted, but not a command of this shell.
  assert.deepEqual(await call('plugin:menu|new', {}), { err: 'Command plugin:menu|new not found' });
  // Granted, but the shell has no such commands: the developer tools stay off.
  for (const cmd of ['plugin:window|internal_toggle_maximize', 'plugin:webview|internal_toggle_devtools']) {
    assert.deepEqual(await call(cmd, {}), { err: `Command ${cmd} not found` });
  }
  const keyless = await win.eval(`try {
      await window.webkit.messageHandlers.zorvekIpc.postMessage(JSON.stringify({ cmd: 'plugin:app|name', args: {} }));
      return 'answered';
    } catch (e) { return 'refused'; }`);
  assert.equal(keyless, 'refused');
});
