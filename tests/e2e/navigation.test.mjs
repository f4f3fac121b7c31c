// The window keeps to its own content against a hostile page: malformed addresses, sub-frames with
// external sources, and a page at another port of the content host. A foreign server on loopback
// records every request, so "no foreign page loads" means it was never asked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { listenOnLoopback } from './loopback.mjs';
import { startPodcastWindow, BUILD } from './display.mjs';
import { click, screenPoint } from './pointer.mjs';

let win;
let foreign;
let local;
const foreignHits = [];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function html(res, body) {
  res.writeHead(200, { 'content-type': 'text/html' });
  res.end(`<!doctype html><meta charset="utf-8">${body}`);
}

before(async () => {
  foreign = await listenOnLoopback((req, res) => {
    foreignHits.push(req.url);
    if (req.url.startsWith('/framed')) {
      // "?escape" sends the top-level document away at once, "?click" on a click in the frame.
      html(res, `<style>html, body { margin: 0; height: 100%; }</style><p>framed</p><script>
        parent.postMessage('framed', '*');
        const away = () => { top.location = 'http://127.0.0.1:${foreign.port}/escaped'; };
        if (location.search === '?escape') away();
        if (location.search === '?click') document.onclick = away;</script>`);
    } else {
      html(res, '<title>foreign</title><p>foreign page</p>');
    }
  });
  // A page on the content host name at another port: local to the navigation policy, but not the
  // application's own origin.
  local = await listenOnLoopback((req, res) => {
    if (req.url === '/redirect') {
      res.writeHead(302, { location: `http://127.0.0.1:${foreign.port}/redirected` });
      res.end();
      return;
    }
    const frame = new URL(req.url, 'http://x').searchParams.get('frame');
    html(res, `<title>local test page</title><script>window.framed = 0;
      addEventListener('message', (e) => { if (e.data === 'framed') window.framed++; });</script>
      ${frame ? `<iframe src="${frame}"></iframe>` : ''}`);
  });
  win = await startPodcastWindow();
});

after(async () => {
  await win?.close();
  await foreign?.close();
  await local?.close();
});

// Marks the current document, runs `script` in it, and waits until the opener was given something
// or a while has passed. Answers what the opener got and whether the marked document is still shown.
// `act`, when given, acts from outside once the document is marked.
async function attempt(script, act) {
  const opened = win.opened.length;
  const mark = `m${Math.random().toString(36).slice(2)}`;
  await win.eval(`window.__mark = '${mark}'; setTimeout(() => { ${script} }, 0); return true`);
  await act?.();
  for (let i = 0; i < 20 && win.opened.length === opened; i++) await sleep(50);
  await sleep(500);
  const stayed = await win.waitFor(`return document.readyState === 'complete' && { mark: window.__mark ?? null }`,
    'a document after the attempt');
  return { opened: win.opened.slice(opened), stayed: stayed.mark === mark };
}

test('malformed and look-alike addresses load no foreign page, reach the opener at most once and end nothing', async () => {
  const f = `http://127.0.0.1:${foreign.port}`;
  const contentHost = new URL(win.origin).hostname;
  const cases = [
    // [address set by the page, what the opener gets]
    [`${f}/page?q=%`, `${f}/page?q=%`],
    [`${f}/page#%zz`, `${f}/page#%zz`],
    [`${f}/pa%ge`, `${f}/pa%ge`],
    [`${f}/%E4%?x=%G1`, `${f}/%E4%?x=%G1`],
    [`${f}/a b/[x]?y=[1]|^`, `${f}/a%20b/[x]?y=[1]|^`],
    [`http://[::1]:${foreign.port}/v6?%`, `http://[::1]:${foreign.port}/v6?%`],
    // local host names where no host is, or in a look-alike host
    [`http://${contentHost}@127.0.0.1:${foreign.port}/u`, `http://${contentHost}@127.0.0.1:${foreign.port}/u`],
    [`${f}\\@${contentHost}/b`, `${f}/@${contentHost}/b`],
    [`http://localhost.:${foreign.port}/dot`, `http://localhost.:${foreign.port}/dot`],
    [`http://${contentHost}.127.0.0.1.example:${foreign.port}/`, `http://${contentHost}.127.0.0.1.example:${foreign.port}/`],
    // a normalised path starting with "//" without a host, which GLib cannot write back
    ['foo:/.//x', null],
    ['foo:/..//x/..//y', null],
    // unreadable for the web view itself
    [`http://[::1:${foreign.port}/`, null],
  ];
  for (const [address, expected] of cases) {
    const { opened, stayed } = await attempt(`location.href = ${JSON.stringify(address)};`);
    assert.ok(stayed, `${address}: the podcast page stays`);
    assert.deepEqual(opened, expected ? [expected] : [], address);
  }
  assert.equal(await win.eval('return location.pathname'), '/zorvek-podcast/index.html');
  assert.deepEqual(foreignHits, []);
  // No error page either: the picture is kept for a person to look at.
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-navigation-refused.png')), true);
});

