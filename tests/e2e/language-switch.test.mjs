// A language switch while a view is open: afterwards the view shows no text of the language
// it left. Every view of the main area (the chat with an answered turn, each settings page,
// the plug-in hub, the scheduler and a task in it, the entity editor, the router and cloud
// conversations) is drawn in one language, the language is switched, and what the window
// shows is scanned against the other language's dictionary, in both directions.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { describeFindings, scanLanguage } from './support/language-scan.mjs';
import { mainViews, prepareConversations } from './support/main-views.mjs';
import { startPanelPage, switchLanguage } from './support/panel.mjs';

const guard = { timeout: 2 * caseLimitMs };
const SETTLE_MS = 500;
// Texts shown in one language whatever the choice: names of people, agents, conversations and
// memory topics (the stand-in's default agent is called "Kestrine Assistant"), and the sandbox
// mode's fixed "本地 (local)".
const ALLOW = ['Kestrine Assistant', 'Cloud Helper', 'Cloud Analyst', 'ada', 'Walk through the views', 'Morning brief', '本地 (local)', /distill-card-topic/];

const settle = () => new Promise((resolve) => setTimeout(resolve, SETTLE_MS));

describe('a language switch while a view is open', () => {
  let run;
  let page;
  let views;
  let conversations;

  before(async () => {
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });
    const sessionId = await prepareConversations(page);
    ({ views, conversations } = mainViews(page, sessionId));
    await page.evaluate((id) => window.__gatewayClient.request('scheduler.create', {
      name: 'Morning brief', sessionId: id,
      trigger: { type: 'cron', expression: '0 8 * * 1-5' }, target: { type: 'agent', prompt: 'Summarise the news' },
    }), sessionId);
  });

  after(async () => {
    await run?.stop();
  });

  const settingsPage = (tab) => ({
    open: async () => {
      await views.settings.open();
      await page.click(`.settings-tab[data-tab="${tab}"]`);
    },
    close: () => page.click('#settings-back-btn'),
  });
  // A conversation is drawn anew when it is opened after another one.
  const conversation = (name, before) => ({
    open: async () => {
      await conversations[before]();
      await conversations[name]();
    },
    close: async () => {},
  });
  const SHOWN = () => ({
    chat: conversation('chat', 'router'),
    router: conversation('router', 'chat'),
    cloud: conversation('cloud', 'chat'),
    ...Object.fromEntries(['account', 'appearance', 'files', 'models', 'tools', 'memory', 'evolution', 'weixin', 'security', 'diagnostics']
      .map((tab) => [`settings ${tab}`, settingsPage(tab)])),
    hub: views.hub,
    scheduler: views.scheduler,
    'scheduler task': {
      open: async () => {
        await views.scheduler.open();
        await page.click('.sched-task-row .sched-task-select');
        await page.waitForSelector('.sched-detail-pane:not([hidden]) .sched-history');
      },
      close: views.scheduler.close,
    },
    'new entity': views.editor,
    'edited entity': {
      open: async () => {
        await conversations.chat();
        await page.hover('#session-list .local-agent-card[data-agent-id="main"]');
        await page.click('#session-list .local-agent-card[data-agent-id="main"] .agent-card-more');
        await page.click('#session-list .agent-menu-item[data-action="edit"]');
      },
      close: views.editor.close,
    },
  });

  test('leaves no text of the language it left, in both directions', guard, async () => {
    const found = [];
    for (const [name, view] of Object.entries(SHOWN())) {
      for (const [from, to] of [['en', 'zh'], ['zh', 'en']]) {
        await switchLanguage(page, from);
        await view.open();
        await settle();
        await switchLanguage(page, to);
        await settle();
        const findings = await scanLanguage(page, { locale: to, root: '#app', allow: ALLOW });
        if (findings.length) found.push(`${name}, ${from} → ${to}:\n${describeFindings(findings)}`);
        await view.close();
      }
    }
    await switchLanguage(page, 'en');
    assert.equal(found.join('\n\n'), '');
  });
});
