// The sidebar in the real main page against the stand-in gateway: the default agent on a
// first start with its empty conversation naming it, an agent's conversation created from its card, rename and archive of a row,
// and switching between two conversations while one of them streams.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { saveScreenshot, startPanelPage } from './support/panel.mjs';

const guard = { timeout: caseLimitMs };

let opened;
let page;

const rows = (agentId) => page.$$eval(`.agent-session-list[data-agent-id="${agentId}"] .agent-session-item`,
  (items) => items.map((item) => ({ id: item.dataset.sessionId, title: item.querySelector('.session-title').textContent, active: item.classList.contains('active') })));
const currentSession = () => page.evaluate(() => window.__kestrinePanel.conversationState.currentSession);
const listedTitles = () => page.evaluate(async () => (await window.__gatewayClient.getSessions()).map((session) => session.title));

before(async () => {
  opened = await startPanelPage({ viewport: { width: 1200, height: 760 } });
  ({ page } = opened);
});

after(async () => {
  await opened?.stop();
});

describe('sidebar', () => {
  let agentId;

  test('a first start shows the default agent with its conversation open', guard, async (t) => {
    await page.waitForSelector('.local-agent-card[data-agent-id="main"].active');
    const card = await page.$eval('.local-agent-card[data-agent-id="main"]', (node) => ({
      name: node.querySelector('.agent-card-name').textContent,
      badge: node.querySelector('.agent-default-badge')?.textContent,
      section: node.dataset.sidebarSection,
    }));
    assert.deepEqual(card, { name: 'Kestrine Assistant', badge: '默认', section: 'agents' });
    await page.waitForFunction(() => document.querySelector('.agent-session-item.active'));
    const [row] = await rows('main');
    assert.equal(row.active, true);
    assert.equal(await currentSession(), row.id);
    await page.waitForFunction(() => !document.getElementById('session-owner-control').classList.contains('hidden'));
    await page.waitForFunction(() => document.getElementById('app-loading-overlay')?.classList.contains('hidden') !== false);
    // Its conversation is empty: the chat says whom it is with.
    await page.waitForSelector('#messages .agent-chatting-with strong');
    assert.equal(await page.textContent('#messages .agent-chatting-with'), 'Chatting with Kestrine Assistant');
    await saveScreenshot(page, 'sidebar-first-start-en', t);
  });

  test('an agent card creates and opens a conversation of that agent', guard, async () => {
    agentId = await page.evaluate(async () => {
      const { agent } = await window.__gatewayClient.request('agents.create', { name: 'Research <i>bot</i>', color: '#3b82f6' });
      await window.__kestrinePanel.reloadEntities();
      return agent.id;
    });
    const card = `.local-agent-card[data-agent-id="${agentId}"]`;
    assert.equal(await page.$eval(`${card} .agent-card-name`, (node) => node.textContent), 'Research <i>bot</i>');
    await page.hover(card);
    await page.click(`${card} .agent-card-new-session`);
    // Opening an agent without conversations gives it one; the card's button then adds the new one.
    await page.waitForFunction((id) => {
      const items = [...document.querySelectorAll(`.agent-session-list[data-agent-id="${id}"] .agent-session-item`)];
      return items.length === 2 && items[0].classList.contains('active');
    }, agentId);
    const created = await rows(agentId);
    const open = created[0].id;
    await page.waitForFunction((id) => window.__kestrinePanel.conversationState.currentSession === id, open);
    const owner = await page.evaluate((id) => window.__kestrinePanel.conversationState.sessionOwners.get(id), open);
    assert.equal(owner, agentId);
    const creates = opened.standIn.frames().filter(({ frame }) => frame.type === 'sessions.create' && frame.payload?.agentId === agentId);
    assert.ok(creates.length >= 1);
  });

  test('a row is renamed with Enter, Escape renames nothing, and archiving removes it', guard, async () => {
    const [target] = await rows(agentId);
    const row = `.agent-session-item[data-session-id="${target.id}"]`;
    await page.hover(row);
    await page.click(`${row} .session-rename-btn`);
    await page.fill(`${row} .agent-session-rename-input`, 'Reading list');
    await page.keyboard.press('Enter');
    await page.waitForFunction((selector) => document.querySelector(`${selector} .session-title`)?.textContent === 'Reading list', row);
    assert.ok((await listedTitles()).includes('Reading list'));

    await page.hover(row);
    await page.click(`${row} .session-rename-btn`);
    await page.fill(`${row} .agent-session-rename-input`, 'Never saved');
    await page.keyboard.press('Escape');
    await page.waitForFunction((selector) => !document.querySelector(`${selector} .agent-session-rename-input`), row);
    assert.equal(await page.$eval(`${row} .session-title`, (node) => node.textContent), 'Reading list');
    assert.ok(!(await listedTitles()).includes('Never saved'));

    await page.hover(row);
    await page.click(`${row} .session-archive-btn`);
    await page.click('#confirm-dialog-ok');
    await page.waitForFunction((selector) => !document.querySelector(selector), row);
    assert.ok(!(await listedTitles()).includes('Reading list'));
  });

  test('switching between two conversations while one streams keeps each its own answer', guard, async (t) => {
    const [first, second] = await page.evaluate(async () => {
      const client = window.__gatewayClient;
      const made = [];
      for (const title of ['Streaming one', 'Quiet one']) made.push((await client.request('sessions.create', { title, agentId: 'main' })).session.id);
      await window.__kestrinePanel.reloadEntities();
      return made;
    });
    await page.click(`.agent-session-item[data-session-id="${second}"]`);
    await page.evaluate((id) => window.__gatewayClient.chat('quiet question', id, []), second);
    await page.click(`.agent-session-item[data-session-id="${first}"]`);
    await page.waitForFunction((id) => window.__kestrinePanel.conversationState.currentSession === id, first);
    await page.evaluate((id) => { window.__gatewayClient.chat('[slow] long question', id, []); }, first);
    await page.waitForFunction(() => document.querySelector('#messages')?.textContent.includes('long question'));
    await page.click(`.agent-session-item[data-session-id="${second}"]`);
    await page.waitForFunction((id) => window.__kestrinePanel.conversationState.currentSession === id
      && document.querySelector('#messages').textContent.includes('quiet question'), second);
    assert.ok(!(await page.$eval('#messages', (node) => node.textContent)).includes('long question'));
    await page.click(`.agent-session-item[data-session-id="${first}"]`);
    await page.waitForFunction(async (id) => {
      const messages = await window.__gatewayClient.getMessages(id);
      return messages.some((message) => message.role === 'assistant');
    }, first, { timeout: 60_000 });
    await page.waitForFunction(() => document.querySelector('#messages').textContent.includes('long question'));
    assert.ok(!(await page.$eval('#messages', (node) => node.textContent)).includes('quiet question'));
    assert.deepEqual(opened.errors, []);
    await saveScreenshot(page, 'sidebar-two-conversations-en', t);
  });

  test('the New Chat button creates one conversation of the default agent', guard, async () => {
    const before = (await rows('main')).length;
    await page.evaluate(() => {
      const button = document.getElementById('new-chat-btn');
      button.click();
      button.click();
    });
    await page.waitForFunction((count) => document.querySelectorAll('.agent-session-list[data-agent-id="main"] .agent-session-item').length === count + 1, before);
    const open = (await rows('main')).find((row) => row.active);
    assert.equal(await currentSession(), open.id);
  });
});

describe('sidebar in Chinese', () => {
  test('the list and the owner control read in Chinese', guard, async (t) => {
    const zh = await startPanelPage({ viewport: { width: 1200, height: 760 }, locale: 'zh' });
    try {
      await zh.page.evaluate(async () => {
        const client = window.__gatewayClient;
        await client.request('agents.create', { kind: 'project', name: '季度报告', workspace: '/tmp' });
        await window.__kestrinePanel.reloadEntities();
      });
      await zh.page.waitForSelector('.agent-session-item.active');
      await zh.page.waitForFunction(() => document.getElementById('app-loading-overlay')?.classList.contains('hidden') !== false);
      const labels = await zh.page.$$eval('.sidebar-entity-divider-label', (nodes) => nodes.map((node) => node.textContent));
      assert.ok(labels.includes('项目'), labels.join(','));
      await zh.page.click('#project-context-chip');
      await zh.page.waitForSelector('#session-owner-menu:not(.hidden)');
      await saveScreenshot(zh.page, 'sidebar-owner-menu-zh', t);
    } finally {
      await zh.stop();
    }
  });
});
