// Run controls in the real main page against the stand-in gateway: the approval mode chosen in
// the composer makes the run ask, Allow lets it go on; follow-ups typed during a run wait in the
// strip, are edited and reordered there and run after it in that order; Stop ends the run and
// pauses the queue until it is resumed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createSession, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let opened;
let page;

const framesOf = (type) => opened.standIn.frames().filter(({ frame }) => frame.type === type).map(({ frame }) => frame);
const userTexts = () => page.$$eval('#messages > .message.user .markdown-body', (nodes) => nodes.map((node) => node.textContent.trim()));
const queueTexts = () => page.$$eval('.follow-up-queue-input', (inputs) => inputs.map((input) => input.value));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The stand-in logs a frame when it arrives; this waits for the last one of a type to match.
async function lastFrame(type, matches = () => true) {
  for (let waited = 0; waited < 10_000; waited += 50) {
    const frame = framesOf(type).at(-1);
    if (frame && matches(frame)) return frame;
    await pause(50);
  }
  throw new Error(`no ${type} frame arrived`);
}

async function openNewSession(title) {
  const sessionId = await createSession(page, { title });
  await selectSession(page, sessionId);
  return sessionId;
}

// Enter within half a second of the last submit counts as a repeat, so each send waits it out.
async function send(text) {
  await pause(600);
  await page.fill('#message-input', text);
  await page.press('#message-input', 'Enter');
}

async function waitForQueue(count) {
  await page.waitForFunction((total) => document.querySelectorAll('.follow-up-queue-row').length === total, count, { timeout: 30_000 });
}

async function waitUntilIdle() {
  await page.waitForFunction(() => document.getElementById('send-btn').dataset.mode !== 'stop'
    && !document.getElementById('typing-indicator'), null, { timeout: 60_000 });
}

before(async () => {
  opened = await startPanelPage({ viewport: { width: 1200, height: 820 } });
  ({ page } = opened);
});

after(async () => {
  await opened?.stop();
});

