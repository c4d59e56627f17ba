// The composer in the real main page against the stand-in gateway: a message sent with Enter
// shows at once and runs to its answer, a follow-up typed while it runs is queued and runs
// next, a pasted image and a file dropped through the host's drop event become attachments.

import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { ipcUrl } from './support/harness.mjs';
import { saveScreenshot, startPanelPage } from './support/panel.mjs';
import { rawCall } from './support/raw-ipc.mjs';
import { temporaryDirectory } from '../../gateway/testkit/standin.js';

const guard = { timeout: caseLimitMs };
// One red pixel.
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

let opened;
let page;

const userTexts = () => page.$$eval('#messages > .message.user .markdown-body', (nodes) => nodes.map((node) => node.textContent.trim()));
const statusText = () => page.textContent('#status-indicator .status-text');
const sendMode = () => page.getAttribute('#send-btn', 'data-mode');
const chatFrames = () => opened.standIn.frames().filter(({ frame }) => frame.type === 'chat').map(({ frame }) => frame.payload);

async function send(text) {
  await page.fill('#message-input', text);
  await page.press('#message-input', 'Enter');
}

async function waitForAnswers(count) {
  await page.waitForFunction((total) => document.querySelectorAll('#messages > .message.assistant:not(.streaming)').length >= total
    && !document.getElementById('typing-indicator'), count, { timeout: 60_000 });
}

before(async () => {
  opened = await startPanelPage({ viewport: { width: 1200, height: 760 } });
  ({ page } = opened);
  await page.waitForFunction(() => window.__kestrinePanel.conversationState.currentSession
    && document.querySelector('.agent-session-item.active'), null, { timeout: 60_000 });
});

after(async () => {
  await opened?.stop();
});

