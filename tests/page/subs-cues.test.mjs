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
    ['cues come in order of their start; times past the recording stay as they are',
      [{ timestamp: [9, 12], text: 'B' }, { timestamp: [1, 2], text: 'A' }], 10,
      [{ a: 1, b: 2, t: 'A' }, { a: 9, b: 12, t: 'B' }]],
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
    [long, long],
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
      'WEBVTT\n\n00:00:01.250 --> 00:00:03.500\nGuten Morgen.\n\n01:02:05.500 --> 01:02:10.000\nHallo &lt;b&gt;Welt&lt;/b&gt; &amp; mehr\n',
      'Guten Morgen. Hallo <b>Welt</b> & mehr',
    ]);
  });
  await t.test('a one-word text over 42 characters stays on one line', async () => {
    const x = 'x'.repeat(43);
    assert.deepEqual(await texts(longWord), [
      `1\n00:00:00,000 --> 00:00:01,000\n${x}\n\n2\n00:00:01,000 --> 00:00:02,000\nEnde\n`,
      `WEBVTT\n\n00:00:00.000 --> 00:00:01.000\n${x}\n\n00:00:01.000 --> 00:00:02.000\nEnde\n`,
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
      bytes: bytes('WEBVTT\n\n01:02:05.500 --> 01:02:10.000\nGröße &lt;i&gt;&amp;amp; "Ä" &amp; Co\n\n00:00:00.400 --> 00:01:01.000\nZweite Zeile\n'),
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

// A strict reading of an SRT or WebVTT file as this page writes it: LF line ends, one empty line
// between cues and none inside one, numbered SRT cues, timing lines of the exact grammar, every
// cue ending after it starts, cues in order of their start, and in WebVTT cue text only the three
// escapes and no raw "<" or ">". Gives [start ms, end ms, text with its line break] per cue.
function strictCues(file, format) {
  const vtt = format === 'vtt';
  const sep = vtt ? '\\.' : ',';
  const time = `(\\d{2,}):([0-5]\\d):([0-5]\\d)${sep}(\\d{3})`;
  const timing = new RegExp(`^${time} --> ${time}$`);
  const ms = (m, at) => ((Number(m[at]) * 60 + Number(m[at + 1])) * 60 + Number(m[at + 2])) * 1000 + Number(m[at + 3]);
  assert.ok(!file.includes('\r'), 'line feeds only');
  let body = file;
  if (vtt) {
    assert.ok(file.startsWith('WEBVTT\n\n'), 'the WebVTT header');
    body = file.slice('WEBVTT\n\n'.length);
  }
  assert.ok(body.endsWith('\n') && !body.endsWith('\n\n'), 'the last cue ends with one line feed');
  const cues = body.slice(0, -1).split('\n\n').map((block, k) => {
    const lines = block.split('\n');
    if (!vtt) assert.equal(lines.shift(), String(k + 1), `cue ${k + 1}: its number`);
    const m = timing.exec(lines.shift());
    assert.ok(m, `cue ${k + 1}: a timing line`);
    assert.ok(lines.length >= 1 && lines.length <= 2, `cue ${k + 1}: one or two text lines`);
    for (const line of lines) {
      assert.ok(line.trim() !== '', `cue ${k + 1}: no empty line inside a cue`);
      if (vtt) assert.ok(!/[<>]|&(?!(amp|lt|gt);)/.test(line), `cue ${k + 1}: "${line}" is escaped`);
    }
    const text = lines.join('\n');
    const shown = vtt ? text.replace(/&(amp|lt|gt);/g, (_, e) => ({ amp: '&', lt: '<', gt: '>' })[e]) : text;
    return [ms(m, 1), ms(m, 5), shown];
  });
  cues.forEach(([a, b], k) => {
    assert.ok(a < b, `cue ${k + 1}: ${a} ms is before ${b} ms`);
    if (k) assert.ok(cues[k - 1][0] <= a, `cue ${k + 1} starts no earlier than cue ${k}`);
  });
  return cues;
}

// The cues of `chunks` as the three published files hold them, and as the page's cue list shows them.
async function publishedFrom(chunks, dur) {
  const got = await page.evaluate(async ([c, d]) => {
    publishSubs(cuesFrom(c, d), 'Aufnahme.wav');
    const text = async (id) => (await fetch($(id).href)).text();
    const rows = [...$('cues').children].map((r) => r.lastChild.textContent);
    return { srt: await text('srt'), vtt: await text('vtt'), txt: await text('txt'), rows };
  }, [chunks, dur]);
  const srt = strictCues(got.srt, 'srt');
  assert.deepEqual(strictCues(got.vtt, 'vtt'), srt, 'WebVTT holds the cues of the SRT');
  assert.deepEqual(got.rows, srt.map(([, , t]) => t.replace('\n', ' ')), 'the cue list shows the same cues');
  assert.equal(got.txt, got.rows.join(' '));
  return srt;
}

test('recognised times as they come give valid subtitle files', async (t) => {
  const t170 = textOf(30, 170);
  const w = t170.split(' ');
  const third = (p) => w.slice(p * 10, p * 10 + 10).join(' ');
  const wrapped = (text) => page.evaluate((s) => wrap(s), text);
  const cases = [
    ['a start that is no finite number leaves its chunk out', [
      { timestamp: [NaN, 2], text: 'nan' }, { timestamp: [Infinity, null], text: 'unendlich' },
      { timestamp: [-Infinity, 1], text: 'minus' }, { timestamp: [null, 1], text: 'null' }, { timestamp: ['1', 2], text: 'text' },
      { timestamp: [1, 2], text: 'bleibt' }], 9,
      [[1000, 2000, 'bleibt']]],
    ['an end that is no finite number: the next start, or the recording\'s end for the last chunk', [
      { timestamp: [1, NaN], text: 'eins' }, { timestamp: [4, Infinity], text: 'zwei' }], 9,
      [[1000, 4000, 'eins'], [4000, 9000, 'zwei']]],
    ['negative times count from 0; a negative end is replaced', [
      { timestamp: [-1.5, 2], text: 'vorne' }, { timestamp: [-3, -1], text: 'ganz vorne' }, { timestamp: [4, 5], text: 'danach' }], 9,
      [[0, 2000, 'vorne'], [0, 4000, 'ganz vorne'], [4000, 5000, 'danach']]],
    ['a last chunk that starts after the recording\'s end lasts the minimum length', [
      { timestamp: [1, 2], text: 'drin' }, { timestamp: [5, null], text: 'spät' }], 2,
      [[1000, 2000, 'drin'], [5000, 6000, 'spät']]],
    ['an end before the start takes the next start', [
      { timestamp: [3, 1], text: 'rückwärts' }, { timestamp: [4, 6], text: 'vorwärts' }], 9,
      [[3000, 4000, 'rückwärts'], [4000, 6000, 'vorwärts']]],
    ['zero-length cues: the next start when it is later, else the minimum length; equal starts keep their order', [
      { timestamp: [2, 2], text: 'null lang' }, { timestamp: [2, 3], text: 'gleich' }, { timestamp: [3.5, 3.5], text: 'auch' },
      { timestamp: [6, 6.0004], text: 'unter einer ms' }], 9,
      [[2000, 3000, 'null lang'], [2000, 3000, 'gleich'], [3500, 6000, 'auch'], [6000, 9000, 'unter einer ms']]],
    ['starts out of order are sorted', [
      { timestamp: [5, 6], text: 'c' }, { timestamp: [1, 2], text: 'a' }, { timestamp: [3, 4], text: 'b' }, { timestamp: [1, 1.5], text: 'a2' }], 9,
      [[1000, 2000, 'a'], [1000, 1500, 'a2'], [3000, 4000, 'b'], [5000, 6000, 'c']]],
    ['a missing end whose next chunk starts earlier lasts the minimum length', [
      { timestamp: [5, null], text: 'später' }, { timestamp: [3, 4], text: 'früher' }], 9,
      [[3000, 4000, 'früher'], [5000, 6000, 'später']]],
    ['a long text with an unusable end shares the minimum length of each of its parts', [
      { timestamp: [10, NaN], text: t170 }], 5,
      [[10000, 11000, third(0)], [11000, 12000, third(1)], [12000, 13000, third(2)]]],
    ['a long text whose span is too short to give each part a millisecond', [
      { timestamp: [1, 1.001], text: t170 }], 1.001,
      [[1000, 2000, third(0)], [2000, 3000, third(1)], [3000, 4000, third(2)]]],
    ['times far beyond any recording stay plain timestamps', [
      { timestamp: [1e300, null], text: 'riesig' }, { timestamp: [1, 1e300], text: 'lang' }], 9,
      [[1000, 1e12, 'lang'], [1e12, 1e12 + 1000, 'riesig']]],
  ];
  for (const [name, chunks, dur, want] of cases) {
    await t.test(name, async () => {
      const expected = [];
      for (const [a, b, text] of want) expected.push([a, b, await wrapped(text)]);
      assert.deepEqual(await publishedFrom(chunks, dur), expected);
    });
  }
});

test('WebVTT escapes "&", "<" and ">" in cue text; SRT and text keep it; a long word stays one line', async () => {
  const x = 'x<y & Tom <b>fett</b>';
  const word = 'Donaudampfschifffahrtsgesellschaftskapitänsmütze';
  const cues = await publishedFrom([{ timestamp: [0, 1], text: x }, { timestamp: [1, 2], text: word }, { timestamp: [2, 3], text: 'a-->b &amp;' }], 3);
  assert.deepEqual(cues.map(([, , t]) => t), [x, word, 'a-->b &amp;']);
  const vtt = await page.evaluate(async () => (await fetch($('vtt').href)).text());
  assert.equal(vtt, `WEBVTT\n\n00:00:00.000 --> 00:00:01.000\nx&lt;y &amp; Tom &lt;b&gt;fett&lt;/b&gt;\n\n` +
    `00:00:01.000 --> 00:00:02.000\n${word}\n\n00:00:02.000 --> 00:00:03.000\na--&gt;b &amp;amp;\n`);
  // The browser's own WebVTT parser shows the texts as recognised.
  const shown = await page.evaluate(async () => {
    const video = document.createElement('video');
    const track = document.createElement('track');
    track.src = $('vtt').href;
    video.append(track);
    document.body.append(video);
    track.track.mode = 'hidden';
    await new Promise((resolve, reject) => {
      track.onload = resolve;
      track.onerror = reject;
    });
    const texts = [...track.track.cues].map((c) => c.getCueAsHTML().textContent);
    video.remove();
    return texts;
  });
  assert.deepEqual(shown, [x, word, 'a-->b &amp;']);
});
