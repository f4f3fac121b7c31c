// Test servers for the window on loopback.
import http from 'node:http';

// One handler on 127.0.0.1 and ::1 at the same port, since a ".localhost" name may resolve to
// either.
export async function listenOnLoopback(handler) {
  const v4 = http.createServer(handler);
  await new Promise((r) => v4.listen(0, '127.0.0.1', r));
  const { port } = v4.address();
  const v6 = http.createServer(handler);
  await new Promise((r) => v6.listen(port, '::1', r));
  return { port, close: () => Promise.all([v4, v6].map((s) => new Promise((r) => s.close(r)))) };
}
