// The text of a 1 MB bridge call (100,000 backslashes before a lone surrogate) made well formed in
// the real window: the bridge script of this checkout runs in a frame of the podcast page with a
// channel that notes when the text is posted. Reports the time from the call to the posted text
// (goal < 20 ms) beside a plain JSON.stringify of the same call, and the whole call through the
// window's own bridge to the shell's answer. Prints min / median / max.
// Run by hand after scripts/build.sh: node bench/bridge-call-text.mjs [rounds]
import fs from 'node:fs';
import path from 'node:path';
import { startPodcastWindow } from '../tests/e2e/display.mjs';
import { ROOT } from '../tests/page/harness.mjs';
import { delayStats } from './delay-stats.mjs';

const rounds = Number(process.argv[2] ?? 20);
const GOAL_MS = 20;
const bridgeScript = fs.readFileSync(path.join(ROOT, 'shell/platform/src/bridge.js'), 'utf8');

const win = await startPodcastWindow();
try {
  const times = await win.eval(`
    const text = 'a'.repeat(900000) + '\\\\'.repeat(100000) + '\\uD800';
    const call = { cmd: 'bench', args: { ['key \\uDC00']: text } };
    const frame = document.body.appendChild(document.createElement('iframe'));
    let posted = 0;
    const channel = { postMessage: () => { posted = performance.now(); return Promise.resolve('{"ok":null}'); } };
    frame.contentWindow.eval(${JSON.stringify(bridgeScript)})(channel, 'k', location.origin);
    const ipc = frame.contentWindow.__zorvekIpc;
    const out = { wellFormed: [], stringify: [], shell: [] };
    for (let i = 0; i < ${rounds}; i++) {
      const t0 = performance.now();
      await ipc.invoke(call.cmd, call.args);
      out.wellFormed.push(posted - t0);
      const t1 = performance.now();
      JSON.stringify(call);
      out.stringify.push(performance.now() - t1);
      const t2 = performance.now();
      await window.__zorvekIpc.invoke(call.cmd, call.args).catch(() => {});
      out.shell.push(performance.now() - t2);
    }
    frame.remove();
    return out;`, undefined);
  console.log(`call text made well formed and posted: ${delayStats(times.wellFormed)} (goal < ${GOAL_MS} ms)`);
  console.log(`plain JSON.stringify of the same call:  ${delayStats(times.stringify)}`);
  console.log(`whole call to the shell's answer:       ${delayStats(times.shell)}`);
} finally {
  await win.close();
}