test('a page at another port of the content host gets no bridge and no key', async () => {
  const contentHost = new URL(win.origin).hostname;
  await win.eval(`location.href = 'http://${contentHost}:${local.port}/'; return true`);
  await win.waitFor('return document.title === "local test page" && document.readyState === "complete"', 'the test page');
  assert.deepEqual(win.opened.filter((u) => u.includes(String(local.port))), []);
  assert.equal(await win.eval('return typeof window.__zorvekIpc'), 'undefined');
  // The channel exists in every document, but answers nothing without the run's key.
  assert.equal(await win.eval(`try {
      await window.webkit.messageHandlers.zorvekIpc.postMessage(JSON.stringify({ cmd: 'plugin:app|name', args: {} }));
      return 'answered';
    } catch (e) { return 'refused'; }`), 'refused');
  // Back on the application's origin the bridge is there again.
  await win.eval(`location.href = '${win.origin}/zorvek-podcast/index.html'; return true`);
  await win.waitFor('return typeof window.__zorvekIpc === "object" && document.readyState === "complete"', 'the bridge');
  // The page's origin is read as the web view reads it, also from an address with a stray "%".
  assert.equal(await win.eval(`history.replaceState(null, '', '?q=%');
    try { return await window.__zorvekIpc.invoke('plugin:app|name', {}); } catch (e) { return String(e); }`),
  'Zorvek Podcast');
});

test('a server redirect of the top-level document to an external address is stopped', async () => {
  const contentHost = new URL(win.origin).hostname;
  foreignHits.length = 0;
  const { opened, stayed } = await attempt(`location.href = 'http://${contentHost}:${local.port}/redirect';`);
  assert.ok(stayed, 'the podcast page stays');
  // The stopped load is known by the address it started from, which is local: nothing opens.
  assert.deepEqual(opened, []);
  assert.deepEqual(foreignHits, []);
});

test('a sub-frame with an external source loads in its frame and never reaches the opener', async () => {
  const contentHost = new URL(win.origin).hostname;
  const framed = `http://127.0.0.1:${foreign.port}/framed`;
  const page = (frame) => `http://${contentHost}:${local.port}/?frame=${encodeURIComponent(frame)}`;
  const opened = win.opened.length;
  foreignHits.length = 0;
  await win.eval(`location.href = ${JSON.stringify(page(framed))}; return true`);
  await win.waitFor('return document.title === "local test page" && window.framed === 1', 'the framed page');
  assert.deepEqual(foreignHits, ['/framed']);
  assert.deepEqual(win.opened.slice(opened), []);

  // The framed foreign page sends the top-level document away: a top-level navigation. The web
  // view itself may refuse it without a user's gesture; if not, it is stopped before the foreign
  // server is asked and goes to the opener once.
  const escaped = `http://127.0.0.1:${foreign.port}/escaped`;
  let outcome = await attempt(`document.querySelector('iframe').src = ${JSON.stringify(framed + '?escape')};`);
  assert.ok(outcome.stayed, 'the test page stays');
  assert.ok(outcome.opened.length === 0 || (outcome.opened.length === 1 && outcome.opened[0] === escaped), outcome.opened);
  assert.deepEqual(foreignHits, ['/framed', '/framed?escape']);

  // With a real click in the frame the web view lets the frame navigate the top-level document.
  await win.eval(`window.framed = 0; document.querySelector('iframe').src = ${JSON.stringify(framed + '?click')}; return true`);
  await win.waitFor('return window.framed === 1', 'the clickable frame');
  const point = await screenPoint(win, 'iframe');
  outcome = await attempt('', () => click(win.display, point));
  assert.ok(outcome.stayed, 'the test page stays after the click');
  assert.deepEqual(outcome.opened, [escaped]);
  assert.deepEqual(foreignHits, ['/framed', '/framed?escape', '/framed?click']);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-navigation-frame.png')), true);
});
