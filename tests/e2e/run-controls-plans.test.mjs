// Run controls in the real main page against the stand-in gateway: a plan chosen in the
// work-mode select waits for approval and runs once approved, a clarification form is answered
// and the run goes on, a conversation left while it runs shows on return what arrived meanwhile,
// a run that completes in a window without focus starts the completion sound.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { createSession, saveScreenshot, selectSession, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let opened;
let page;

// Enter within half a second of the last submit is taken for a repeat and ignored.
async function send(text) {
  await new Promise((resolve) => setTimeout(resolve, 600));
  await page.fill('#message-input', text);
  await page.press('#message-input', 'Enter');
}

const runtimeState = (sessionId) => page.evaluate((id) => window.__kestrineRunControls.runtime.runtimeState(id)?.state ?? 'idle', sessionId);
const waitForIdleSend = () => page.waitForFunction(() => document.getElementById('send-btn').dataset.mode !== 'stop', null, { timeout: 60_000 });

async function openNewSession(title) {
  const sessionId = await createSession(page, { title });
  await selectSession(page, sessionId);
  await page.waitForFunction(() => !document.querySelector('.history-loading'));
  return sessionId;
}

// The same page in Chinese on the same harness, opened on the given session.
async function chinesePage(sessionId) {
  const context = await opened.browser.newContext({ viewport: { width: 1200, height: 820 }, locale: 'zh-CN' });
  await context.addInitScript(() => {
    localStorage.setItem('kestrine-locale', 'zh');
    localStorage.setItem('kestrine-test-hooks', '1');
  });
  const zh = await context.newPage();
  await zh.goto(opened.harness.url);
  await zh.waitForFunction(() => window.__kestrinePanel?.reloadEntities && window.__gatewayClient?.isConnected?.());
  await zh.evaluate((id) => document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: id } })), sessionId);
  return { page: zh, close: () => context.close() };
}

before(async () => {
  opened = await startPanelPage({ viewport: { width: 1200, height: 820 } });
  ({ page } = opened);
  // Counts the tones the completion sound starts, through the real audio nodes, and the
  // attention requests the page sends to the host.
  await opened.context.addInitScript(() => {
    window.__tonesStarted = 0;
    window.__flashCalls = 0;
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function countedSend(data) {
      if (typeof data === 'string' && data.includes('"window_flash_frame"')) window.__flashCalls += 1;
      return send.call(this, data);
    };
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function countedStart(...args) {
      window.__tonesStarted += 1;
      return start.apply(this, args);
    };
  });
  await page.reload();
  await page.waitForFunction(() => window.__kestrinePanel?.reloadEntities && window.__gatewayClient?.isConnected?.() && window.__kestrineRunControls);
});

after(async () => {
  await opened?.stop();
});

