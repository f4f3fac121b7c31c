// The desktop script's request diversion in Chromium: which requests become kv_fetch calls,
// the KvFetchRequest built for them, and the response rebuilt from the KvFetchResponse.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { addDesktop, bridgeCalls, ownCalls, postedCalls, htmlRoutes, KV } from './desktop-harness.mjs';

let env;
before(async () => {
  env = await setup({
    extra: {
      ...htmlRoutes({ '/fx/blank.html': '<!doctype html><meta charset="utf-8"><title>blank</title>' }),
      '/api/x': (req, res) => res.writeHead(200, { 'content-type': 'text/plain' }).end('server api'),
      '/plain': (req, res) => res.writeHead(200, { 'content-type': 'text/plain' }).end('server plain'),
    },
  });
});
after(() => env?.close());

async function openPage(options = { own: true }) {
  const page = await env.page(null);
  await addDesktop(page, options);
  await page.goto(`${env.server.url}/fx/blank.html`);
  return page;
}

// Runs `code` (an async function body with `fetch` as the page's fetch) and returns the
// kv_fetch calls and the own-fetch calls it caused.
async function callsOf(page, code) {
  const n = (await bridgeCalls(page)).length;
  const m = (await ownCalls(page)).fetch.length;
  await page.evaluate(`(async () => { ${code} })()`);
  return { kv: (await bridgeCalls(page)).slice(n), own: (await ownCalls(page)).fetch.slice(m) };
}

test('same-origin paths under /api/ and /.netlify/ are diverted with KV, path and query', async () => {
  const page = await openPage();
  const origin = env.server.url;
  const diverted = [
    ['/api/items?x=1&y=%20#frag', '/api/items?x=1&y=%20'],
    ['/api/?', '/api/'],
    ['/.netlify/functions/f', '/.netlify/functions/f'],
    [`${origin}/api/abs`, '/api/abs'],
    ['/a/../api/dots', '/api/dots'],
    ['../api/rel', '/api/rel'],
  ];
  for (const [input, path] of diverted) {
    const { kv, own } = await callsOf(page, `await fetch(${JSON.stringify(input)});`);
    assert.deepEqual(kv.map((c) => [c.cmd, c.args.url]), [['kv_fetch', KV + path]], input);
    assert.deepEqual(own, [], input);
  }
  const kept = ['/api', '/API/x', '/apis/x', '/fx/api/x', 'api/x', `${KV}/api/x`, `http://localhost:${env.server.port}/api/x`, '/plain'];
  for (const input of kept) {
    const { kv, own } = await callsOf(page, `await fetch(${JSON.stringify(input)}, { method: 'POST' });`);
    assert.deepEqual(kv, [], input);
    assert.deepEqual(own, [{ self: true, args: [input, '[object Object]'] }], input);
  }
  // A URL object and a Request give their address.
  const { kv } = await callsOf(page, `
    await fetch(new URL('/api/u?1', location.href));
    await fetch(new Request('/api/r?2'));`);
  assert.deepEqual(kv.map((c) => c.args.url), [`${KV}/api/u?1`, `${KV}/api/r?2`]);
});

test('the method is upper-cased, falls back to the Request and to GET; a non-text method is not diverted', async () => {
  const page = await openPage();
  const cases = [
    [`fetch('/api/m', { method: 'post' })`, 'POST'],
    [`fetch('/api/m')`, 'GET'],
    [`fetch('/api/m', { method: '' })`, 'GET'],
    [`fetch('/api/m', {})`, 'GET'],
    [`fetch(new Request('/api/m', { method: 'PUT' }))`, 'PUT'],
    [`fetch(new Request('/api/m', { method: 'PUT' }), { method: 'delete' })`, 'DELETE'],
    [`fetch(new Request('/api/m', { method: 'PATCH' }), { headers: { a: 'b' } })`, 'PATCH'],
  ];
  for (const [code, method] of cases) {
    const { kv, own } = await callsOf(page, `await ${code};`);
    assert.deepEqual(kv.map((c) => c.args.method), [method], code);
    assert.deepEqual(own, [], code);
  }
  const { kv, own } = await callsOf(page, `await fetch('/api/m', { method: 5 });`);
  assert.deepEqual(kv, []);
  assert.equal(own.length, 1);
});

