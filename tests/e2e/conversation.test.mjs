// The conversation view in the real main page against the stand-in gateway: a paged history
// with older pages loaded on scroll, and a scripted turn streamed into the view with its
// activity timeline, an approval answered by a click, and the finished answer.

import assert from 'node:assert/strict';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { startAll } from '../kit/teardown.mjs';
import { harnessPath, launchBrowser, loadPage, startHarness } from './support/harness.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';
import { buildConversationBundle } from './support/conversation-bundle.mjs';

const guard = { timeout: caseLimitMs };
const viewport = { width: 1280, height: 900 };
const outputDir = dirname(harnessPath());
const seededChats = 12;

let browser;
let standIn;
let harness;
let bundle;
let page;

async function openConversationPage() {
  const context = await browser.newContext({ viewport, locale: 'en-US' });
  await context.addInitScript(() => localStorage.setItem('kestrine-locale', 'en'));
  const opened = await context.newPage();
  const errors = [];
  opened.on('pageerror', (error) => errors.push(error.message));
  await bundle.route(opened, harness);
  await loadPage(opened, harness.url, { ready: () => window.__gatewayClient?.isConnected?.(), watched: [harness, standIn] });
  await bundle.mount(opened);
  return { page: opened, errors };
}

const select = (sessionId) => page.evaluate((id) => window.kestrineConversation.view.selectSession(id), sessionId);

before(async () => {
  ({ browser, bundle, standIn } = await startAll({
    browser: launchBrowser(),
    bundle: buildConversationBundle(),
    standIn: startStandIn({ env: { STANDIN_DELAY_MS: '5' } }),
  }));
  harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: standIn.port })] });
  ({ page } = await openConversationPage());
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  await standIn?.stop();
  bundle?.remove();
});

