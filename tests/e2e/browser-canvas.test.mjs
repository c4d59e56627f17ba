// The agent's browser pane and the design canvas against the harness and the stand-in: the
// agent opens and addresses browser tabs of the open conversation through
// "browser.view.request" (the headless backend keeps a record of each view and runs no page
// script), and the canvas window takes an image sent from the main window, stores its
// snapshot and shows it again after a reload.

import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { pageUrl } from './support/harness.mjs';
import { createSession, expandPanel, panelState, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';
import { pngImage } from './support/png.mjs';

const guard = { timeout: caseLimitMs };

let run;
let page;
let sessionId;
let imageDir;

// Records what the page sends, then has the stand-in push `request` as the agent would.
async function agentAsks(payload) {
  const id = `agent-${Math.random().toString(36).slice(2)}`;
  await page.evaluate(async ({ frameId, body }) => {
    const client = window.__gatewayClient;
    if (!client.__sentFrames) {
      client.__sentFrames = [];
      const send = client.send.bind(client);
      client.send = (frame) => {
        client.__sentFrames.push(frame);
        return send(frame);
      };
    }
    await client.request('standin.control', { push: { type: 'browser.view.request', id: frameId, payload: body } });
  }, { frameId: id, body: payload });
  const handle = await page.waitForFunction((frameId) => window.__gatewayClient.__sentFrames
    .find((frame) => frame.type === 'browser.view.result' && frame.id === frameId)?.payload, id);
  return handle.jsonValue();
}

before(async () => {
  imageDir = mkdtempSync(join(tmpdir(), 'kestrine-canvas-'));
  writeFileSync(join(imageDir, 'mock.png'), pngImage(64, 48, (x, y) => [220, 90 + y, 40 + x]));
  run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
  ({ page } = run);
  sessionId = await createSession(page, { title: 'Browser test' });
  await selectSession(page, sessionId);
});

after(async () => {
  await run?.stop();
  if (imageDir) rmSync(imageDir, { recursive: true, force: true });
});

describe('the agent\'s browser pane', () => {
  let label;

  test('opens a browser tab of the open conversation, shown in the side panel', guard, async (t) => {
    const opened = await agentAsks({ op: 'open', sessionId, url: 'https://example.test/start' });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    assert.match(opened.label, /^bv-/);
    ({ label } = opened);
    await page.waitForFunction(() => !document.getElementById('artifacts-panel').classList.contains('collapsed'));
    await page.waitForFunction(() => document.querySelector('.panel-tab.active .panel-tab-label')?.textContent === 'example.test');
    const active = (await panelState(page)).find((tab) => tab.active);
    assert.equal(active.kind, 'browser');
    assert.equal(`bv-${active.id}`, label);
    assert.equal(await page.inputValue('.browser-pane-address'), 'https://example.test/start');
    await saveScreenshot(page, 'browser-pane-en', t);
  });

  test('answers the tab list, history, take-over and the view\'s own refusals by op', guard, async () => {
    const list = await agentAsks({ op: 'list', sessionId });
    assert.deepEqual(list.tabs.map((tab) => [tab.label, tab.url]), [[label, 'https://example.test/start']]);
    const history = await agentAsks({ op: 'history', sessionId, query: 'example', limit: 500 });
    assert.deepEqual(history.history.map((entry) => entry.url), ['https://example.test/start']);
    assert.deepEqual(await agentAsks({ op: 'takeover', sessionId, label, on: true }), { ok: true });
    await page.waitForFunction(() => document.querySelector('.panel-tab.active .panel-tab-label')?.textContent === '🔴 example.test');
    assert.deepEqual(await agentAsks({ op: 'frames', sessionId, label }), { ok: true, frames: [], contexts: [] });
    const cdp = await agentAsks({ op: 'cdp', sessionId, label, method: 'Runtime.evaluate', params: { expression: '1' } });
    assert.equal(cdp.error, 'the headless backend loads no page into browser views');
    const cases = [
      [{ op: 'prepare', sessionId, label: 'bv-other' }, { error: 'tab_not_found' }],
      [{ op: 'zap', sessionId, label }, { error: 'unknown op: zap' }],
      [{ op: 'list', sessionId: 'no-such-session' }, { error: 'unknown session: no-such-session' }],
      [{ op: 'history', sessionId, clear: true }, { ok: true, history: [] }],
    ];
    for (const [request, expected] of cases) assert.deepEqual(await agentAsks(request), expected, JSON.stringify(request));
  });

  test('tells the gateway which conversation is open', guard, async () => {
    await page.waitForFunction((id) => window.__gatewayClient.__sentFrames
      .some((frame) => frame.type === 'browser.session.active' && frame.payload?.sessionId === id), sessionId, { timeout: 20_000 });
  });

  test('shows its pane in Chinese too, restored with the conversation\'s panel after a reload', guard, async (t) => {
    await run.context.addInitScript(() => localStorage.setItem('kestrine-locale', 'zh'));
    await page.reload();
    await page.waitForFunction(() => window.__gatewayClient?.isConnected?.() && window.__kestrinePanel?.reloadEntities);
    await selectSession(page, sessionId);
    await expandPanel(page);
    await page.waitForSelector('.browser-pane .browser-pane-address');
    assert.equal(await page.getAttribute('.browser-pane-address', 'placeholder'), '输入网址');
    await saveScreenshot(page, 'browser-pane-zh', t);
  });
});

describe('the design canvas', () => {
  async function openCanvas(locale) {
    const canvas = await run.context.newPage();
    await canvas.addInitScript((language) => localStorage.setItem('kestrine-locale', language), locale);
    await canvas.goto(pageUrl(run.harness, '/canvas', { window: 'canvas' }));
    await canvas.waitForFunction(() => window.__kestrineCanvas);
    return canvas;
  }

  test('inserts an image sent from the main window, stores it and shows it again after a reload', guard, async (t) => {
    const canvas = await openCanvas('en');
    const path = join(imageDir, 'mock.png');
    const sent = await page.evaluate(([file]) => window.sendImageToCanvas(file, 'Mock'), [path]);
    assert.equal(sent, true);
    await canvas.waitForSelector('.canvas-node-image img[src^="data:image/png;base64,"]');
    assert.equal(await canvas.textContent('.canvas-caption'), 'Mock');
    await saveScreenshot(canvas, 'canvas-en', t);
    // Stored by path only, 800 ms after the change.
    const storedImage = () => page.evaluate(async (file) => {
      const reply = await window.__gatewayClient.request('canvas.load', {});
      return reply?.snapshot?.nodes?.some((node) => node.type === 'image' && node.path === file && !('src' in node)) === true;
    }, path);
    const deadline = Date.now() + 10_000;
    while (!(await storedImage()) && Date.now() < deadline) await new Promise((done) => setTimeout(done, 200));
    assert.equal(await storedImage(), true);
    await canvas.close();
    const reopened = await openCanvas('zh');
    await reopened.waitForSelector('.canvas-node-image img[src^="data:image/png;base64,"]');
    assert.equal(await reopened.textContent('.canvas-prompt-btn'), '发送给 Agent');
    await saveScreenshot(reopened, 'canvas-zh', t);
    await reopened.close();
  });
});
