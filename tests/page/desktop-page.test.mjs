// The window dressing on the real podcast page in Chromium, served from a *.localhost host
// as in the application window: layout, texts, the logo flip, and one player at a time.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup, wavBytes, sine } from './harness.mjs';
import { addDesktop, bridgeCalls, OPEN_URL, MAKER_SITE } from './desktop-harness.mjs';

const PAGE = '/zorvek-podcast/index.html';
const TONE = wavBytes(sine({ seconds: 20, rate: 48000, amp: 0.1 }), 48000);

let env;
let pageUrl;
before(async () => {
  env = await setup({
    extra: { '/fx/tone.wav': (req, res) => res.writeHead(200, { 'content-type': 'audio/wav' }).end(TONE) },
  });
  pageUrl = `http://app.zorvek.localhost:${env.server.port}${PAGE}`;
});
after(() => env?.close());

async function dressedPage() {
  const page = await env.page(null);
  await addDesktop(page);
  await page.goto(pageUrl);
  return page;
}

test('the podcast page becomes the flat content of the window', async () => {
  const page = await dressedPage();
  // Past the second frame pass and the last timed logo attempt.
  await page.waitForTimeout(2700);
  const look = await page.evaluate(() => {
    const q = (s) => document.querySelector(s);
    const cs = (s) => getComputedStyle(q(s));
    const box = (s) => q(s).getBoundingClientRect().toJSON();
    const inline = (s, name) => [q(s).style.getPropertyValue(name), q(s).style.getPropertyPriority(name)];
    return {
      back: cs('.back').display,
      dots: cs('.tb .l').display,
      dotsInline: inline('.tb .l', 'display'),
      body: [cs('body').paddingTop, cs('body').backgroundColor, cs('body').backgroundImage, cs('body').display],
      bodyInline: [inline('body', 'padding'), inline('body', 'margin')],
      win: [cs('.win').borderTopLeftRadius, cs('.win').boxShadow, cs('.win').display, cs('.win').flexDirection],
      winBox: box('.win'),
      footerBottom: box('.f').bottom,
      // Elements that got inline declarations from the dressing: only the dot group and the body.
      marked: Array.from(document.querySelectorAll('[style*="important"]'), (e) => e.className || e.tagName),
      chip: q('.chip.b').textContent,
      footer: q('.f span').textContent,
      rightHint: q('.card:last-child > .hint').textContent,
      recognitionHint: q('#subBox .hint:last-child').textContent,
      targetHint: q('#tHint').textContent,
      title: document.title,
      styleIsLast: document.head.lastElementChild.tagName,
    };
  });
  assert.equal(look.back, 'none');
  assert.equal(look.dots, 'none');
  assert.deepEqual(look.dotsInline, ['none', 'important']);
  assert.deepEqual(look.body, ['0px', 'rgb(28, 28, 30)', 'none', 'block']);
  assert.deepEqual(look.bodyInline, [['0px', 'important'], ['0px', 'important']]);
  assert.deepEqual(look.win, ['0px', 'none', 'flex', 'column']);
  assert.deepEqual([look.winBox.x, look.winBox.y, look.winBox.width], [0, 0, 1440]);
  assert.ok(look.winBox.height >= 900);
  assert.equal(look.footerBottom, 900);
  assert.deepEqual(look.marked, ['BODY', 'l']);
  assert.equal(look.chip, 'Windows · 1.0.0');
  assert.equal(look.footer, 'Version 1.0.0 · Windows · Final Cut Pro');
  assert.equal(
    look.rightHint,
    'Alles passiert auf diesem PC, die Aufnahme verlässt deinen Rechner nicht. ' +
      'Bei Gesprächen müssen alle Beteiligten mit der Aufnahme einverstanden sein.',
  );
  assert.equal(
    look.recognitionHint,
    'Beim ersten Mal lädt der Browser die Spracherkennung (Schnell ca. 80 MB, Genau ca. 250 MB). Danach geht es ohne Warten.',
  );
  assert.equal(look.targetHint, '−16 LUFS, Standard für Spotify, Apple Podcasts');
  assert.equal(look.title, 'Zorvek Podcast – Kelmora Works');
  assert.equal(look.styleIsLast, 'STYLE');
  assert.deepEqual(page.errors ?? [], []);
});