describe('composer', () => {
  test('Enter sends the message, which shows at once with the typing indicator and runs to its answer', guard, async (t) => {
    assert.equal(await sendMode(), 'disabled');
    await page.fill('#message-input', 'Hello <b>there</b> [slow]');
    assert.equal(await sendMode(), 'send');
    const shownAtOnce = page.evaluate(() => new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        const message = document.querySelector('#messages > .message.user');
        if (!message) return;
        observer.disconnect();
        resolve({ text: message.textContent, typing: Boolean(document.getElementById('typing-indicator')), sent: false });
      });
      observer.observe(document.getElementById('messages'), { childList: true, subtree: true });
    }));
    await page.press('#message-input', 'Enter');
    const first = await shownAtOnce;
    assert.match(first.text, /Hello <b>there<\/b> \[slow\]/);
    assert.equal(first.typing, true);
    assert.equal(await page.inputValue('#message-input'), '');
    await page.waitForFunction(() => document.getElementById('send-btn').dataset.mode === 'stop');
    assert.equal(await statusText(), 'Thinking');
    const badge = await page.waitForSelector('.agent-session-item.active .session-runtime-badge.session-runtime-running');
    assert.ok(badge);
    await waitForAnswers(1);
    assert.match(await page.textContent('#messages > .message.assistant:last-of-type'), /I read your request/);
    assert.equal(await statusText(), 'Ready');
    assert.equal(await sendMode(), 'disabled');
    assert.equal(await page.locator('.session-runtime-badge').count(), 0);
    const [payload] = chatFrames();
    assert.equal(payload.delivery, 'new');
    assert.equal(payload.input, 'Hello <b>there</b> [slow]');
    await saveScreenshot(page, 'composer-answer-en', t);
  });

  test('a follow-up typed while a run goes on is queued and runs after it', guard, async () => {
    await send('Long task [slow]');
    await page.waitForFunction(() => document.getElementById('send-btn').dataset.mode === 'stop');
    await page.fill('#message-input', 'And then this');
    assert.equal(await sendMode(), 'queue');
    assert.equal(await page.getAttribute('#send-btn', 'title'), 'Add to queue');
    const statusShown = page.evaluate(() => new Promise((resolve) => {
      const text = document.querySelector('#status-indicator .status-text');
      const observer = new MutationObserver(() => {
        if (text.textContent !== 'Added to the follow-up queue') return;
        observer.disconnect();
        resolve(true);
      });
      observer.observe(text, { childList: true, characterData: true, subtree: true });
    }));
    // Enter within half a second of the last submit is taken for a repeat and ignored.
    await new Promise((resolve) => setTimeout(resolve, 600));
    await page.press('#message-input', 'Enter');
    assert.equal(await statusShown, true);
    assert.deepEqual((await userTexts()).slice(-1), ['Long task [slow]']);
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.textContent.includes('And then this')), null, { timeout: 60_000 });
    await waitForAnswers(3);
    const texts = await userTexts();
    assert.deepEqual(texts.slice(-2), ['Long task [slow]', 'And then this']);
    assert.equal(texts.filter((text) => text === 'And then this').length, 1);
    assert.equal(chatFrames().at(-1).delivery, 'queue');
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent === 'Ready');
  });

  test('the stop button ends a running turn at once and its late frames leave it ended', guard, async () => {
    await send('Stop me [slow]');
    await page.waitForFunction(() => document.getElementById('send-btn').dataset.mode === 'stop');
    await new Promise((resolve) => setTimeout(resolve, 600));
    // The note is the page's own; the history reload after the run's end replaces it.
    const noted = page.evaluate(() => new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (![...document.querySelectorAll('#messages > .message.assistant')].some((node) => node.textContent.includes('⏹️ Stopped'))) return;
        observer.disconnect();
        resolve(true);
      });
      observer.observe(document.getElementById('messages'), { childList: true, subtree: true });
    }));
    await page.click('#send-btn');
    assert.equal(await noted, true);
    assert.equal(await sendMode(), 'disabled');
    await new Promise((resolve) => setTimeout(resolve, 1500));
    assert.equal(await sendMode(), 'disabled');
    assert.equal(await page.locator('#typing-indicator').count(), 0);
    const stops = opened.standIn.frames().filter(({ frame }) => frame.type === 'chat.stop');
    assert.equal(stops.length, 1);
  });

  test('a refused message before any run gives its text back and says why', guard, async () => {
    await send('Please refuse [error]');
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent.includes('refused'));
    assert.equal(await page.inputValue('#message-input'), 'Please refuse [error]');
    assert.notEqual(await sendMode(), 'stop');
    assert.ok(!(await userTexts()).includes('Please refuse [error]'));
    await page.fill('#message-input', '');
  });

  test('a pasted image is saved and attached with its preview', guard, async (t) => {
    await page.evaluate((data) => {
      const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes], 'clip.png', { type: 'image/png' }));
      const input = document.getElementById('message-input');
      input.focus();
      input.dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
    }, PNG_BASE64);
    await page.waitForSelector('#attachment-preview .attachment-item.has-thumb');
    const name = await page.textContent('#attachment-preview .attachment-name');
    assert.match(name, /^kestrine_paste_\d+\.png$/);
    assert.equal(await sendMode(), 'send');
    await saveScreenshot(page, 'composer-pasted-image-en', t);
  });

  test('a file dropped from outside arrives through the host event and is attached once', guard, async (t) => {
    const folder = temporaryDirectory();
    const file = join(folder, 'report.md');
    writeFileSync(file, '# Report\n');
    const drop = (type) => rawCall(ipcUrl(opened.harness, { window: 'canvas' }), {
      id: 1, cmd: 'event.emit', args: { event: 'webview:drag-drop', payload: { type, paths: [file, folder], position: { x: 400, y: 600 } } },
    });
    await drop('enter');
    await page.waitForSelector('.input-container.drag-over');
    await drop('drop');
    await drop('drop');
    await page.waitForFunction(() => document.querySelectorAll('#attachment-preview .attachment-item').length === 3);
    const chips = await page.$$eval('#attachment-preview .attachment-item', (items) => items.map((item) => item.title));
    assert.equal(chips.length, 3);
    assert.match(chips[1], /^report\.md\n9 B$/);
    assert.match(chips[2], /\n文件夹$/);
    assert.equal(await page.locator('.input-container.drag-over').count(), 0);
    await saveScreenshot(page, 'composer-attachments-en', t);
    await page.press('#message-input', 'Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.querySelectorAll('.msg-attach-item').length === 3), null, { timeout: 60_000 });
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent === 'Ready', null, { timeout: 60_000 });
    const [sent] = chatFrames().slice(-1);
    assert.deepEqual(sent.attachments.map((item) => item.ext), ['.png', '.md', 'folder']);
    assert.equal(sent.attachments[1].path, file);
    assert.equal(await page.locator('#attachment-preview .attachment-item').count(), 0);
  });

  test('the composer in Chinese', guard, async (t) => {
    await page.context().addInitScript(() => localStorage.setItem('kestrine-locale', 'zh'));
    await page.reload();
    await page.waitForFunction(() => window.__gatewayClient?.isConnected?.() && document.querySelector('.agent-session-item.active'), null, { timeout: 60_000 });
    assert.equal(await page.getAttribute('#message-input', 'placeholder'), '输入消息，Enter 发送，Shift+Enter 换行');
    await page.waitForSelector('#messages > .message.assistant');
    const answered = await page.locator('#messages > .message.assistant').count();
    await send('你好 [slow]');
    await page.waitForFunction(() => document.querySelector('#status-indicator .status-text').textContent === '思考中');
    await page.fill('#message-input', '接着做这个');
    assert.equal(await page.getAttribute('#send-btn', 'title'), '加入队列');
    await saveScreenshot(page, 'composer-running-zh', t);
    await new Promise((resolve) => setTimeout(resolve, 600));
    await page.press('#message-input', 'Enter');
    await page.waitForFunction(() => [...document.querySelectorAll('#messages > .message.user')].some((node) => node.textContent.includes('接着做这个')), null, { timeout: 60_000 });
    await waitForAnswers(answered + 2);
    await saveScreenshot(page, 'composer-answer-zh', t);
  });
});
