// Draws the page's artwork (mark, word mark, application icons) on a canvas in headless Chromium
// and writes the PNG files into shell/dist/assets. Run by hand after a change of the drawing:
//   node shell/tools/artwork/make-artwork.mjs
import fs from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const ASSETS = path.join(ROOT, 'shell/dist/assets');
const DEJAVU = '/usr/share/fonts/truetype/dejavu';
// Typefaces loaded into the drawing page under these family names.
const FONTS = { Art: `${DEJAVU}/DejaVuSans-Bold.ttf`, ArtCondensed: `${DEJAVU}/DejaVuSansCondensed-Bold.ttf` };

// Colours for dark grounds ("white") and for light grounds ("dark").
const PALETTES = {
  white: { letters: '#FFFFFF', accent: '#B48AF7', accentLight: '#D4B5FE' },
  dark: { letters: '#1C1C1E', accent: '#8F5BEA', accentLight: '#8F5BEA' },
};

// [file, kind, width, height, palette]
const FILES = [
  ['logo-word-white.png', 'word', 400, 81, 'white'],
  ['logo-word-dark.png', 'word', 400, 81, 'dark'],
  ['logo-mark-white.png', 'mark', 291, 64, 'white'],
  ['logo-mark-dark.png', 'mark', 291, 64, 'dark'],
  ['appicons/zorvek-podcast-180.png', 'icon', 180, 180, 'white'],
  ['appicons/zorvek-podcast-512.png', 'icon', 512, 512, 'white'],
  ['icons/podcast.png', 'icon', 256, 256, 'white'],
];

// Runs inside the page: draws one image and returns it as a PNG data URL.
async function drawInPage({ kind, width, height, palette, fonts }) {
  const MARK_W = 291;
  const MARK_H = 64;
  // Speech-like levels of the waveform bars, in mark units (mark height 64).
  const BARS = [14, 26, 40, 22, 52, 34, 18, 44, 60, 38, 24, 48, 30, 16, 36, 50, 28, 20, 12];

  for (const [family, base64] of Object.entries(fonts)) {
    if ([...document.fonts].some((f) => f.family === family)) continue;
    const face = new FontFace(family, Uint8Array.from(atob(base64), (c) => c.charCodeAt(0)));
    await face.load();
    document.fonts.add(face);
  }

  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d');

  // The mark: a ring holding a K, followed by a row of waveform bars; drawn at (x, y), h high.
  function drawMark(x, y, h, withBars) {
    const u = h / MARK_H;
    ctx.save();
    ctx.translate(x, y);
    ctx.scale(u, u);
    const ring = ctx.createLinearGradient(0, 0, 0, MARK_H);
    ring.addColorStop(0, palette.accentLight);
    ring.addColorStop(1, palette.accent);
    ctx.strokeStyle = ring;
    ctx.lineWidth = 5;
    ctx.beginPath();
    ctx.arc(32, 32, 29, 0, Math.PI * 2);
    ctx.stroke();
    ctx.lineWidth = 6.5;
    ctx.lineCap = 'round';
    ctx.lineJoin = 'round';
    ctx.beginPath();
    ctx.moveTo(24, 18);
    ctx.lineTo(24, 46);
    ctx.moveTo(42, 18);
    ctx.lineTo(27, 32);
    ctx.lineTo(42, 46);
    ctx.stroke();
    if (withBars) {
      ctx.fillStyle = palette.letters;
      BARS.forEach((level, i) => {
        ctx.beginPath();
        ctx.roundRect(76 + i * 11, 32 - level / 2, 6, level, 3);
        ctx.fill();
      });
    }
    ctx.restore();
  }

  // Letter-spaced text in `family`, shrunk to fit maxWidth, its capitals centred on (cx, cy).
  function spacedText(parts, family, cx, cy, size, spacing, maxWidth) {
    const setFont = () => {
      ctx.font = `${size}px ${family}`;
      ctx.letterSpacing = `${spacing * size}px`;
    };
    const measure = () => parts.reduce((w, [t]) => w + ctx.measureText(t).width, 0);
    setFont();
    let w = measure();
    if (w > maxWidth) {
      size *= maxWidth / w;
      setFont();
      w = measure();
    }
    const capHeight = ctx.measureText('K').actualBoundingBoxAscent;
    // The spacing after the last letter is not part of the visible text.
    let x = cx - (w - spacing * size) / 2;
    for (const [t, colour] of parts) {
      ctx.fillStyle = colour;
      ctx.fillText(t, x, cy + capHeight / 2);
      x += ctx.measureText(t).width;
    }
  }

  if (kind === 'mark') {
    drawMark(0, 0, height, true);
  } else if (kind === 'word') {
    spacedText(
      [['KELMORA ', palette.letters], ['WORKS', palette.accent]],
      'ArtCondensed', width / 2, height / 2, height * 0.8, 0.04, width - 4,
    );
  } else {
    const s = width;
    const ground = ctx.createLinearGradient(0, 0, 0, s);
    ground.addColorStop(0, '#2a1d42');
    ground.addColorStop(1, '#151517');
    ctx.fillStyle = ground;
    ctx.beginPath();
    ctx.roundRect(0, 0, s, s, s * 0.22);
    ctx.fill();
    ctx.strokeStyle = 'rgba(255,255,255,.12)';
    ctx.lineWidth = Math.max(1, s / 180);
    ctx.beginPath();
    ctx.roundRect(ctx.lineWidth / 2, ctx.lineWidth / 2, s - ctx.lineWidth, s - ctx.lineWidth, s * 0.22);
    ctx.stroke();
    const markH = s * 0.42;
    drawMark(s / 2 - markH / 2, s * 0.14, markH, false);
    spacedText([['PODCAST', palette.letters]], 'Art', s / 2, s * 0.76, s * 0.13, 0.12, s * 0.72);
  }
  return canvas.toDataURL('image/png');
}

const fonts = {};
for (const [family, file] of Object.entries(FONTS)) fonts[family] = (await fs.readFile(file)).toString('base64');
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});
try {
  const page = await browser.newPage();
  for (const [file, kind, width, height, paletteName] of FILES) {
    const palette = PALETTES[paletteName];
    const url = await page.evaluate(drawInPage, { kind, width, height, palette, fonts });
    const out = path.join(ASSETS, file);
    await fs.mkdir(path.dirname(out), { recursive: true });
    await fs.writeFile(out, Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
    console.log(`${file}: ${width}×${height}`);
  }
} finally {
  await browser.close();
}