test('the title-bar word mark becomes the flip; the footer mark stays plain', async () => {
  const page = await dressedPage();
  await page.waitForFunction(() => document.querySelector('.kwl .mark')?.complete);
  const logo = await page.evaluate(() => {
    const wraps = document.querySelectorAll('.kwl');
    const word = document.querySelector('.kwl > .flip > img:first-child');
    const mark = document.querySelector('.kwl > .flip > img:last-child');
    const footer = document.querySelector('.f img');
    return {
      wraps: wraps.length,
      inTitleBar: wraps[0].parentElement.className,
      before: wraps[0].nextElementSibling.className,
      word: [word.getAttribute('src'), word.className, word.style.height, word.alt],
      mark: [mark.getAttribute('src'), mark.className, mark.style.height, mark.alt, mark.naturalWidth > 0],
      markHeight: Math.abs(mark.getBoundingClientRect().height - 10.08) < 0.02,
      opacity: [getComputedStyle(word).opacity, getComputedStyle(mark).opacity],
      footer: [footer.getAttribute('src'), footer.className, footer.getAttribute('style'), footer.parentElement.className],
    };
  });
  assert.deepEqual(logo, {
    wraps: 1,
    inTitleBar: 'tb',
    before: 'sep',
    word: ['../assets/logo-word-white.png', 'face word', '14px', 'Kelmora Works'],
    mark: ['../assets/logo-mark-white.png', 'face mark', '10.08px', '', true],
    markHeight: true,
    opacity: ['1', '0'],
    footer: ['../assets/logo-word-white.png', '', null, 'f'],
  });
});

test('a click on the logo opens the maker\'s site and reaches none of the page\'s handlers', async () => {
  const page = await dressedPage();
  await page.evaluate(() => {
    window.__heard = [];
    const note = (where) => (e) => __heard.push([where, e.defaultPrevented]);
    document.querySelector('.tb').addEventListener('click', note('title bar'), true);
    document.querySelector('.tb').addEventListener('click', note('title bar, bubbling'));
    window.addEventListener('click', note('window'));
    // Same node and stage as the script's listener: still runs, and sees the action prevented.
    document.addEventListener('click', note('document, capture'), true);
  });
  await page.click('.kwl');
  assert.deepEqual(await bridgeCalls(page), [{ cmd: OPEN_URL, args: { url: MAKER_SITE } }]);
  assert.deepEqual(await page.evaluate(() => __heard), [['document, capture', true]]);

  await page.click('.f img');
  assert.equal((await bridgeCalls(page)).length, 1);
  await page.waitForTimeout(400);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.kwl').length), 1);
});

test('hovering turns the logo to the mark, leaving turns it back', async () => {
  const page = await dressedPage();
  const state = () =>
    page.evaluate(() => {
      const w = document.querySelector('.kwl');
      const o = (s) => getComputedStyle(w.querySelector(s)).opacity;
      return [w.className, getComputedStyle(w.querySelector('.flip')).animationName, o('.word'), o('.mark')];
    });
  // A leave without a forward turn changes nothing.
  await page.evaluate(() => document.querySelector('.kwl').dispatchEvent(new MouseEvent('mouseleave')));
  assert.deepEqual(await state(), ['kwl', 'none', '1', '0']);

  await page.hover('.kwl');
  await page.waitForTimeout(1000);
  assert.deepEqual(await state(), ['kwl kw-spin', 'kwspin', '0', '1']);

  await page.mouse.move(700, 500);
  assert.equal((await state())[0], 'kwl kw-unspin');
  await page.waitForTimeout(1000);
  assert.deepEqual(await state(), ['kwl kw-unspin', 'kwspinBack', '1', '0']);

  await page.hover('.kwl');
  assert.equal((await state())[0], 'kwl kw-spin');
});

// [text written into the page, text shown]; one row per rule, plus the cases around each.
const TEXT_RULES = [
  ['Version 1.0', 'Version 1.0.0'],
  ['Version 1.0.1', 'Version 1.0.0'],
  ['Erst Version 1.0, dann Version 1.0.0.', 'Erst Version 1.0.0, dann Version 1.0.0.'],
  ['Version 1.0.2', 'Version 1.0.2'],
  ['Version 1.01', 'Version 1.01'],
  ['Version 1.0.', 'Version 1.0.'],
  ['Version 2.3 · Web', 'Version 2.3 · Windows'],
  ['Version 1.0 · Browser-Modus', 'Version 1.0.0 · Windows-Modus'],
  ['Version 2 · Webseite', 'Version 2 · Webseite'],
  ['Webversion: Alles gut', 'Alles gut'],
  ['Webversion.\n  Weiter', 'Weiter'],
  ['Webversion ohne Zeichen', 'Webversion ohne Zeichen'],
  ['Gut. Die Mac-App kann mehr. Ende.', 'Gut. Ende.'],
  ['Es läuft in diesem Browser.', 'Es läuft auf diesem PC.'],
  ['Alles in deinem Browser', 'Alles auf diesem PC'],
  ['Öffne es im Browser.', 'Öffne es in der App.'],
  ['Fehler (Internet oder Browser blockiert die Anfrage)', 'Fehler (bitte Internet prüfen)'],
  ['Bitte neu laden und Chrome oder Safari nutzen.', 'Bitte neu laden.'],
  ['Version 1.0.0 · Windows · macOS', 'Version 1.0.0 · Windows'],
  ['Apps · macOS · Windows', 'Apps · Windows'],
  ['Web · 1.2', 'Windows · 1.0.0'],
  ['  Browser · 2.0.7\n', '  Windows · 1.0.0\n'],
  ['macOS · 3.1', 'Windows · 1.0.0'],
  ['Nur Web · 1.2 hier', 'Nur Web · 1.2 hier'],
  ['Web · 1', 'Web · 1'],
  ['Web · 1.2.3.4', 'Web · 1.2.3.4'],
  ['Die Browser-Version', 'Die Windows-Version'],
  ['Super. Hol dir die Mac-App! Danke.', 'Super. Danke.'],
  ['Erst.\nDie Mac-App? Ja.', 'Erst. Ja.'],
  ['Zeile\nMac-App ohne Ende', 'Zeile\nMac-App ohne Ende'],
  ['Beim ersten Mal lädt der Browser die Spracherkennung.', 'Beim ersten Mal lädt der Browser die Spracherkennung.'],
];

