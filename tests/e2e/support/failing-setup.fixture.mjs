// A browser test file whose set-up fails part-way, for the kit's own tests: kit.test.mjs runs it
// as a test run of its own. SETUP_FAILURE says how the set-up fails:
//   "throws"  it starts chromium, a stand-in and the harness together, the old way (nothing
//             assigned until all have started), and fails while they are still starting;
//   "hangs"   once they run it waits for ever, until the runner stops the file at its limit.

import { after, before, test } from 'node:test';
import { startAll } from '../../kit/teardown.mjs';
import { launchBrowser, startHarness } from './harness.mjs';
import { startStandIn } from './standin.mjs';

let browser;
let standIn;
let harness;

const failSoon = () => new Promise((resolve, reject) => setTimeout(() => reject(new Error('the set-up failed on purpose')), 200));

before(async () => {
  if (process.env.SETUP_FAILURE === 'throws') {
    [browser, standIn, harness] = await Promise.all([launchBrowser(), startStandIn(), startHarness(), failSoon()]);
  } else {
    ({ browser, standIn, harness } = await startAll({ browser: launchBrowser(), standIn: startStandIn(), harness: startHarness() }));
    console.log('started: chromium, the stand-in, kestrine-harness');
    await new Promise(() => {});
  }
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  await standIn?.stop();
});

test('never runs', () => {});
