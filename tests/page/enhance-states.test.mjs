// The enhancement run's states in the page: progress, result box, player switch, object URLs,
// download names, failures, and a file chosen while a run is going.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { wavBytes } from './harness.mjs';
import { DONE, choose, run, runSetup, speechLike } from './enhance-lib.mjs';

const FAILED = 'Bearbeitung fehlgeschlagen. Ist die Datei sehr lang, bitte in Teilen bearbeiten.';

let h, page;
before(async () => {
  ({ h, page } = await runSetup());
  // The side whose recording #player plays: its own element, reading that side's object URL or the
  // same recording through the service worker.
  await page.evaluate(() => {
    window.playerSide = () => Object.keys(urls).find((side) => {
      const key = urls[side].slice(urls[side].lastIndexOf('/') + 1);
      const p = $('player');
      return p === players[side] && [urls[side], new URL('player/' + key, location.href).href].includes(p.src);
    }) ?? null;
    // Loads of each side's element, counted from where a test sets `loads` to zeros.
    window.loads = { before: 0, after: 0 };
    for (const side of ['before', 'after']) players[side].addEventListener('loadstart', () => loads[side]++);
  });
});
after(() => h.close());

const recording = wavBytes(speechLike({ seconds: 6, channels: 2, seed: 21 }), 48000);
const other = wavBytes(speechLike({ seconds: 3, seed: 22 }), 48000);

const state = () => page.evaluate(() => ({
  msg: $('msg').textContent, cls: $('msg').className, go: !$('go').disabled,
  ab: !$('ab').hidden, pbox: !$('pbox').hidden, urls: { ...urls }, player: playerSide(),
  dl: $('dl').getAttribute('href'), name: $('dl').download, outLen: outBuf && outBuf.length,
}));

test('without a source the run only asks for a recording', async () => {
  await page.evaluate(() => runVoiceChain());
  const s = await state();
  assert.deepEqual([s.msg, s.cls, s.go, s.ab, s.pbox], ['Bitte zuerst eine Aufnahme wählen.', 'msg err', false, false, false]);
});

test('progress: 5 % → 35 % → 55 % → 75 % → 92 % with the expander, 5 % → 55 % without', async () => {
  await choose(page, 'talk.wav', recording);
  await page.evaluate(() => {
    window.steps = [];
    new MutationObserver(() => {
      const now = $('pbox').hidden ? 'hidden' : `${parseFloat($('pbar').style.width).toFixed(0)} ${$('ptxt').textContent}`;
      if (window.steps.at(-1) !== now) window.steps.push(now);
    }).observe($('pbox'), { attributes: true, childList: true, subtree: true, characterData: true });
  });
  const tail = ['55 Lautstärke wird angeglichen …', '75 Lautheit wird gemessen …', '92 Datei wird erstellt …', 'hidden'];
  for (const [nr, expected] of [
    [true, ['5 Klang wird bearbeitet …', '35 Rauschen wird entfernt …', ...tail]],
    [false, ['5 Klang wird bearbeitet …', ...tail]],
  ]) {
    await page.evaluate(() => { window.steps = []; });
    assert.equal((await run(page, { nr })).msg, DONE);
    assert.deepEqual(await page.evaluate(() => window.steps), expected);
  }
});

test('download names drop the last extension only', async () => {
  for (const [name, expected] of [
    ['interview.m4a', 'interview_Zorvek-Podcast.wav'],
    ['a.b.c.mp3', 'a.b.c_Zorvek-Podcast.wav'],
    ['noext', 'noext_Zorvek-Podcast.wav'],
    ['take.', 'take._Zorvek-Podcast.wav'],
  ]) {
    await choose(page, name, other);
    await run(page);
    assert.equal((await state()).name, expected);
  }
});

test('the before/after switch keeps the position, paused or playing; a new run starts on the chosen side', async () => {
  await choose(page, 'talk.wav', recording);
  await run(page);
  const player = (expr) => page.evaluate(expr);
  await page.waitForFunction(() => playerSide() === 'after');
  await player(() => new Promise((r) => { const p = $('player'); p.currentTime = 2.5; p.onseeked = r; }));

  await page.click('#abSel button[data-v="before"]');
  await page.waitForFunction(() => $('player').readyState >= 1 && playerSide() === 'before');
  assert.deepEqual(await player(() => [Math.abs($('player').currentTime - 2.5) < 0.05, $('player').paused]), [true, true]);

  await player(() => $('player').play());
  await page.waitForFunction(() => $('player').currentTime > 2.7);
  const at = await player(() => $('player').currentTime);
  await page.click('#abSel button[data-v="after"]');
  await page.waitForFunction(() => playerSide() === 'after' && !$('player').paused && $('player').currentTime > 0);
  const resumed = await player(() => $('player').currentTime);
  assert.ok(resumed >= at - 0.05 && resumed < at + 1, `continued at ${resumed}, left at ${at}`);
  await player(() => $('player').pause());

  await page.click('#abSel button[data-v="before"]');
  await run(page);
  await page.waitForFunction(() => playerSide() === 'before');
  assert.equal(await player(() => $('player').paused), true);
  await page.click('#abSel button[data-v="after"]');
});

