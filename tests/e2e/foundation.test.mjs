// The page build, the host module and the host's command channel, end to end.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { ipcUrl, launchBrowser, pageUrl, startHarness } from './support/harness.mjs';
import { openHostProbe } from './support/host-probe.mjs';
import { rawCall } from './support/raw-ipc.mjs';

// A guard against a hang (a reply or event that never comes), not a timing check.
const guard = { timeout: caseLimitMs };

let harness;
let browser;

before(async () => {
  harness = await startHarness();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await harness?.stop();
});

// Waits until the page's first host call has answered, one way or the other.
async function hostStatus(page) {
  await page.waitForFunction(() => document.body.dataset.hostReady || document.body.dataset.hostError);
  return page.evaluate(() => ({
    ready: document.body.dataset.hostReady,
    error: document.body.dataset.hostError,
  }));
}

describe('pages', () => {
  test('the main page shows the version the host answers', guard, async () => {
    const page = await browser.newPage();
    await page.goto(harness.url);
    assert.deepEqual(await hostStatus(page), { ready: '1', error: undefined });
    assert.equal(await page.textContent('#app-version'), '1.7.2');
    assert.equal(await page.title(), 'Kestrine');
    assert.equal(await page.locator('#startup-loader').count(), 0);
    await page.close();
  });

  test('the other pages reach the host from their own windows', guard, async () => {
    for (const [path, window, element] of [
      ['/canvas', 'canvas', '#canvas-version'],
      ['/feedback', 'feedback-window', '#feedback-version'],
    ]) {
      const page = await browser.newPage();
      await page.goto(pageUrl(harness, path, { window }));
      assert.deepEqual(await hostStatus(page), { ready: '1', error: undefined }, path);
      assert.equal(await page.textContent(element), '1.7.2', path);
      await page.close();
    }
  });

  test('paths are served with the page-table fallback order', guard, async () => {
    for (const [path, marker] of [
      ['/', 'data-page="main"'],
      ['/canvas', 'data-page="canvas"'],
      ['/canvas.html', 'data-page="canvas"'],
      ['/nope/unknown', 'data-page="main"'],
      ['/Canvas', 'data-page="main"'],
    ]) {
      const response = await fetch(new URL(path, harness.origin));
      assert.equal(response.status, 200, path);
      assert.match(response.headers.get('content-type'), /^text\/html/, path);
      assert.ok((await response.text()).includes(marker), `${path} should serve the page with ${marker}`);
    }
  });
});

describe('command channel', () => {
  test('a connection without the right token is refused', guard, async () => {
    for (const token of [null, 'wrong', `${harness.token}x`, harness.token.slice(1)]) {
      const outcome = await rawCall(ipcUrl(harness, { token }), { id: 1, cmd: 'app.version', args: {} });
      assert.equal(outcome.answer, null, `token ${token} must get no answer`);
    }
  });

  test('an unknown command is answered with its error text', guard, async () => {
    const outcome = await rawCall(ipcUrl(harness), { id: 1, cmd: 'no_such_command', args: {} });
    assert.deepEqual(outcome.answer, { id: 1, ok: false, error: 'Command no_such_command not found' });
  });

  test('facility calls are refused outside the application windows', guard, async () => {
    const raw = await rawCall(ipcUrl(harness), {
      id: 4, window: 'settings', cmd: 'window.set_title', args: { label: 'settings', title: 'x' },
    });
    assert.deepEqual(raw.answer, { id: 4, ok: false, error: 'Command window.set_title not allowed by ACL' });

    const settingsPage = await browser.newPage();
    await settingsPage.goto(pageUrl(harness, '/', { window: 'settings' }));
    assert.deepEqual(await hostStatus(settingsPage), { ready: undefined, error: 'Command app.version not allowed by ACL' });
    await settingsPage.close();

    const probe = await openHostProbe(browser, harness, { window: 'settings' });
    const refusal = await probe.evaluate(() => window.kestrineHost.getCurrentWindow().setTitle('x').catch((text) => text));
    assert.equal(refusal, 'Command window.set_title not allowed by ACL');
    await probe.close();
  });

  test('the main window sets its title and reads it back', guard, async () => {
    const probe = await openHostProbe(browser, harness, { window: 'main' });
    const title = await probe.evaluate(async () => {
      const current = window.kestrineHost.getCurrentWindow();
      await current.setTitle('Kestrine — 测试');
      return current.title();
    });
    assert.equal(title, 'Kestrine — 测试');
    await probe.close();
  });

  test('an event emitted by a page reaches its own listener through the host', guard, async () => {
    const probe = await openHostProbe(browser, harness, { window: 'main' });
    const received = await probe.evaluate(async () => {
      const { listen, emit } = window.kestrineHost;
      let deliver;
      const arrived = new Promise((resolve) => { deliver = resolve; });
      const unlisten = await listen('e2e:ping', deliver);
      await emit('e2e:ping', { n: 1, text: '你好' });
      const event = await arrived;
      await unlisten();
      return event;
    });
    assert.deepEqual(received, { event: 'e2e:ping', payload: { n: 1, text: '你好' } });
    await probe.close();
  });
});
