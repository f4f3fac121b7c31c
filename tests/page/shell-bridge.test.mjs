// The shell's bridge script in Chromium: the text it posts for a call is JSON that the shell's
// reader takes, whatever text the call carries.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';
import { addDesktop, postedCalls, htmlRoutes } from './desktop-harness.mjs';

let env;
before(async () => {
  env = await setup({ extra: htmlRoutes({ '/fx/blank.html': '<!doctype html><meta charset="utf-8"><title>blank</title>' }) });
});
after(() => env?.close());

test('a lone surrogate anywhere in a call goes as U+FFFD; everything else goes as it is', async () => {
  const page = await env.page(null);
  await addDesktop(page, { bridge: 'shell' });
  await page.goto(`${env.server.url}/fx/blank.html`);
  // [what the call carries, what the shell reads]
  const cases = [
    ['x\uD800', 'x\uFFFD'],
    ['\uDC00x', '\uFFFDx'],
    ['\uD800\uD800', '\uFFFD\uFFFD'],
    ['\uDBFF', '\uFFFD'],
    ['a pair \uD83D\uDE00 stays', 'a pair \uD83D\uDE00 stays'],
    ['\\ud800 is text', '\\ud800 is text'],
    ['\\\\ud800 is text', '\\\\ud800 is text'],
    ['\\\uD800', '\\\uFFFD'],
    ['"\uDFFF"', '"\uFFFD"'],
    // A long run of backslashes before a lone surrogate.
    ['\\'.repeat(100000) + '\uD800', '\\'.repeat(100000) + '\uFFFD'],
  ];
  const read = await page.evaluate(async (texts) => {
    for (const s of texts) await window.__zorvekIpc.invoke('c', { s, [`key ${s}`]: [s] });
    await window.__zorvekIpc.invoke(`cmd \uD800`);
    return true;
  }, cases.map(([sent]) => sent));
  assert.equal(read, true);
  const posted = await postedCalls(page);
  assert.deepEqual(posted.slice(0, -1).map((c) => c.args),
    cases.map(([, got]) => ({ s: got, [`key ${got}`]: [got] })));
  assert.equal(posted.at(-1).cmd, 'cmd \uFFFD');
  // Bytes go as numbers, untouched.
  await page.evaluate(() => window.__zorvekIpc.invoke('b', Uint8Array.of(0, 0xd8, 0xff)));
  assert.deepEqual((await postedCalls(page)).at(-1), { cmd: 'b', bytes: [0, 0xd8, 0xff] });
});