test('a player source that fails to load is loaded again at the kept position, three loads in all', async () => {
  await choose(page, 'talk.wav', recording);
  await run(page);
  const result = await page.evaluate(async () => {
    const p = players.after;
    let loads = 0;
    const count = () => loads++;
    p.addEventListener('loadstart', count);
    loadPlayer(p, URL.createObjectURL(new Blob(['not audio'], { type: 'audio/wav' })), 1.5, false);
    const bad = p.src;
    await new Promise((r) => setTimeout(r, 1500));
    const afterFailures = { loads, code: p.error && p.error.code, same: p.src === bad };
    loadPlayer(p, urls.after, 1.5, false);
    await new Promise((r) => p.addEventListener('seeked', r, { once: true }));
    p.removeEventListener('loadstart', count);
    return { ...afterFailures, at: p.currentTime, paused: p.paused };
  });
  assert.deepEqual(result, { loads: 3, code: 4, same: true, at: 1.5, paused: true });
});

// Both elements' loads since the last `longResult`, and #player's state.
const playerLoads = () => page.evaluate(() => ({
  loads: { ...loads }, paused: $('player').paused, t: $('player').currentTime, side: playerSide(), error: $('player').error,
}));

// A four-minute result, so that the player reads its recording in parts and a seek far ahead reads
// again, with both elements' loads counted.
async function longResult() {
  await choose(page, 'talk.wav', wavBytes(speechLike({ seconds: 240, seed: 23 }), 48000));
  await run(page);
  await page.waitForFunction(() => playerSide() === 'after' && $('player').duration > 239 && players.before.duration > 239);
  await page.evaluate(() => {
    window.loads = { before: 0, after: 0 };
  });
}

// The recordings go missing for a moment: the read that a seek of #player past what it holds makes
// fails, once. Returns the position sought.
const failNextRead = (thenPlay) => page.evaluate((play) => {
  const p = $('player');
  const kept = new Map(playerBlobs);
  window.failures = 0;
  playerBlobs.clear();
  p.addEventListener('error', () => { failures++; kept.forEach((b, k) => playerBlobs.set(k, b)); }, { once: true });
  p.currentTime = Math.round(p.buffered.end(p.buffered.length - 1)) + 60;
  if (play) p.play();
  return p.currentTime;
}, thenPlay);

test('a media error while playing stops the player where it stood; the next play builds both elements afresh there', async () => {
  await longResult();
  await page.evaluate(() => $('player').play());
  await page.waitForFunction(() => $('player').currentTime > 1.5);
  const target = await failNextRead(false);
  assert.ok(target < 235, `the player holds ${target - 60} s already`);
  await page.waitForFunction((at) => failures === 1 && $('player').readyState >= 1 && $('player').currentTime === at, target);
  const stopped = await playerLoads();
  assert.deepEqual([stopped.loads.before > 0, stopped.loads.after > 0, stopped.paused, stopped.side], [true, true, true, 'after']);

  // A play that the player answers by loading afresh: its promise is dropped with the first load.
  await page.evaluate(() => { $('player').play().catch(() => {}); });
  await page.waitForFunction((at) => !$('player').paused && $('player').currentTime > at + 0.3, target);
  const { t, loads, ...on } = await playerLoads();
  assert.deepEqual(on, { paused: false, side: 'after', error: null });
  assert.ok(loads.before > stopped.loads.before && loads.after > stopped.loads.after, `loads: ${JSON.stringify(loads)}`);
  assert.ok(t < target + 3, `plays at ${t}, not on from ${target}`);
  await page.evaluate(() => $('player').pause());
});

