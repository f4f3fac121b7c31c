// Messages to the bridge's channel as a hostile script would post them, in the real window: the key
// is checked before anything else is read, and no call can freeze or crash the program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startPodcastWindow } from './display.mjs';
import { runKey } from './run-key.mjs';

let win;
let key;

before(async () => {
  win = await startPodcastWindow({ windowManager: false });
  key = await runKey(win);
  assert.match(key, /^[0-9a-f]{32}$/);
});

after(() => win?.close());

// Posts `count` messages made by the page expression `text` to the raw channel, one after the
// other; resolves with the rejection texts and the longest stall of the program's main loop.
async function post(text, count = 1) {
  await win.mainGap();
  const refusals = await win.eval(`
    const text = ${text};
    const refusals = [];
    for (let i = 0; i < ${count}; i++) {
      try {
        await window.webkit.messageHandlers.zorvekIpc.postMessage(text);
        refusals.push('answered');
      } catch (e) { refusals.push(e.message); }
    }
    return refusals;`);
  return { refusals, stall: await win.mainGap() };
}

test('keyless 20 MB messages are refused without being read, and the window keeps answering', async () => {
  const { refusals, stall } = await post(`'['.repeat(20e6)`, 5);
  assert.deepEqual(refusals, Array(5).fill("refused: not a call of this application's bridge"));
  // Reading one such message took 1.4 s; the channel itself still copies it over once.
  assert.ok(stall < 300, `the main loop stalled for ${stall} ms`);
});

test('a call larger than 16 MiB is refused with its own text, unread', async () => {
  const { refusals, stall } = await post(`${JSON.stringify(key)} + '{"cmd":"kv_fetch","args":{"body":"' + 'x'.repeat(16 * 1024 * 1024) + '"}}'`);
  assert.deepEqual(refusals, ['refused: the call is larger than 16 MiB']);
  assert.ok(stall < 300, `the main loop stalled for ${stall} ms`);
});

test('a call nested 90,000 levels deep gets a clear error and the program lives on', async () => {
  const deep = `${JSON.stringify(key)} + '{"cmd":"zz","args":' + '['.repeat(90000) + ']'.repeat(90000) + '}'`;
  assert.deepEqual((await post(deep)).refusals, ["refused: the call's arguments are nested deeper than 128 levels"]);
  // The key inside the JSON, as calls once carried it, is no key.
  const inside = `'{"key":${JSON.stringify(key)},"cmd":"zz","args":' + '['.repeat(90000) + ']'.repeat(90000) + '}'`;
  assert.deepEqual((await post(inside)).refusals, ["refused: not a call of this application's bridge"]);
  // Nesting up to the limit is a call like any other.
  const deepest = `${JSON.stringify(key)} + '{"cmd":"zz","args":' + '['.repeat(128) + ']'.repeat(128) + '}'`;
  assert.deepEqual((await post(deepest)).refusals, ['answered']);
  assert.equal(await win.eval(`return await window.__zorvekIpc.invoke('plugin:app|name', {})`), 'Zorvek Podcast');
});

test('a message is read whole: a NUL after a call makes it no call at all', async () => {
  const call = `${JSON.stringify(key)} + '{"cmd":"plugin:app|name","args":{}}'`;
  assert.deepEqual((await post(call)).refusals, ['answered']);
  for (const rest of ["'\\0'", `'\\0{"cmd":"plugin:app|name"}'`]) {
    assert.deepEqual((await post(`${call} + ${rest}`)).refusals, ["refused: not a call of this application's bridge"], rest);
  }
});

test('a call whose text holds lone surrogates is answered, not refused', async () => {
  // Arguments as page code: lone surrogates in a value and a key, and behind a long run of backslashes.
  const calls = [
    `{ s: 'x\\uD800', ['k\\uDC00']: 1 }`,
    `{ s: '\\\\'.repeat(100000) + '\\uD800', ['\\\\'.repeat(2000) + '\\uDC00']: 1 }`,
  ];
  for (const args of calls) {
    assert.equal(await win.eval(`return await window.__zorvekIpc.invoke('plugin:app|name', ${args})`), 'Zorvek Podcast',
      args.slice(0, 40));
  }
});