describe('conversation view', () => {
  let historySession;

  test('opens a paged history and loads the older page above the first message on scroll', guard, async () => {
    historySession = await page.evaluate(async (count) => {
      const client = window.__gatewayClient;
      const { session } = await client.request('sessions.create', { title: 'History' });
      for (let index = 0; index < count; index += 1) await client.chat(`history message ${index}`, session.id, []);
      return session.id;
    }, seededChats);
    await select(historySession);
    await page.waitForSelector('#messages > .load-more-hint');
    assert.equal(await page.locator('#messages > .message').count(), 20);
    const anchorId = await page.getAttribute('#messages > .message', 'data-message-id');

    await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => resolve(true))));
    await page.evaluate(() => {
      const list = document.getElementById('messages');
      list.scrollTop = 0;
      list.dispatchEvent(new Event('scroll'));
    });
    await page.waitForFunction((total) => document.querySelectorAll('#messages > .message').length === total, seededChats * 2);
    assert.equal(await page.locator('#messages > .load-more-hint').count(), 0);

    const order = await page.$$eval('#messages > .message', (nodes) => nodes.map((node) => Number(node.dataset.messageCreatedAt)));
    assert.deepEqual(order, [...order].sort((a, b) => a - b));
    const firstText = await page.textContent('#messages > .message .markdown-body');
    assert.equal(firstText.trim(), 'history message 0');
    const offset = await page.evaluate((id) => {
      const list = document.getElementById('messages');
      const anchor = [...list.children].find((node) => node.dataset.messageId === id);
      return anchor.getBoundingClientRect().top - list.getBoundingClientRect().top;
    }, anchorId);
    assert.ok(Math.abs(offset) < 40, `the anchor moved to ${offset}px from the top`);
  });

  test('a long history keeps only the turns around the view: scrolling up shows each one, and the rail jumps to the first', guard, async () => {
    const turns = 40;
    const sessionId = await page.evaluate(async (count) => {
      const client = window.__gatewayClient;
      const { session } = await client.request('sessions.create', { title: 'Long' });
      for (let index = 1; index <= count; index += 1) await client.chat(`long question ${index}`, session.id, []);
      return session.id;
    }, turns);
    await select(sessionId);
    await page.waitForSelector('#messages > .message.assistant');
    const seen = await page.evaluate(async () => {
      const list = document.getElementById('messages');
      const questions = new Set();
      const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      const note = () => list.querySelectorAll(':scope > .message.user .markdown-body').forEach((node) => questions.add(node.textContent.trim()));
      let mostChildren = 0;
      for (let rounds = 0; rounds < 400; rounds += 1) {
        note();
        mostChildren = Math.max(mostChildren, list.children.length);
        const first = list.querySelector(':scope > .message.user .markdown-body')?.textContent.trim();
        if (list.scrollTop === 0 && first === 'long question 1' && !list.querySelector(':scope > .load-more-hint')) break;
        list.scrollTop -= 300;
        list.dispatchEvent(new Event('scroll'));
        await frame();
      }
      return { questions: [...questions], mostChildren, parkedBelow: !!list.querySelector(':scope > .turn-spacer') };
    });
    const expected = Array.from({ length: turns }, (_, index) => `long question ${index + 1}`);
    assert.deepEqual(expected.filter((text) => !seen.questions.includes(text)), []);
    assert.ok(seen.mostChildren < turns * 2, `the list held ${seen.mostChildren} children`);
    assert.ok(seen.parkedBelow, 'at the top, the turns far below stand in a spacer');

    await page.evaluate(() => {
      const list = document.getElementById('messages');
      list.scrollTop = list.scrollHeight;
    });
    await page.waitForFunction(() => !document.querySelector('#messages > .message.user .markdown-body')?.textContent.includes('long question 1'));
    await page.locator('#user-message-rail .user-message-rail-marker').first().dispatchEvent('click');
    const top = await page.evaluate(() => {
      const list = document.getElementById('messages');
      const first = [...list.querySelectorAll(':scope > .message.user')].find((node) => node.textContent.includes('long question 1'));
      return first && first.getBoundingClientRect().top - list.getBoundingClientRect().top;
    });
    assert.ok(top !== undefined && top >= 0 && top < 100, `the first question is ${top}px into the view`);
  });

  test('streams a scripted turn: timeline, approval by click, streamed answer, completion', guard, async (t) => {
    // Slow pacing: an answer streamed in less than the view's first draw is only drawn when it completes.
    const input = 'Show me the plan [timeline] [approval] [slow]';
    const sessionId = await page.evaluate(async (text) => {
      const client = window.__gatewayClient;
      const { view } = window.kestrineConversation;
      const { session } = await client.request('sessions.create', { title: 'Timeline' });
      await view.selectSession(session.id);
      window.__streamSeen = false;
      new MutationObserver(() => {
        const body = document.querySelector('#streaming-message .markdown-body');
        if (body?.textContent.trim()) window.__streamSeen = true;
      }).observe(document.getElementById('messages'), { subtree: true, childList: true, characterData: true });
      view.messageList.appendMessage({ id: 'local-user-1', role: 'user', content: text, createdAt: Date.now(), metadata: {} });
      await client.submitChat(text, session.id, [], {});
      return session.id;
    }, input);

    await page.waitForSelector('section.agent-activity.status-running');
    const allow = page.locator('.agent-activity-approval-button.allow');
    await allow.waitFor();
    assert.equal(await page.textContent('.agent-activity-approval-prompt code'), 'filesystem');
    await allow.click();

    await page.waitForSelector('section.agent-activity.status-completed', { state: 'attached' });
    await page.waitForSelector('#messages > .message.assistant:not(.streaming) .table-wrapper');
    assert.equal(await page.evaluate(() => window.__streamSeen), true);
    assert.equal(await page.locator('#streaming-message').count(), 0);

    const section = page.locator('section.agent-activity');
    if (await section.evaluate((node) => node.classList.contains('collapsed'))) await section.locator('.agent-activity-header').click();
    for (const summary of await page.locator('.agent-activity-group-summary').all()) await summary.click();
    const timelineText = await section.textContent();
    assert.match(timelineText, /Plan: inspect the workspace/);
    assert.match(timelineText, /阶段 1：检查工作区/);
    assert.doesNotMatch(timelineText, /阶段 1 已完成/);
    assert.doesNotMatch(timelineText, /hunter2|sk-stand-in/);
    assert.match(await page.textContent('.agent-activity-item.category-cli .agent-activity-item-command'), /\[REDACTED\]/);
    assert.equal(await page.locator('.agent-activity-item.kind-model').count(), 0);
    assert.ok(await page.locator('.agent-activity-item.kind-subagent').count() > 0);
    assert.match(await section.locator('.agent-activity-title').textContent(), /^Processed in \d+s$/);
    const written = standIn.frames().filter(({ frame }) => frame.type === 'tool.approval.resolve');
    assert.equal(written.at(-1)?.frame.payload.decision, 'approved');

    const english = join(outputDir, 'conversation-turn-en.png');
    await page.screenshot({ path: english, animations: 'disabled' });
    t.diagnostic(`screenshot of a finished turn (English): ${english}`);

    await page.evaluate(() => window.kestrineConversation.setLocale('zh'));
    await select(historySession);
    await select(sessionId);
    await page.waitForSelector('section.agent-activity.status-completed');
    const restored = page.locator('section.agent-activity');
    if (await restored.evaluate((node) => node.classList.contains('collapsed'))) await restored.locator('.agent-activity-header').click();
    assert.match(await restored.locator('.agent-activity-title').textContent(), /^已处理/);
    const chinese = join(outputDir, 'conversation-turn-zh.png');
    await page.screenshot({ path: chinese, animations: 'disabled' });
    t.diagnostic(`screenshot of a finished turn (Chinese): ${chinese}`);
  });
});