test('a media error as the player starts builds both elements afresh and plays on', async () => {
  await longResult();
  await new Promise((r) => setTimeout(r, 1500));
  const target = await failNextRead(true);
  await page.waitForFunction((at) => failures === 1 && !$('player').paused && $('player').currentTime > at + 0.3, target);
  const { t, loads, ...on } = await playerLoads();
  assert.deepEqual(on, { paused: false, side: 'after', error: null });
  assert.ok(loads.before > 0 && loads.after > 0, `loads: ${JSON.stringify(loads)}`);
  assert.ok(t < target + 3, `plays at ${t}, not on from ${target}`);
  await page.evaluate(() => $('player').pause());
});

test('a new sound output builds both elements afresh: at once while playing, at the next play while paused', async () => {
  await longResult();
  const outputChange = () => page.evaluate(() => navigator.mediaDevices.dispatchEvent(new Event('devicechange')));
  await page.evaluate(() => { $('player').currentTime = 100; return $('player').play(); });
  await page.waitForFunction(() => $('player').currentTime > 100.5);
  await outputChange();
  await page.waitForFunction(() => loads.after > 0 && !$('player').paused && $('player').currentTime > 100.8);
  const playing = await playerLoads();
  assert.ok(playing.loads.before > 0, `loads: ${JSON.stringify(playing.loads)}`);
  assert.ok(playing.t < 103, `plays at ${playing.t}, not on from about 100.5`);

  await page.evaluate(() => $('player').pause());
  await page.waitForFunction(() => !playerTasks.size);
  await outputChange();
  await new Promise((r) => setTimeout(r, 500));
  const paused = await playerLoads();
  assert.deepEqual([paused.loads, paused.paused], [playing.loads, true]);
  // A play that the player answers by loading afresh: its promise is dropped with the first load.
  await page.evaluate(() => { $('player').play().catch(() => {}); });
  await page.waitForFunction((at) => !$('player').paused && $('player').currentTime > at + 0.3, paused.t);
  const { t, loads, ...on } = await playerLoads();
  assert.deepEqual(on, { paused: false, side: 'after', error: null });
  assert.ok(loads.before > paused.loads.before && loads.after > paused.loads.after, `loads: ${JSON.stringify(loads)}`);
  assert.ok(t < paused.t + 3, `plays at ${t}, not on from ${paused.t}`);
  await page.evaluate(() => $('player').pause());
});

const alive = (url) => page.evaluate((u) => fetch(u).then(() => true, () => false), url);

test('a second run revokes the first run\'s object URLs and the player takes the new one', async () => {
  await choose(page, 'talk.wav', recording);
  await run(page);
  const first = (await state()).urls;
  assert.ok((await alive(first.before)) && (await alive(first.after)));
  await run(page);
  await page.waitForFunction(() => playerSide() === 'after');
  const s = await state();
  assert.ok(!(await alive(first.before)) && !(await alive(first.after)), 'the first URLs are revoked');
  assert.ok(s.urls.after !== first.after && (await alive(s.urls.after)));
  assert.equal(s.player, 'after');
  assert.equal(s.dl, s.urls.after);
});

test('a failed run leaves the result box hidden, the button enabled and the last result\'s URLs alive', async () => {
  await choose(page, 'talk.wav', recording);
  await run(page);
  const good = await state();
  await page.evaluate(() => {
    window.RealOffline = window.OfflineAudioContext;
    window.OfflineAudioContext = class { constructor() { throw new DOMException('refused', 'NotSupportedError'); } };
  });
  await run(page);
  const s = await state();
  assert.deepEqual([s.msg, s.cls, s.go, s.ab, s.pbox], [FAILED, 'msg err', true, false, false]);
  assert.deepEqual(s.urls, good.urls);
  assert.equal(s.outLen, good.outLen);
  assert.ok(await alive(good.urls.after));

  await page.evaluate(() => { window.OfflineAudioContext = window.RealOffline; });
  assert.equal((await run(page)).msg, DONE);
  assert.equal((await state()).ab, true);
});

test('a result too long for a WAV file fails before any rendering', async () => {
  await choose(page, 'talk.wav', recording);
  const s = await page.evaluate(async () => {
    const decoded = src;
    let rendered = 0;
    const Real = window.OfflineAudioContext;
    window.OfflineAudioContext = class extends Real { constructor(...a) { super(...a); rendered++; } };
    // Seven hours of stereo at 48 kHz: 2 · 2 bytes per frame no longer fit the 32-bit size fields.
    src = { numberOfChannels: 2, sampleRate: 48000, length: 48000 * 3600 * 7, duration: 3600 * 7, getChannelData: () => decoded.getChannelData(0) };
    $('mono').checked = false;
    await runVoiceChain();
    window.OfflineAudioContext = Real;
    src = decoded;
    $('mono').checked = true;
    return { msg: $('msg').textContent, go: !$('go').disabled, ab: !$('ab').hidden, rendered };
  });
  assert.deepEqual(s, { msg: FAILED, go: true, ab: false, rendered: 0 });
});

