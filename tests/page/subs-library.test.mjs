// The subtitle run with the real speech library from the npm install served at the CDN address
// and the model hub answering 404: the library asks for the chosen model and the run ends failed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { ROOT } from './harness.mjs';
import { subsSetup, CDN_LIB, useRecording, workers, box, waitIdle } from './subs-fixture.mjs';

// The CDN answers the package's bare path with the file named by its "jsdelivr" field.
const LIB = fs.readFileSync(path.join(ROOT, 'node_modules/@huggingface/transformers/dist/transformers.min.js'));

// Waits until no outside address has been asked for during half a second.
async function quiet(page) {
  for (let seen = -1; seen !== page.routed.length; ) {
    seen = page.routed.length;
    await new Promise((r) => setTimeout(r, 500));
  }
}

let s;
before(async () => {
  s = await subsSetup();
});
after(() => s.env.close());

test('the real library fetches the chosen model from the hub, and a missing model ends in the failed state', async (t) => {
  const page = await s.open({ lib: () => LIB });
  const logs = [];
  page.on('console', (m) => logs.push(m.text()));
  await useRecording(page, 2);
  for (const model of ['onnx-community/whisper-base', 'onnx-community/whisper-small']) {
    await t.test(model, async () => {
      page.routed.length = 0;
      await page.click(`#acc button[data-v="${model}"]`);
      await page.click('#sgo');
      await waitIdle(page);
      assert.deepEqual(await box(page), {
        bar: 0, text: 'Spracherkennung fehlgeschlagen. Bitte Internet prüfen und erneut versuchen.',
        sgo: true, sbox: true, sdl: false, cues: 0, msg: '',
      });
      const replies = (await workers(page)).at(-1).replies;
      assert.deepEqual(replies.map((r) => r.type), ['error']);
      const hub = `https://huggingface.co/${model}/resolve/main/`;
      assert.match(replies[0].message, new RegExp(hub.replaceAll('.', '\\.')));
      const [first, ...rest] = page.routed;
      assert.equal(first, CDN_LIB);
      assert.ok(rest.length > 0 && rest.every((u) => u.startsWith(hub)), rest.join('\n'));
      // The library may still have requests of this model under way when the run has failed; they
      // must not count for the next model.
      await quiet(page);
    });
  }
  assert.deepEqual(logs.filter((l) => l.includes('local path')), [], 'no model is looked for on the page\'s own host');
});
