// Serves the before/after player's two recordings to the page's media player in small pieces.
//
// Given a blob: address, the web view's media player receives the whole rest of the file in one
// piece on every load and every seek: for an hour-long recording seconds of waiting and hundreds
// of megabytes copied each time. Addresses below PLAYER_PATH are answered here instead, from the
// page's own Blob, one slice at a time as the player reads on. The page keeps the Blobs; this
// worker holds none, so it may be stopped and started again at any time.
'use strict';

const PLAYER_PATH = new URL('player/', self.registration.scope).pathname;
const SLICE_BYTES = 1 << 18;
// A page that does not answer within this time has no such recording.
const ASK_TIMEOUT_MS = 5000;

self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (e) => e.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (e) => {
  const url = new URL(e.request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(PLAYER_PATH)) return;
  e.respondWith(answer(e.request, url.pathname.slice(PLAYER_PATH.length)));
});

async function answer(request, key) {
  const blob = await recordingFor(key);
  if (!blob) return new Response(null, { status: 404 });
  const span = byteSpan(request.headers.get('range'), blob.size);
  if (!span) return new Response(null, { status: 416, headers: { 'Content-Range': `bytes */${blob.size}` } });
  const headers = { 'Accept-Ranges': 'bytes', 'Content-Length': String(span.end - span.start) };
  if (blob.type) headers['Content-Type'] = blob.type;
  if (span.partial) headers['Content-Range'] = `bytes ${span.start}-${span.end - 1}/${blob.size}`;
  return new Response(slices(blob, span.start, span.end), { status: span.partial ? 206 : 200, headers });
}

// The recording `key` from whichever page of this scope holds it, each page asked once and all at
// the same time, so an address that no page knows is answered as soon as every page has said so.
async function recordingFor(key) {
  const pages = await self.clients.matchAll({ type: 'window' });
  return new Promise((resolve) => {
    let left = pages.length;
    if (!left) resolve(null);
    for (const page of pages) {
      ask(page, key).then((blob) => {
        if (blob) resolve(blob);
        else if (--left === 0) resolve(null);
      });
    }
  });
}

function ask(page, key) {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    const timer = setTimeout(() => resolve(null), ASK_TIMEOUT_MS);
    channel.port1.onmessage = (m) => {
      clearTimeout(timer);
      resolve(m.data instanceof Blob ? m.data : null);
    };
    page.postMessage({ playerSource: key }, [channel.port2]);
  });
}

// The bytes a Range header asks for, as [start, end) with `partial` set; the whole file when there
// is no header or one this worker does not serve (several ranges); null when nothing of the file is
// asked for.
function byteSpan(header, size) {
  const m = /^bytes=(\d*)-(\d*)$/.exec(header ?? '');
  if (!m || (m[1] === '' && m[2] === '')) return { start: 0, end: size, partial: false };
  const start = m[1] === '' ? Math.max(0, size - Number(m[2])) : Number(m[1]);
  const end = m[1] !== '' && m[2] !== '' ? Math.min(size, Number(m[2]) + 1) : size;
  return start < end ? { start, end, partial: true } : null;
}

// The bytes from `start` to `end` as a stream that reads one slice whenever the reader wants more,
// and ends with the last slice (a reader that has all the bytes it was told of may ask no more).
function slices(blob, start, end) {
  let at = start;
  return new ReadableStream({
    async pull(controller) {
      const next = Math.min(end, at + SLICE_BYTES);
      controller.enqueue(new Uint8Array(await blob.slice(at, next).arrayBuffer()));
      at = next;
      if (at >= end) controller.close();
    },
  }, { highWaterMark: 0 });
}
