// Nothing dropped beside the drop zone navigates the window or runs in it: addresses dragged as a
// browser or another program offers them, text and files, released with XTest on the title bar, the
// right panel and the player after a run. The page, its result and its document stay as they were.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { startPodcastWindow, BUILD } from './display.mjs';
import { dropOn } from './pointer.mjs';
import { listenOnLoopback } from './loopback.mjs';
import { giveRecording } from './recording.mjs';
import { sine, wavBytes } from '../page/harness.mjs';

const DONE = 'Fertig. Hör dir Vorher und Nachher an.';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

let win;
let local;
const localHits = [];

before(async () => {
  local = await listenOnLoopback((req, res) => {
    localHits.push(req.url);
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>lokal</title><p>lokal');
  });
  win = await startPodcastWindow();
  await giveRecording(win, wavBytes(sine({ seconds: 2, rate: 44100, freq: 220, amp: 0.3 }), 44100), 'Gespräch.wav');
  await win.waitFor('return !$("go").disabled', 'the recording', 20000);
  await win.eval('$("go").click(); return true');
  await win.waitFor(`return $("msg").textContent === ${JSON.stringify(DONE)}`, 'the result', 60000);
});

after(async () => {
  await win?.close();
  await local?.close();
});

// What shows that the page stands as it was: the same document (a mark set in it), its address and
// title, the recording's line and the result with its player; and whether a dropped script ran.
const pageNow = () => win.eval(`return {
  mark: window.__mark ?? null, ran: window.__ran ?? null, address: location.href, title: document.title,
  finfo: $('finfo').textContent, msg: $('msg').textContent, result: $('player').src.startsWith('blob:'),
  over: $('drop').classList.contains('over') }`);

test('addresses, text and files dropped beside the zone neither navigate the window nor run in it', async () => {
  const home = `${win.origin}/zorvek-podcast/index.html`;
  const file = path.join(win.display.env.HOME, 'daneben.wav');
  fs.writeFileSync(file, wavBytes(sine({ seconds: 3, rate: 44100, freq: 300, amp: 0.3 }), 44100));
  // What a drag offers (a browser's link `--link`, a file manager's address list, or plain text),
  // and where it is dropped: the title bar, the right panel, the player of the result.
  const everywhere = ['.tb', '#msg', '#player'];
  const titleScript = "javascript:document.title='gelaufen';window.__ran=1;void 0";
  const offers = [
    ['--link', titleScript, everywhere],
    ['--link', "javascript:window.__zorvekIpc.invoke('plugin:opener|open_url',{url:'https://kelmora.example/gezogen'});window.__ran=1;void 0", everywhere],
    ['--link', 'data:text/html,<title>ersetzt</title><p>ersetzt', everywhere],
    ['--link', 'about:blank', everywhere],
    ['--link', home, everywhere],
    ['--link', `http://127.0.0.1:${local.port}/gezogen`, everywhere],
    [null, titleScript, ['#msg']],
    [null, `http://127.0.0.1:${local.port}/liste`, ['#player']],
    [null, file, ['.tb', '#player']],
    ['--text', titleScript, ['#player']],
  ];
  const expected = await pageNow();
  for (const [kind, offered, places] of offers) {
    for (const place of places) {
      const mark = `m${Math.random().toString(36).slice(2)}`;
      await win.eval(`window.__mark = '${mark}'; return true`);
      await dropOn(win, kind ? [kind, offered] : [offered], place);
      await sleep(700);
      assert.deepEqual(await pageNow(), { ...expected, mark }, `${kind ?? 'uri-list'} ${offered} on ${place}`);
    }
  }
  assert.deepEqual(win.opened, []);
  assert.deepEqual(localHits, []);
  assert.equal((await win.state()).uri, home);
  assert.equal(await win.snapshot(path.join(BUILD, 'e2e-drops-beside.png')), true);
});
