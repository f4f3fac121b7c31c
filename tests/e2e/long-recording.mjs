// An hour-long recording handed to the page of a fresh window, by the file dialog or by a real drag
// from the drag source, as a user brings a podcast episode: how long until the page shows the file's
// line, how much memory the program and each of its helper processes took at their peak, and whether
// the window kept answering meanwhile. Shared by the window test and bench/file-drop.mjs.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { startPodcastWindow } from './display.mjs';
import { click, dragAndDrop, screenPoint, startDragSource } from './pointer.mjs';
import { descendants } from './processes.mjs';

// 60 minutes of 48 kHz 16-bit stereo: 691 MB, as a long episode comes.
export function makeLongRecording(folder, minutes = 60) {
  const minute = path.join(folder, 'eine-minute.wav');
  const file = path.join(folder, 'Folge 42 – eine Stunde.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', minute, 'synth', '60', 'sine', '300', 'sine', '440', 'vol', '0.3']);
  execFileSync('sox', [minute, file, 'repeat', String(minutes - 1)]);
  fs.rmSync(minute);
  return file;
}

function peakBytes(pid) {
  try {
    const line = fs.readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith('VmHWM:'));
    return Number(line.split(/\s+/)[1]) * 1024;
  } catch {
    return 0;
  }
}

// The peak resident size of the program and of its helper processes, summed by process name
// (the sandbox's launchers and proxies count under their own names).
function peaks(programPid) {
  const byName = { program: peakBytes(programPid) };
  for (const { pid, name } of descendants(programPid)) byName[name] = (byName[name] ?? 0) + peakBytes(pid);
  return byName;
}

// In the page: the wall-clock times at which the page has the file in hand (its info line says
// the file is being opened) and at which the line shows `name`, and the longest gap between two of
// the page's frames from now until then.
const watchFileLine = (name) => `
  const now = () => performance.timeOrigin + performance.now();
  let handedAt = null;
  const observer = new MutationObserver(() => { handedAt ??= now(); });
  observer.observe($('finfo'), { childList: true, characterData: true, subtree: true });
  window.__fileLine = new Promise((resolve) => {
    let last = performance.now(), longest = 0;
    const frame = (at) => {
      longest = Math.max(longest, at - last);
      last = at;
      if ($('finfo').textContent.startsWith(${JSON.stringify(name + ' · ')})) {
        observer.disconnect();
        resolve({ handedAt, shownAt: now(), frameGap: longest });
      } else {
        requestAnimationFrame(frame);
      }
    };
    requestAnimationFrame(frame);
  });
  return true;`;

// Hands `file` to the page of a fresh window by `way` ('dialog' or 'drop'); resolves with the
// milliseconds from the click or the release to the file's line (`ms`), of which the page had the
// file in hand after `handOverMs`; the peak memory by process; the longest stall of the program's
// main loop in between; and the page's longest frame gap. Reading and decoding the file after the
// hand-over is the page's own work, the same for both ways. `picture` names a PNG file for the web
// view as it then shows the file. `prepare(win)`, given, runs before the hand-over, and
// `measure(win)` after it, its answer coming back as `measured`.
export async function handOver(way, file, { picture, prepare, measure, timeoutMs = 120000 } = {}) {
  const win = await startPodcastWindow();
  try {
    await prepare?.(win);
    await win.eval(watchFileLine(path.basename(file)));
    const zone = await screenPoint(win, '#drop');
    let startedAt;
    await win.mainGap();
    if (way === 'dialog') {
      await win.choose(file);
      startedAt = await click(win.display, zone);
    } else {
      const source = await startDragSource(win.display, [file]);
      try {
        startedAt = await dragAndDrop(win.display, source, zone);
      } finally {
        source.close();
      }
    }
    await win.waitFor('return __fileLine.then(() => true)', `the file line after the ${way}`, timeoutMs);
    const mainStall = await win.mainGap();
    const { handedAt, shownAt, frameGap } = await win.eval('return __fileLine');
    if (picture) await win.snapshot(picture);
    return {
      way, ms: Math.round(shownAt - startedAt), handOverMs: Math.round(handedAt - startedAt),
      peaks: peaks(win.pid), mainStall, frameGap, measured: await measure?.(win),
    };
  } finally {
    await win.close();
  }
}

export const totalPeak = (result) => Object.values(result.peaks).reduce((a, b) => a + b, 0);
