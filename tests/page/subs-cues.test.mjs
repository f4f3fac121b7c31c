// Subtitle cues, line breaks, timestamps, the three file texts and their publishing, on the podcast page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setup } from './harness.mjs';

let env;
let page;
before(async () => {
  env = await setup();
  page = await env.page();
});
after(() => env.close());

// A text of `words` words of letters only, `length` characters in all with single blanks between them.
function textOf(words, length) {
  const letters = length - (words - 1);
  const sizes = Array.from({ length: words }, (_, i) => Math.floor(letters / words) + (i < letters % words ? 1 : 0));
  return sizes.map((n, i) => String.fromCharCode(97 + (i % 26)).repeat(n)).join(' ');
}

const cuesOf = (chunks, dur) => page.evaluate(([c, d]) => cuesFrom(c, d), [chunks, dur]);
const srtOf = (chunks, dur) => page.evaluate(([c, d]) => srtText(cuesFrom(c, d)), [chunks, dur]);

test('cuesFrom splits, drops and times chunks', async (t) => {
  const t84 = textOf(14, 84);
  const t85 = textOf(14, 85);
  const t170 = textOf(30, 170);
  const t249 = textOf(5, 249);
  const w = t170.split(' ');
  const v = t249.split(' ');
  const cases = [
    ['84 characters stay one cue', [{ timestamp: [1, 5], text: t84 }], 9, [{ a: 1, b: 5, t: t84 }]],
    ['85 characters give two cues sharing the time in halves', [{ timestamp: [1, 5], text: t85 }], 9,
      [{ a: 1, b: 3, t: t85.split(' ').slice(0, 7).join(' ') }, { a: 3, b: 5, t: t85.split(' ').slice(7).join(' ') }]],
    ['170 characters in 30 words give three cues of 10 words', [{ timestamp: [10, 20], text: t170 }], 30,
      [0, 1, 2].map((p) => ({ a: 10 + (10 * p) / 3, b: 10 + (10 * (p + 1)) / 3, t: w.slice(p * 10, p * 10 + 10).join(' ') }))],
    ['249 characters in 5 words leave the last quarter without a cue', [{ timestamp: [0, 8], text: t249 }], 8,
      [{ a: 0, b: 2, t: v.slice(0, 2).join(' ') }, { a: 2, b: 4, t: v.slice(2, 4).join(' ') }, { a: 4, b: 6, t: v[4] }]],
    ['white space at the ends is removed, inside it stays; blank chunks give no cue',
      [{ timestamp: [0, 1], text: ' \t\n' }, { timestamp: [1, 2], text: '  Hallo \t Welt\u00a0 ' }], 2,
      [{ a: 1, b: 2, t: 'Hallo \t Welt' }]],
    ['a chunk without an end ends where the next one starts, also when that one is empty; the last ends at dur',
      [{ timestamp: [0, null], text: 'Eins' }, { timestamp: [2.5, 3], text: ' ' }, { timestamp: [4, null], text: 'Zwei' }], 7.25,
      [{ a: 0, b: 2.5, t: 'Eins' }, { a: 4, b: 7.25, t: 'Zwei' }]],
    ['each line break (CR, LF or CR LF) inside a text becomes one blank, also in a long text',
      [{ timestamp: [0, 1], text: 'a\r\nb\rc\nd\r\n\r\ne\n' }, { timestamp: [1, 3], text: t85.replace(' ', '\r\n') }], 3,
      [{ a: 0, b: 1, t: 'a b c d  e' }, { a: 1, b: 2, t: t85.split(' ').slice(0, 7).join(' ') }, { a: 2, b: 3, t: t85.split(' ').slice(7).join(' ') }]],
    ['chunks without a timestamp pair are left out, also as the next chunk of one without an end',
      [{ timestamp: [0, null], text: 'Eins' }, { text: 'Ohne' }, { timestamp: null, text: 'Leer' }, { timestamp: [4, 5], text: 'Zwei' }], 9,
      [{ a: 0, b: 4, t: 'Eins' }, { a: 4, b: 5, t: 'Zwei' }]],
    ['times are taken as they come: no sorting, no clamping', [{ timestamp: [9, 12], text: 'B' }, { timestamp: [1, 2], text: 'A' }], 10,
      [{ a: 9, b: 12, t: 'B' }, { a: 1, b: 2, t: 'A' }]],
  ];
  for (const [name, chunks, dur, want] of cases) {
    await t.test(name, async () => assert.deepEqual(await cuesOf(chunks, dur), want));
  }
  await t.test('the 170-character chunk writes the three SRT timings', async () => {
    const timings = (await srtOf([{ timestamp: [10, 20], text: t170 }], 30)).split('\n').filter((l) => l.includes('-->'));
    assert.deepEqual(timings, [
      '00:00:10,000 --> 00:00:13,333',
      '00:00:13,333 --> 00:00:16,667',
      '00:00:16,667 --> 00:00:20,000',
    ]);
  });
});

