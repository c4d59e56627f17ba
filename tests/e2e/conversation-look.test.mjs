// What a person sees of rendered messages in the real main page: diagram labels, the tool-call
// header's icon, and the user-message rail (hidden in narrow layouts, clear of the list's
// content, hover growth of the neighbours), in both languages.

import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { startAll } from '../kit/teardown.mjs';
import { harnessPath, launchBrowser, loadPage, startHarness } from './support/harness.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';
import { buildConversationBundle } from './support/conversation-bundle.mjs';

const guard = { timeout: caseLimitMs };
const outputDir = dirname(harnessPath());

let browser;
let standIn;
let harness;
let bundle;

async function openPage(locale, viewport = { width: 1280, height: 900 }) {
  const context = await browser.newContext({ viewport, locale: locale === 'zh' ? 'zh-CN' : 'en-US' });
  await context.addInitScript((language) => localStorage.setItem('kestrine-locale', language), locale);
  const page = await context.newPage();
  await bundle.route(page, harness);
  await loadPage(page, harness.url, { ready: () => window.__gatewayClient?.isConnected?.(), watched: [harness, standIn] });
  await bundle.mount(page);
  return { page, close: () => context.close() };
}

const table = '| name | value |\n|---|---|\n| alpha | 1 |\n| beta | 2 |';
const diagram = '```mermaid\nflowchart LR\n  A[Read the brief] --> B[Write the report]\n```';

// A conversation with several user messages, a table, a diagram and a tool call.
async function showConversation(page) {
  await page.evaluate(({ tableText, diagramText }) => {
    const { messageList } = window.kestrineConversation.view;
    const at = Date.now();
    const add = (id, role, content, extra = {}) => messageList.appendMessage({ id, role, content, createdAt: at, metadata: {}, ...extra });
    document.getElementById('messages').replaceChildren();
    add('u1', 'user', 'Summarise the figures');
    add('a1', 'assistant', tableText, { toolCalls: [{ name: 'filesystem', result: 'read 2 rows' }] });
    add('u2', 'user', 'Draw the steps');
    add('a2', 'assistant', diagramText);
    add('u3', 'user', 'Thanks');
    add('u4', 'user', 'One more');
    add('u5', 'user', 'And the last');
  }, { tableText: table, diagramText: diagram });
  await page.waitForSelector('.mermaid-rendered svg', { timeout: 30_000 });
  await page.waitForFunction(() => !document.getElementById('user-message-rail').hidden);
}

before(async () => {
  ({ browser, bundle, standIn } = await startAll({ browser: launchBrowser(), bundle: buildConversationBundle(), standIn: startStandIn() }));
  harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: standIn.port })] });
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  await standIn?.stop();
  bundle?.remove();
});

describe('rendered messages', () => {
  for (const locale of ['en', 'zh']) {
    test(`diagram labels, the tool icon and the rail (${locale})`, guard, async (t) => {
      const { page, close } = await openPage(locale);
      await showConversation(page);

      const labels = await page.locator('.mermaid-rendered svg text').allTextContents();
      assert.ok(labels.join(' ').includes('Read the brief'), `diagram labels: ${JSON.stringify(labels)}`);
      assert.ok(labels.join(' ').includes('Write the report'));
      assert.equal(await page.locator('.mermaid-rendered foreignObject').count(), 0);

      const header = page.locator('.tool-call-header');
      assert.equal((await header.textContent()).trim(), 'filesystem');
      assert.equal(await header.locator('.agent-vector-icon').count(), 1);

      const railRight = await page.$eval('#user-message-rail', (rail) => rail.getBoundingClientRect().right);
      const tableLeft = await page.$eval('.table-wrapper', (wrapper) => wrapper.getBoundingClientRect().left);
      assert.ok(tableLeft >= railRight, `the table starts at ${tableLeft}px, under the rail that ends at ${railRight}px`);

      const markers = page.locator('.user-message-rail-marker');
      assert.equal(await markers.count(), 5);
      await markers.nth(0).hover();
      await page.waitForTimeout(400);
      const scales = await page.$$eval('.user-message-rail-dot', (dots) => dots.map((dot) => {
        const matrix = getComputedStyle(dot).transform;
        return matrix === 'none' ? 1 : Number(new DOMMatrix(matrix).a.toFixed(2));
      }));
      assert.deepEqual(scales, [1.8, 1.4, 1.22, 1.08, 1]);

      const shot = join(outputDir, `conversation-look-${locale}.png`);
      await page.screenshot({ path: shot, animations: 'disabled' });
      t.diagnostic(`screenshot of rendered messages (${locale}): ${shot}`);
      await close();
    });
  }

  test('the rail is not shown when the list is narrower than 480 px', guard, async () => {
    const { page, close } = await openPage('en', { width: 460, height: 800 });
    await showConversation(page);
    assert.equal(await page.$eval('#user-message-rail', (rail) => getComputedStyle(rail).display), 'none');
    await close();
  });
});
