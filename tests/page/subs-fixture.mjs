// Shared ground of the subtitle-run tests: the CDN address of the speech library answered by
// request routing on the browser context (so the module worker's own requests are answered too),
// a stand-in library module, and a record of every recognition worker the page makes.
import { setup } from './harness.mjs';

export const CDN_LIB = 'https://cdn.jsdelivr.net/npm/@huggingface/transformers@3.0.2';
export const JS_HEADERS = { 'content-type': 'text/javascript; charset=utf-8', 'access-control-allow-origin': '*' };

// A module with the library's call shapes for what the worker uses. `plan` drives it:
//   load: progress reports for the callback, or "hold" (wait for a `release` broadcast)
//   loadError / runError: a message to throw from `pipeline` / from the recognizer
//   run: "hold" steps before the recognizer returns; `out`: what it returns
//   gpu: "adapter" | "none" | "throws" puts a WebGPU stand-in on the worker's navigator
//   crashAfterRun: throws outside the worker's handler once recognition has begun
//   lateLoad: progress reports for the callback after `pipeline` has thrown
//   late: replies the module posts itself after `pipeline` has thrown or the recognizer has returned
// It reports what it was called with as replies of type "standin", which the page ignores.
export function standIn(plan) {
  return `
const plan = ${JSON.stringify(plan)};
const gpus = {
  adapter: { requestAdapter: async () => ({}) },
  none: { requestAdapter: async () => null },
  throws: { requestAdapter: async () => { throw new Error('no adapter'); } },
};
if (plan.gpu) Object.defineProperty(WorkerNavigator.prototype, 'gpu', { value: gpus[plan.gpu], configurable: true });
const channel = new BroadcastChannel('standin');
const release = () => new Promise((r) => channel.addEventListener('message', r, { once: true }));
const note = (what) => postMessage({ type: 'standin', ...what });
export const env = { allowLocalModels: true };
export async function pipeline(task, model, options) {
  const { progress_callback, ...rest } = options;
  note({ call: 'pipeline', task, model, options: rest, callback: typeof progress_callback, allowLocalModels: env.allowLocalModels });
  for (const step of plan.load ?? []) {
    if (step === 'hold') await release();
    else progress_callback(step);
  }
  if (plan.loadError) {
    afterwards(() => (plan.lateLoad ?? []).forEach(progress_callback));
    throw new Error(plan.loadError);
  }
  return async (audio, opts) => {
    const mid = audio.subarray(audio.length >> 2, (3 * audio.length) >> 2);
    note({ call: 'recognize', options: opts, kind: audio.constructor.name, length: audio.length,
      mean: mid.reduce((s, v) => s + v, 0) / mid.length });
    if (plan.crashAfterRun) setTimeout(() => { throw new Error('crash'); });
    for (const step of plan.run ?? []) if (step === 'hold') await release();
    if (plan.runError) throw new Error(plan.runError);
    afterwards(() => {});
    return plan.out;
  };
}
// Runs \`then\` and posts the late replies once the worker's own reply has gone out.
function afterwards(then) {
  setTimeout(() => {
    then();
    for (const m of plan.late ?? []) postMessage(m);
  }, 10);
}
`;
}

// Wraps the page's Worker so a test sees each worker's request, replies and termination.
function recordWorkers() {
  window.__workers = [];
  const Base = window.Worker;
  window.Worker = class extends Base {
    constructor(url, options) {
      super(url, options);
      this.rec = { options, replies: [], terminated: false };
      window.__workers.push(this.rec);
      this.addEventListener('message', (e) => this.rec.replies.push(e.data));
      this.addEventListener('error', () => this.rec.replies.push({ type: 'worker error' }));
    }
    postMessage(data, transfer) {
      const { audio, ...rest } = data;
      this.rec.request = { ...rest, kind: audio.constructor.name, length: audio.length };
      this.rec.transfer = transfer.length === 1 && transfer[0] === audio.buffer;
      super.postMessage(data, transfer);
      this.rec.leftAfterPost = audio.length;
    }
    terminate() {
      this.rec.terminated = true;
      super.terminate();
    }
  };
}

// One browser and server per test file; `open()` gives a podcast page whose CDN address answers
// with `lib()` (a module text, or null for a 404), asked anew for each request so a test can change
// it; every other outside address answers 404. `page.routed` lists the outside addresses asked for.
export async function subsSetup() {
  const env = await setup();
  return {
    env,
    // `prepare` may add init scripts to the page before it loads.
    async open({ lib, clock = false, prepare = async () => {} } = {}) {
      const page = await env.page(null);
      const context = page.context();
      page.routed = [];
      await context.route('**/*', (route) => {
        const url = route.request().url();
        if (url.startsWith(env.server.url)) return route.continue();
        page.routed.push(url);
        if (url === CDN_LIB) {
          const body = lib();
          if (body !== null) return route.fulfill({ status: 200, headers: JS_HEADERS, body });
        }
        return route.fulfill({ status: 404, headers: { 'access-control-allow-origin': '*' }, body: 'not found' });
      });
      await page.addInitScript(recordWorkers);
      await prepare(page);
      if (clock) await page.clock.install({ time: 0 });
      await page.goto(env.server.url + '/zorvek-podcast/index.html');
      return page;
    },
  };
}

// Makes `src` a silent recording of `seconds` at 48 kHz and `file` a file of `name`, then turns subtitles on.
export async function useRecording(page, seconds, name = 'Aufnahme.wav') {
  await page.evaluate(([s, n]) => {
    src = new AudioBuffer({ length: Math.round(s * 48000), sampleRate: 48000, numberOfChannels: 1 });
    file = new File([], n);
  }, [seconds, name]);
  await page.click('#subs button[data-v="on"]');
}

export const workers = (page) => page.evaluate(() => window.__workers);
export const release = (page) => page.evaluate(() => new BroadcastChannel('standin').postMessage('go'));

// Waits until the latest worker has sent a reply of `type` (and `count` of them).
export function replyOf(page, type, count = 1) {
  return page.waitForFunction(
    ([t, n]) => (window.__workers.at(-1)?.replies ?? []).filter((r) => r.type === t).length >= n,
    [type, count],
  );
}

// The subtitle box as the user sees it.
export function box(page) {
  return page.evaluate(() => ({
    bar: parseFloat($('sbar').style.width) / 100,
    text: $('stxt').textContent,
    sgo: !$('sgo').disabled,
    sbox: !$('sbox').hidden,
    sdl: !$('sdl').hidden,
    cues: $('cues').children.length,
    msg: $('msg').textContent,
  }));
}

export const waitIdle = (page) => page.waitForFunction(() => !$('sgo').disabled);