test('text written later passes the 13 text rules in order', async () => {
  const page = await dressedPage();
  const shown = await page.evaluate(async (inputs) => {
    const els = inputs.map((t) => {
      const p = document.createElement('p');
      p.textContent = t;
      return p;
    });
    document.querySelector('#msg').append(...els);
    await new Promise((r) => setTimeout(r));
    return els.map((p) => p.textContent);
  }, TEXT_RULES.map(([input]) => input));
  assert.deepEqual(
    shown.map((text, i) => [TEXT_RULES[i][0], text]),
    TEXT_RULES,
  );
});

test('new text and new nodes are rewritten, a changed text node is not', async () => {
  const page = await dressedPage();
  const got = await page.evaluate(async () => {
    const msg = document.querySelector('#msg');
    const settle = () => new Promise((r) => setTimeout(r));
    msg.textContent = 'Geht im Browser';
    await settle();
    const replaced = msg.textContent;
    msg.firstChild.nodeValue = 'Geht wieder im Browser';
    await settle();
    const inPlace = msg.textContent;
    msg.innerHTML = '<b>Läuft im Browser</b> <i>Version 1.0</i>';
    await settle();
    const html = msg.innerHTML;
    msg.replaceChildren(document.createTextNode('Nur im Browser'));
    await settle();
    return { replaced, inPlace, html, appended: msg.textContent };
  });
  assert.deepEqual(got, {
    replaced: 'Geht in der App',
    inPlace: 'Geht wieder im Browser',
    html: '<b>Läuft in der App</b> <i>Version 1.0.0</i>',
    appended: 'Nur in der App',
  });
});

test('the user\'s content is left alone: a chosen file named "… im Browser" keeps its name', async () => {
  const page = await dressedPage();
  await page.setInputFiles('#drop input', { name: 'Test im Browser.wav', mimeType: 'audio/wav', buffer: TONE });
  await page.waitForFunction(() => !document.querySelector('#go').disabled);
  assert.match(await page.textContent('#finfo'), /^Test im Browser\.wav · 0:20 · [\d.]+ kHz · Mono$/);
});

test('text in the cue list and the file line passes no rule, at the start or later; text beside them does', async () => {
  const TEXT = 'Die Mac-App ist auch toll. Alles im Browserfenster.';
  const fill = (text) => {
    document.addEventListener('DOMContentLoaded', () => {
      document.querySelector('#cues').innerHTML = `<div><span>${text}</span></div>`;
      document.querySelector('#finfo').textContent = text;
    });
  };
  const page = await env.page(null);
  await addDesktop(page, { before: [`(${fill})(${JSON.stringify(TEXT)})`] });
  await page.goto(pageUrl);
  const got = await page.evaluate(async (text) => {
    const q = (s) => document.querySelector(s);
    const at = { cues: q('#cues').textContent, finfo: q('#finfo').textContent };
    const row = document.createElement('div');
    row.innerHTML = `<span>${text}</span>`;
    q('#cues').append(row);
    q('#cues span').append(document.createTextNode(' ' + text));
    q('#finfo').textContent = text;
    q('#msg').textContent = text;
    await new Promise((r) => setTimeout(r));
    const later = { cues: [...q('#cues').querySelectorAll('span')].map((s) => s.textContent), finfo: q('#finfo').textContent };
    return { at, later, beside: q('#msg').textContent };
  }, TEXT);
  assert.deepEqual(got, {
    at: { cues: TEXT, finfo: TEXT },
    later: { cues: [TEXT + ' ' + TEXT, TEXT], finfo: TEXT },
    beside: ' Alles in der Appfenster.',
  });
});

test('starting a second player pauses the playing one; a lone player keeps playing', async () => {
  const page = await dressedPage();
  const states = await page.evaluate(async () => {
    const player = document.querySelector('#player');
    const other = new Audio('/fx/tone.wav');
    const idle = new Audio('/fx/tone.wav');
    document.body.append(other, idle);
    player.src = '/fx/tone.wav';
    const paused = () => [player.paused, other.paused, idle.paused];
    const start = async (el) => {
      await el.play();
      await new Promise((r) => setTimeout(r, 50));
    };
    const seen = [];
    await start(player);
    seen.push(paused());
    await start(other);
    seen.push(paused());
    await start(player);
    seen.push(paused());
    player.pause();
    other.pause();
    return seen;
  });
  assert.deepEqual(states, [
    [false, true, true],
    [true, false, true],
    [false, true, true],
  ]);
});