test('wrap breaks long cue texts into two lines', async () => {
  const t42 = textOf(6, 42);
  const long = 'Donaudampfschifffahrtsgesellschaftskapitän'.repeat(2);
  const cases = [
    [t42, t42],
    ['  ' + t42 + ' ', t42],
    ['Heute sprechen wir über die neue Folge und über alles andere', 'Heute sprechen wir über die neue\nFolge und über alles andere'],
    ['Rechtsschutzversicherungsgesellschaften sind ein Thema für sich', 'Rechtsschutzversicherungsgesellschaften\nsind ein Thema für sich'],
    [long, long + '\n'],
    // Two blanks in a row give an empty word: on the first line it is used up without a trace,
    // on the second line the words are joined as they are.
    ['aaaaaaaaaa bbbbbbbbbb  cccccccccc dddddddddd eeeeeeeeee', 'aaaaaaaaaa bbbbbbbbbb cccccccccc\ndddddddddd eeeeeeeeee'],
    ['aaaaaaaaaa bbbbbbbbbb cccccccccc dddddddddd  eeeeeeeeee', 'aaaaaaaaaa bbbbbbbbbb cccccccccc\ndddddddddd  eeeeeeeeee'],
  ];
  const got = await page.evaluate((texts) => texts.map(wrap), cases.map((c) => c[0]));
  assert.deepEqual(got, cases.map((c) => c[1]));
});

test('t2 writes timestamps', async () => {
  const cases = [
    [3725.5, ',', '01:02:05,500'],
    [3725.5, '.', '01:02:05.500'],
    [59.9996, ',', '00:01:00,000'],
    [0.0005, ',', '00:00:00,001'],
    [-3, ',', '00:00:00,000'],
    [-0.0001, '.', '00:00:00.000'],
    [360000, ',', '100:00:00,000'],
  ];
  const got = await page.evaluate((c) => c.map(([s, sep]) => t2(s, sep)), cases);
  assert.deepEqual(got, cases.map((c) => c[2]));
});

test('the three file texts', async (t) => {
  const two = [{ a: 1.25, b: 3.5, t: 'Guten Morgen.' }, { a: 3725.5, b: 3730, t: 'Hallo <b>Welt</b> & mehr' }];
  const longWord = [{ a: 0, b: 1, t: 'x'.repeat(43) }, { a: 1, b: 2, t: 'Ende' }];
  const texts = (cues) => page.evaluate((c) => [srtText(c), vttText(c), plainText(c)], cues);
  await t.test('two cues', async () => {
    assert.deepEqual(await texts(two), [
      '1\n00:00:01,250 --> 00:00:03,500\nGuten Morgen.\n\n2\n01:02:05,500 --> 01:02:10,000\nHallo <b>Welt</b> & mehr\n',
      'WEBVTT\n\n00:00:01.250 --> 00:00:03.500\nGuten Morgen.\n\n01:02:05.500 --> 01:02:10.000\nHallo <b>Welt</b> & mehr\n',
      'Guten Morgen. Hallo <b>Welt</b> & mehr',
    ]);
  });
  await t.test('a one-word text over 42 characters leaves an empty second line', async () => {
    const x = 'x'.repeat(43);
    assert.deepEqual(await texts(longWord), [
      `1\n00:00:00,000 --> 00:00:01,000\n${x}\n\n\n2\n00:00:01,000 --> 00:00:02,000\nEnde\n`,
      `WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n${x}\n\n\n00:00:01.000 --> 00:00:02.000\nEnde\n`,
      `${x} Ende`,
    ]);
  });
  await t.test('an arrow in a cue text is escaped in WebVTT only', async () => {
    const arrows = [{ a: 0, b: 1, t: 'a --> b ---> c' }, { a: 1, b: 2, t: '-->' + 'x'.repeat(20) + ' ' + 'y'.repeat(20) + '-->' }];
    const [srt, vtt, txt] = await texts(arrows);
    const y = 'y'.repeat(20);
    assert.equal(srt, `1\n00:00:00,000 --> 00:00:01,000\na --> b ---> c\n\n2\n00:00:01,000 --> 00:00:02,000\n-->${'x'.repeat(20)}\n${y}-->\n`);
    assert.equal(vtt, `WEBVTT\n\n00:00:00.000 --> 00:00:01.000\na --&gt; b ---&gt; c\n\n00:00:01.000 --> 00:00:02.000\n--&gt;${'x'.repeat(20)}\n${y}--&gt;\n`);
    assert.equal(txt, arrows.map((c) => c.t).join(' '));
  });
  await t.test('SRT numbers count cues, not chunks', async () => {
    const srt = await srtOf([{ timestamp: [0, 1], text: ' ' }, { timestamp: [1, 2], text: 'a' }, { timestamp: [2, 3], text: 'b' }], 3);
    assert.equal(srt, '1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:02,000 --> 00:00:03,000\nb\n');
  });
});