test('only a text body is sent; headers arrive lower-cased, or empty when they are invalid', async () => {
  const page = await openPage();
  const cases = [
    [`{ method: 'POST', body: 'a=1&b=ü' }`, 'a=1&b=ü', {}],
    [`{ method: 'POST', body: new FormData() }`, null, {}],
    [`{ method: 'POST', body: new Blob(['x']) }`, null, {}],
    [`{ method: 'POST', body: new URLSearchParams('a=1') }`, null, {}],
    [`{ method: 'POST', body: new Uint8Array([1, 2]).buffer }`, null, {}],
    [`{ headers: { 'X-One': 'a', 'Content-Type': 'text/plain' } }`, null, { 'content-type': 'text/plain', 'x-one': 'a' }],
    [`{ headers: [['X-Rep', '1'], ['x-rep', '2']] }`, null, { 'x-rep': '1, 2' }],
    [`{ headers: new Headers({ Accept: 'application/json' }) }`, null, { accept: 'application/json' }],
    [`{ headers: { 'bad name': 'x', ok: 'y' } }`, null, {}],
    [`{ headers: { ok: 'a\\nb' } }`, null, {}],
    [`{ headers: 42 }`, null, {}],
  ];
  for (const [options, body, headers] of cases) {
    const { kv, own } = await callsOf(page, `await fetch('/api/b', ${options});`);
    assert.equal(kv.length, 1, options);
    assert.equal(kv[0].args.body, body, options);
    assert.deepEqual(kv[0].args.headers, headers, options);
    assert.deepEqual(own, [], options);
  }
  // A Request's own headers and body never travel.
  const { kv } = await callsOf(page, `
    await fetch(new Request('/api/r', { method: 'POST', headers: { 'X-R': '1' }, body: 'from request' }));`);
  assert.deepEqual(kv[0].args, { url: `${KV}/api/r`, method: 'POST', body: null, headers: {} });
});

// Pushes one reply for the next kv_fetch and fetches a diverted path; gives what the page got.
async function answerWith(page, reply) {
  return page.evaluate(async (reply) => {
    window.__bridge.replies.push(reply);
    try {
      const r = await fetch('/api/answer');
      const bytes = r.body ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
      return {
        status: r.status, statusText: r.statusText, url: r.url,
        headers: Array.from(r.headers), bytes,
      };
    } catch (e) {
      return { rejected: typeof e === 'string' ? e : `${e.name}` };
    }
  }, reply);
}

const base64 = (bytes) => Buffer.from(bytes).toString('base64');

test('the answer is rebuilt into a response: status, lower-case headers, every byte value', async () => {
  const page = await openPage();
  const all = Array.from({ length: 256 }, (_, i) => i);
  const got = await answerWith(page, {
    ok: { status: 201, headers: { 'content-type': 'application/octet-stream', 'x-k': 'v' }, body: base64(all) },
  });
  assert.deepEqual(got, {
    status: 201, statusText: '', url: '',
    headers: [['content-type', 'application/octet-stream'], ['x-k', 'v']], bytes: all,
  });

  const empty = await answerWith(page, { ok: { status: 200, headers: {}, body: '' } });
  assert.deepEqual([empty.status, empty.bytes], [200, []]);

  // Error statuses are answers too.
  const missing = await answerWith(page, { ok: { status: 404, headers: {}, body: base64(Buffer.from('nope')) } });
  assert.deepEqual([missing.status, Buffer.from(missing.bytes).toString()], [404, 'nope']);
});

test('answers with 204, 205 and 304 become responses without a body', async () => {
  const page = await openPage();
  for (const status of [204, 205, 304]) {
    const got = await answerWith(page, { ok: { status, headers: { etag: '"1"' }, body: '' } });
    assert.deepEqual(got, { status, statusText: '', url: '', headers: [['etag', '"1"']], bytes: null }, String(status));
  }
});

test('a rejected command rejects with its text; a broken answer rejects with the failure', async () => {
  const page = await openPage();
  assert.deepEqual(await answerWith(page, { err: 'nicht erlaubt' }), { rejected: 'nicht erlaubt' });
  assert.deepEqual(await answerWith(page, { ok: { status: 200, headers: {}, body: '%%%' } }), {
    rejected: 'InvalidCharacterError',
  });
  assert.deepEqual(await answerWith(page, { ok: { status: 200, headers: { 'bad name': 'x' }, body: '' } }), {
    rejected: 'TypeError',
  });
});

test('without the bridge every request goes to the page\'s own fetch and reaches the server', async () => {
  const page = await openPage({ bridge: false });
  const texts = await page.evaluate(async () => [
    await (await fetch('/api/x')).text(),
    await (await fetch('/plain')).text(),
    await (await window.fetch.call(window, new Request('/api/x'))).text(),
  ]);
  assert.deepEqual(texts, ['server api', 'server plain', 'server api']);
});

test('a request body with a lone surrogate goes to the shell as U+FFFD, as the web platform\'s fetch sends it', async () => {
  const page = await openPage({ bridge: 'shell', own: true });
  await page.evaluate(() => fetch('/api/x', { method: 'POST', body: 'x\uD800' }));
  const posted = await postedCalls(page);
  assert.deepEqual(posted.map((c) => [c.cmd, c.args.body]), [['kv_fetch', 'x\uFFFD']]);
  assert.equal(await page.evaluate(() => new Request('/', { method: 'POST', body: 'x\uD800' }).text()), 'x\uFFFD');
});