describe('run controls', () => {
  test('a plan chosen in the work-mode select waits for approval, and runs once approved', guard, async (t) => {
    const sessionId = await openNewSession('Plan run');
    await page.selectOption('#work-mode-select', 'plan');
    await page.waitForFunction(() => window.__kestrineRunControls.currentWorkMode() === 'plan');
    await send('Plan the move');
    await page.waitForSelector('#plan-interaction:not([hidden]) .plan-approval-form', { timeout: 60_000 });
    assert.equal(await page.textContent('#plan-interaction .plan-interaction-title'), 'Plan revision 1 is ready');
    assert.equal(await page.isVisible('.input-row'), false);
    assert.equal(await page.isDisabled('#work-mode-select'), true);
    await page.waitForSelector('#messages .plan-document-preview h1');
    assert.match(await page.textContent('#messages .plan-document-preview'), /Read the request: Plan the move/);
    await waitForIdleSend();
    assert.equal(await runtimeState(sessionId), 'awaiting_plan_approval');
    await saveScreenshot(page, 'run-controls-plan-approval-en', t);
    const zh = await chinesePage(sessionId);
    await zh.page.waitForSelector('#plan-interaction:not([hidden]) .plan-approval-form');
    assert.equal(await zh.page.textContent('#plan-interaction .plan-primary-btn'), '确认选择');
    await saveScreenshot(zh.page, 'run-controls-plan-approval-zh', t);
    await zh.close();

    await page.check('#plan-interaction input[value="execute"]');
    assert.equal(await page.textContent('#plan-interaction .plan-primary-btn'), 'Start execution');
    await page.click('#plan-interaction .plan-primary-btn');
    await page.waitForSelector('#plan-interaction', { state: 'hidden' });
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.assistant:not(.streaming)')]
      .some((node) => node.textContent.includes('I read your request "# Plan 1')), null, { timeout: 60_000 });
    assert.equal(await page.isVisible('.input-row'), true);
    const approvals = opened.standIn.frames().filter(({ frame }) => frame.type === 'plan.approve').map(({ frame }) => frame.payload);
    assert.deepEqual(approvals.map(({ sessionId: id, revision }) => [id, revision]), [[sessionId, 1]]);
    await page.waitForFunction((id) => window.__kestrineRunControls.stateOf(id)?.plan?.status === 'completed', sessionId);
    await page.selectOption('#work-mode-select', 'normal');
    await page.waitForFunction(() => window.__kestrineRunControls.currentWorkMode() === 'normal');
  });

  test('a clarification form is answered and the run goes on with the answer', guard, async (t) => {
    await openNewSession('Clarification');
    await send('Make a report [question]');
    await page.waitForSelector('#user-input-interaction:not([hidden]) .plan-question-form', { timeout: 60_000 });
    assert.equal(await page.textContent('#user-input-interaction .plan-interaction-title'), 'Your input is needed');
    assert.match(await page.textContent('#user-input-interaction legend'), /Which format should the result have\?/);
    await saveScreenshot(page, 'run-controls-question-en', t);
    await page.check('#user-input-interaction input[value="plain"]');
    await page.fill('#user-input-interaction .plan-other-input', '');
    await page.click('#user-input-interaction .plan-primary-btn');
    await page.waitForSelector('#user-input-interaction', { state: 'hidden' });
    const resolved = opened.standIn.frames().filter(({ frame }) => frame.type === 'user.input.resolve').map(({ frame }) => frame.payload);
    assert.deepEqual(resolved.at(-1).answers, [{ questionId: 'format', optionIds: ['plain'] }]);
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.assistant:not(.streaming)')]
      .some((node) => node.textContent.includes('I read your request "plain"')), null, { timeout: 60_000 });
    assert.equal(await page.isVisible('.input-row'), true);
  });

  test('the question form in Chinese', guard, async (t) => {
    const sessionId = await openNewSession('提问');
    await send('Make a report [question]');
    await page.waitForSelector('#user-input-interaction:not([hidden]) .plan-question-form', { timeout: 60_000 });
    const zh = await chinesePage(sessionId);
    await zh.page.waitForSelector('#user-input-interaction:not([hidden]) .plan-question-form');
    assert.notEqual(await zh.page.textContent('#user-input-interaction .plan-interaction-title'), 'Your input is needed');
    await saveScreenshot(zh.page, 'run-controls-question-zh', t);
    await zh.close();
    await page.click('#user-input-interaction .plan-cancel-btn');
    await page.waitForSelector('#user-input-interaction', { state: 'hidden' });
  });

  test('a conversation left while it runs shows on return everything that arrived meanwhile', guard, async () => {
    const running = await openNewSession('Left running');
    const other = await createSession(page, { title: 'Elsewhere' });
    await send('A long answer please [slow]');
    await page.waitForSelector('#streaming-message', { timeout: 60_000 });
    await selectSession(page, other);
    // Tokens keep arriving for the conversation left behind; a loaded machine may take a while.
    const buffered = await (await page.waitForFunction((id) => window.__kestrineRunControls.messages.streamTextBySession.get(id) || null,
      running, { timeout: 30_000 })).jsonValue();
    assert.ok(buffered.length > 0);
    await selectSession(page, running);
    const shown = await page.waitForFunction((text) => {
      const node = document.querySelector('#streaming-message, #messages > .message.assistant:last-of-type');
      return node && node.textContent.includes(text.trim()) ? node.textContent : null;
    }, buffered, { timeout: 10_000 });
    assert.ok((await shown.jsonValue()).includes(buffered.trim()));
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.assistant:not(.streaming)')]
      .some((node) => node.textContent.includes('I read your request "A long answer please [slow]"')), null, { timeout: 60_000 });
    assert.equal(await page.locator('#messages > .message.assistant:not(.streaming)').count(), 1);
  });

  test('a run that completes while the window has no focus starts the completion sound', guard, async () => {
    await openNewSession('Unfocused');
    await page.evaluate(() => {
      window.__tonesStarted = 0;
      window.__flashCalls = 0;
      document.hasFocus = () => false;
    });
    await send('Tell me when done');
    await page.waitForFunction(() => window.__tonesStarted >= 3, null, { timeout: 60_000 });
    await page.waitForFunction(() => window.__flashCalls === 1);
    const failed = await openNewSession('Failing unfocused');
    await page.evaluate(() => { window.__tonesStarted = 0; window.__flashCalls = 0; });
    await send('This one fails [fail]');
    await page.waitForFunction((id) => window.__kestrineRunControls.runtime.runtimeState(id)?.state === 'error', failed, { timeout: 60_000 });
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.deepEqual(await page.evaluate(() => [window.__tonesStarted, window.__flashCalls]), [0, 0]);
  });

  test('a held goal shows its strip with the round and resume', guard, async (t) => {
    const sessionId = await openNewSession('Goal');
    await page.selectOption('#work-mode-select', 'goal');
    await page.waitForFunction(() => window.__kestrineRunControls.currentWorkMode() === 'goal');
    await send('Write the note [goal-hold]');
    await page.waitForSelector('#goal-strip:not([hidden]) .goal-strip-chip.is-paused', { timeout: 60_000 });
    assert.equal(await page.textContent('#goal-strip .goal-strip-progress'), 'Round 1/3 · 0/2 criteria passed');
    assert.deepEqual(await page.$$eval('#goal-strip [data-goal-action]', (nodes) => nodes.map((node) => node.dataset.goalAction)), ['resume', 'cancel']);
    await saveScreenshot(page, 'run-controls-goal-en', t);
    const zh = await chinesePage(sessionId);
    await zh.page.waitForSelector('#goal-strip:not([hidden]) .goal-strip-chip.is-paused');
    await saveScreenshot(zh.page, 'run-controls-goal-zh', t);
    await zh.close();
  });
});