describe('run controls', () => {
  test('in "ask" mode the run asks before writing and Allow lets it go on', guard, async (t) => {
    const sessionId = await openNewSession('Ask first');
    assert.equal(await page.textContent('#approval-mode-label'), 'Risk-based');
    await page.click('#approval-mode-trigger');
    await page.click('.approval-mode-option[data-approval-mode="ask"]');
    assert.equal(await page.textContent('#approval-mode-label'), 'Approval needed');
    assert.deepEqual((await lastFrame('sessions.approval-mode.update')).payload, { sessionId, approvalMode: 'ask' });

    await send('Write me a note');
    const prompt = page.locator('.agent-activity-approval-prompt');
    await prompt.waitFor({ timeout: 30_000 });
    assert.equal(await prompt.locator('code').textContent(), 'filesystem');
    assert.equal(await prompt.locator('.agent-activity-approval-value.is-risk').textContent(), 'Medium risk (2)');
    assert.match(await prompt.locator('pre').textContent(), /"action": "write"/);
    assert.equal(await page.getAttribute('#approval-mode-trigger', 'title'), 'Approval level cannot be changed while a task is running');
    assert.equal(await page.isDisabled('#approval-mode-trigger'), true);
    await saveScreenshot(page, 'run-controls-approval-en', t);
    await prompt.locator('.agent-activity-approval-button.allow').click();

    await waitUntilIdle();
    assert.match(await page.textContent('#messages > .message.assistant:last-of-type'), /wrote stand-in-note/);
    assert.equal(framesOf('chat').at(-1).payload.approvalMode, 'ask');
    assert.equal(framesOf('tool.approval.resolve').at(-1).payload.decision, 'approved');
    assert.equal(await page.locator('.agent-activity-approval-prompt').count(), 0);
  });

  test('follow-ups queued during a run are edited and reordered in the strip and run after it', guard, async (t) => {
    await openNewSession('Queue');
    // The first run waits for its approval, so the queue can be worked on while it runs.
    await send('Long task [approval]');
    await page.locator('.agent-activity-approval-button.allow').waitFor({ timeout: 30_000 });
    await send('second task');
    await waitForQueue(1);
    assert.equal(await page.locator('[data-queue-action="up"]').count(), 0);
    await send('third task');
    await waitForQueue(2);
    assert.equal(await page.textContent('.follow-up-queue-count'), '2');

    const first = page.locator('.follow-up-queue-input').first();
    await first.fill('second task, edited');
    await first.press('Tab');
    await page.waitForFunction(() => document.querySelector('.follow-up-queue-input').value === 'second task, edited');
    await page.locator('.follow-up-queue-row').first().locator('[data-queue-action="down"]').click();
    assert.deepEqual(await queueTexts(), ['third task', 'second task, edited']);
    assert.equal((await lastFrame('chat.queue.update')).payload.input, 'second task, edited');
    assert.equal((await lastFrame('chat.queue.reorder')).payload.orderedIds.length, 2);
    await saveScreenshot(page, 'run-controls-queue-en', t);

    await page.locator('.agent-activity-approval-button.allow').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.textContent.includes('second task, edited')), null, { timeout: 60_000 });
    await waitUntilIdle();
    assert.deepEqual((await userTexts()).slice(-3), ['Long task [approval]', 'third task', 'second task, edited']);
    assert.equal(await page.isHidden('#follow-up-queue'), true);
  });

  test('Stop ends the run at once, pauses the queue, and Resume runs what waits', guard, async (t) => {
    await openNewSession('Stop');
    await send('Never finishes [approval]');
    await page.locator('.agent-activity-approval-button.allow').waitFor({ timeout: 30_000 });
    await send('afterwards');
    await waitForQueue(1);
    await pause(600);
    // The note is the page's own; the history reload after the run's end may replace it.
    const noted = page.evaluate(() => new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (![...document.querySelectorAll('#messages > .message.assistant')].some((node) => node.textContent.includes('⏹️ Current task stopped; the follow-up queue is paused'))) return;
        observer.disconnect();
        resolve(true);
      });
      observer.observe(document.getElementById('messages'), { childList: true, subtree: true, characterData: true });
    }));
    assert.equal(await page.getAttribute('#send-btn', 'data-mode'), 'stop');
    await page.click('#send-btn');
    assert.equal(await noted, true);
    await page.waitForSelector('.follow-up-queue-paused');
    assert.equal(await page.textContent('.follow-up-queue-paused'), 'Paused');
    assert.notEqual(await page.getAttribute('#send-btn', 'data-mode'), 'stop');
    assert.equal(framesOf('chat.stop').length, 1);
    await saveScreenshot(page, 'run-controls-stopped-en', t);
    await pause(800);
    assert.ok(!(await userTexts()).includes('afterwards'));

    await page.click('[data-queue-action="resume"]');
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.textContent.includes('afterwards')), null, { timeout: 60_000 });
    await waitUntilIdle();
    assert.ok(await lastFrame('chat.queue.resume'));
  });

  test('the run controls in Chinese', guard, async (t) => {
    await page.context().addInitScript(() => localStorage.setItem('kestrine-locale', 'zh'));
    await page.reload();
    await page.waitForFunction(() => window.__gatewayClient?.isConnected?.() && window.__kestrinePanel?.reloadEntities, null, { timeout: 60_000 });
    await openNewSession('中文');
    assert.equal(await page.textContent('#approval-mode-label'), '按风险审批');
    await page.click('#approval-mode-trigger');
    assert.equal(await page.textContent('.approval-mode-menu-title'), 'Kestrine 应如何审批操作？');
    await saveScreenshot(page, 'run-controls-menu-zh', t);
    await page.keyboard.press('Escape');
    await page.click('#message-input');
    await send('写一个笔记 [approval]');
    await page.locator('.agent-activity-approval-button.allow').waitFor({ timeout: 30_000 });
    await send('然后做这个');
    await waitForQueue(1);
    assert.equal(await page.textContent('.follow-up-queue-title'), '下一个任务');
    assert.equal(await page.textContent('.agent-activity-approval-value.is-risk'), '中风险 (2)');
    await saveScreenshot(page, 'run-controls-approval-zh', t);
    await page.locator('.agent-activity-approval-button.allow').click();
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.textContent.includes('然后做这个')), null, { timeout: 60_000 });
    await waitUntilIdle();
    assert.deepEqual(opened.errors, []);
  });
});
