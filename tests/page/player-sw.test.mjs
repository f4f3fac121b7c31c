// The page's service worker that serves the player's recordings: byte ranges of the page's own
// Blobs, asked for by address, in a real browser.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

let h, page;
before(async () => {
  h = await setup();
  page = await h.page();
  await page.evaluate(() => playerSourcesServed());
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'the service worker serves the page');
  // A recording of 1 MiB and a byte more, each byte its offset's low eight bits, kept by the page
  // under the key "k".
  await page.evaluate(() => {
    const bytes = new Uint8Array((1 << 20) + 1).map((_, i) => i & 255);
    playerBlobs.set('k', new Blob([bytes], { type: 'audio/wav' }));
  });
});
after(() => h.close());

// The answer to a request for `path` with the Range header `range` (none when null).
const ask = (path, range) => page.evaluate(async ([p, r]) => {
  const response = await fetch(p, r === null ? {} : { headers: { Range: r } });
  const body = new Uint8Array(await response.arrayBuffer());
  const pattern = body.every((b, i) => b === ((i + Number(/^bytes (\d+)/.exec(response.headers.get('content-range'))?.[1] ?? 0)) & 255));
  return {
    status: response.status, length: body.length, pattern,
    headers: Object.fromEntries(['content-length', 'content-range', 'content-type', 'accept-ranges'].map((k) => [k, response.headers.get(k)])),
  };
}, [path, range]);

const SIZE = (1 << 20) + 1;

test('ranges of a recording: whole, from an offset, bounded, at the end, and beyond it', async () => {
  for (const [range, status, length, contentRange] of [
    [null, 200, SIZE, null],
    ['bytes=0-', 206, SIZE, `bytes 0-${SIZE - 1}/${SIZE}`],
    ['bytes=1000-', 206, SIZE - 1000, `bytes 1000-${SIZE - 1}/${SIZE}`],
    ['bytes=262140-262150', 206, 11, `bytes 262140-262150/${SIZE}`],
    [`bytes=${SIZE - 1}-${SIZE + 50}`, 206, 1, `bytes ${SIZE - 1}-${SIZE - 1}/${SIZE}`],
    ['bytes=-100', 206, 100, `bytes ${SIZE - 100}-${SIZE - 1}/${SIZE}`],
    ['bytes=0-9,20-29', 200, SIZE, null],
  ]) {
    const a = await ask('player/k', range);
    assert.deepEqual(
      [a.status, a.length, a.pattern, a.headers['content-range'], a.headers['content-length'], a.headers['content-type'], a.headers['accept-ranges']],
      [status, length, true, contentRange, String(length), 'audio/wav', 'bytes'], `range ${range}`);
  }
  const beyond = await ask('player/k', `bytes=${SIZE}-`);
  assert.deepEqual([beyond.status, beyond.headers['content-range']], [416, `bytes */${SIZE}`]);
});

test('a recording the page does not hold is not found; other addresses pass by', async () => {
  assert.equal((await ask('player/gone', null)).status, 404);
  assert.equal((await ask('manifest.webmanifest', null)).status, 200);
});

test('an address the page does not hold, prototype names among them, is not found at once, the page asked once', async () => {
  await page.evaluate(() => {
    window.asked = new Map();
    navigator.serviceWorker.addEventListener('message', (e) => {
      const key = e.data?.playerSource;
      if (typeof key === 'string') asked.set(key, (asked.get(key) ?? 0) + 1);
    });
  });
  for (const key of ['unknown', 'constructor', '__proto__', 'hasOwnProperty', 'toString']) {
    const started = Date.now();
    assert.equal((await ask(`player/${key}`, null)).status, 404, key);
    const waited = Date.now() - started;
    assert.ok(waited < 1000, `player/${key} answered after ${waited} ms`);
    assert.equal(await page.evaluate((k) => asked.get(k), key), 1, `times the page was asked for ${key}`);
  }
});