// Publishes `cues` under the recording name `name` and reads back the links, files and cue list.
async function publish(cues, name) {
  return page.evaluate(async ([c, n]) => {
    publishSubs(c, n);
    const link = async (id) => {
      const a = $(id);
      const blob = await (await fetch(a.href)).blob();
      return { download: a.download, type: blob.type, bytes: [...new Uint8Array(await blob.arrayBuffer())] };
    };
    const rows = [...$('cues').children].map((r) => ({
      style: r.getAttribute('style'),
      spans: [...r.children].map((s) => [s.tagName, s.textContent, s.children.length, s.style.color]),
    }));
    return { srt: await link('srt'), vtt: await link('vtt'), txt: await link('txt'), rows };
  }, [cues, name]);
}

test('publishing names, types and bytes of the downloads and the cue list', async (t) => {
  const cues = [{ a: 3725.5, b: 3730, t: 'Größe <i>&amp; "Ä" & Co' }, { a: 0.4, b: 61, t: 'Zweite Zeile' }];
  const got = await publish(cues, 'Interview.final.m4a');
  await t.test('files are UTF-8 without a byte-order mark, line feeds only, with the MIME types', () => {
    const bytes = (s) => [...Buffer.from(s, 'utf8')];
    assert.deepEqual(got.srt, {
      download: 'Interview.final.srt',
      type: 'application/x-subrip',
      bytes: bytes('1\n01:02:05,500 --> 01:02:10,000\nGröße <i>&amp; "Ä" & Co\n\n2\n00:00:00,400 --> 00:01:01,000\nZweite Zeile\n'),
    });
    assert.deepEqual(got.vtt, {
      download: 'Interview.final.vtt',
      type: 'text/vtt',
      bytes: bytes('WEBVTT\n\n01:02:05.500 --> 01:02:10.000\nGröße <i>&amp; "Ä" & Co\n\n00:00:00.400 --> 00:01:01.000\nZweite Zeile\n'),
    });
    assert.deepEqual(got.txt, {
      download: 'Interview.final.txt',
      type: 'text/plain;charset=utf-8',
      bytes: bytes('Größe <i>&amp; "Ä" & Co Zweite Zeile'),
    });
  });
  await t.test('the cue list shows minutes and seconds, the hours from one hour on, and the text as plain text', () => {
    const grid = 'display: grid; grid-template-columns: 86px 1fr; gap: 8px;';
    const grey = 'var(--g)';
    assert.deepEqual(got.rows, [
      { style: grid, spans: [['SPAN', '1:02:05 – 1:02:10', 0, grey], ['SPAN', 'Größe <i>&amp; "Ä" & Co', 0, '']] },
      { style: grid, spans: [['SPAN', '00:00 – 01:01', 0, grey], ['SPAN', 'Zweite Zeile', 0, '']] },
    ]);
  });
  await t.test('file names from the recording stem', async () => {
    const names = [
      ['Interview.final.m4a', 'Interview.final'],
      ['Aufnahme', 'Aufnahme'],
      ['notiz.', 'notiz.'],
      ['.m4a', ''],
    ];
    for (const [name, stem] of names) {
      const { srt, vtt, txt } = await publish(cues, name);
      assert.deepEqual([srt.download, vtt.download, txt.download], [`${stem}.srt`, `${stem}.vtt`, `${stem}.txt`], name);
    }
  });
  await t.test('a new publication replaces the cue list', async () => {
    const again = await publish([{ a: 0, b: 1, t: 'Nur eine' }], 'a.wav');
    assert.equal(again.rows.length, 1);
  });
});