test('a file chosen during a run: the run ends without a result, the new file gets its own', async () => {
  await choose(page, 'talk.wav', recording);
  await run(page);
  const earlier = await state();
  await h.fixture('second.wav', [new Float32Array(48000).fill(0.1)]);
  for (const when of ['first step', 'last step']) {
    const s = await page.evaluate(async (when) => {
      const second = new File([await (await fetch('/fixture?name=second.wav')).arrayBuffer()], 'second.wav');
      let decoding;
      const limit = window.gainLimit;
      if (when === 'last step') window.gainLimit = (b, g) => { decoding = onFileChosen(second); return limit(b, g); };
      const running = runVoiceChain();
      if (when === 'first step') decoding = onFileChosen(second);
      await running;
      window.gainLimit = limit;
      const atEnd = { msg: $('msg').textContent, ab: !$('ab').hidden, pbox: !$('pbox').hidden, urls: { ...urls }, outBuf };
      await decoding;
      return { ...atEnd, go: !$('go').disabled, srcLen: src.length };
    }, when);
    assert.deepEqual(s.urls, earlier.urls, when);
    assert.deepEqual([s.msg, s.ab, s.pbox, s.outBuf, s.go], ['', false, false, null, true], when);
    assert.ok(s.srcLen < 44100 * 2, 'the second file (one second long) is decoded');
    await choose(page, 'talk.wav', recording);
  }
  await choose(page, 'second.wav', await h.fixture('second.wav', [new Float32Array(48000).fill(0.1)]));
  assert.equal((await run(page)).msg, DONE);
  assert.equal((await state()).name, 'second_Zorvek-Podcast.wav');
});

test('a run dropped for a newer file leaves the newer run\'s progress and the new file\'s state alone', async () => {
  await choose(page, 'talk.wav', recording);
  await h.fixture('second.wav', speechLike({ seconds: 2, seed: 23 }));
  const s = await page.evaluate(async () => {
    const second = async () => new File([await (await fetch('/fixture?name=second.wav')).arrayBuffer()], 'second.wav');
    // Renders wait until the test lets them end or fail.
    const render = OfflineAudioContext.prototype.startRendering;
    const held = [];
    OfflineAudioContext.prototype.startRendering = function () {
      return new Promise((resolve, reject) => held.push({ end: () => resolve(render.call(this)), fail: reject }));
    };
    const rendering = async (n) => { while (held.length < n) await new Promise((r) => setTimeout(r, 5)); };
    const box = () => ({ pbox: !$('pbox').hidden, ptxt: $('ptxt').textContent, go: !$('go').disabled, msg: $('msg').textContent });
    const out = {};
    try {
      // The first run is rendering when a second file is chosen, decoded and run in turn.
      const first = runVoiceChain();
      await rendering(1);
      await onFileChosen(await second());
      const next = runVoiceChain();
      await rendering(2);
      held.shift().end();
      await first;
      out.newerRunGoing = box();
      held.shift().end();
      OfflineAudioContext.prototype.startRendering = render;
      await next;
      out.newerRunDone = box();

      // A run whose render fails after a new file was chosen reports nothing while that file is decoded.
      OfflineAudioContext.prototype.startRendering = function () {
        return new Promise((resolve, reject) => held.push({ end: () => resolve(render.call(this)), fail: reject }));
      };
      const failing = runVoiceChain();
      await rendering(1);
      const decoding = onFileChosen(await second());
      held.shift().fail(new DOMException('render failed', 'OperationError'));
      await failing;
      out.failedWhileDecoding = box();
      await decoding;
      out.decoded = box();
    } finally {
      OfflineAudioContext.prototype.startRendering = render;
    }
    return out;
  });
  assert.deepEqual(s.newerRunGoing, { pbox: true, ptxt: 'Klang wird bearbeitet …', go: false, msg: '' });
  assert.deepEqual(s.newerRunDone, { pbox: false, ptxt: 'Datei wird erstellt …', go: true, msg: DONE });
  assert.deepEqual(s.failedWhileDecoding, { pbox: false, ptxt: 'Klang wird bearbeitet …', go: false, msg: '' });
  assert.deepEqual(s.decoded, { pbox: false, ptxt: 'Klang wird bearbeitet …', go: true, msg: '' });
});
