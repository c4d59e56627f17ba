// The area beside the sidebar as a person walks through it: from the chat and from every
// view over it (settings and its memory and evolution pages, the plug-in hub, the scheduler,
// the entity editor) and from the router and cloud conversations, each other view is opened
// and closed again. After every step the test looks at what is visible: the message list with
// its messages, the composer, the router's binding prompt, the view, and which navigation
// entry and sidebar row are marked. Closing a view must give the chat back exactly as it was.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';
import { startPanelPage } from './support/panel.mjs';

const guard = { timeout: 600_000 };
const SETTLE_MS = 10_000;

const request = (page, type, payload) => page.evaluate(([kind, body]) => window.__gatewayClient.request(kind, body), [type, payload]);
const push = (page, frame) => request(page, 'standin.control', { push: frame });
const framesOf = (standIn, type) => standIn.frames().filter((entry) => entry.frame?.type === type);

// What a person sees of the main area, as data.
function observe() {
  const visible = (selector) => Boolean(document.querySelector(selector)?.checkVisibility());
  const views = [['settings', '#settings-view'], ['hub', '#plugins-view'], ['scheduler', '#scheduler-view'], ['editor', '#agent-edit-view']]
    .filter(([, selector]) => visible(selector)).map(([name]) => name);
  const messages = visible('#messages')
    ? [...document.querySelectorAll('#messages .message')].map((node) => `${node.classList.contains('user') ? 'user' : 'assistant'}: ${node.textContent.trim().slice(0, 60)}`)
      .concat([...document.querySelectorAll('#messages > .empty-state')].map((node) => `note: ${node.textContent.trim()}`))
    : null;
  const entries = [...document.querySelectorAll('#session-list .local-agent-card.active, #session-list .agent-session-item.active')].map((node) => {
    if (node.classList.contains('router-session-item')) return 'router';
    if (node.classList.contains('cloud-agent-card')) return `cloud:${node.dataset.cloudChatroomId}`;
    if (node.classList.contains('agent-session-item')) return `session:${node.dataset.sessionId}`;
    return `agent:${node.dataset.agentId}`;
  });
  return {
    views,
    tab: views.includes('settings') ? document.querySelector('.settings-tab-content.active')?.dataset.tab ?? null : null,
    messages,
    composer: visible('#input-area'),
    bindArea: visible('#router-bind-area'),
    nav: [...document.querySelectorAll('#new-session-btn.active, #scheduler-btn.active, #plugins-btn.active, #settings-btn.active')].map((node) => node.id),
    entries,
  };
}

// Waits until the page shows `expected`, then asserts it (so a mismatch reads as a diff).
async function expectScreen(page, expected, step) {
  const deadline = Date.now() + SETTLE_MS;
  let seen = await page.evaluate(observe);
  while (!isDeepStrictEqual(seen, expected) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
    seen = await page.evaluate(observe);
  }
  assert.deepEqual(seen, expected, step);
}

const viewScreen = (view, nav, tab = null) => ({ views: [view], tab, messages: null, composer: false, bindArea: false, nav, entries: [] });

describe('the main area through every view', () => {
  let run;
  let page;
  let sessionId;
  const chats = {};

  const clickIfShown = async (selector) => {
    if (!(await page.isVisible(selector))) return false;
    await page.click(selector);
    return true;
  };
  // The sidebar hides its navigation while the settings are open; there the views are
  // opened through the page's own main area, as another part of the page would.
  const openOverSettings = (name, selector) => async () => {
    if (!(await clickIfShown(selector))) await page.evaluate((view) => window.__kestrineMainArea.open(view), name);
  };
  const openSettingsOn = (tab) => async () => {
    if (!(await page.isVisible('#settings-view'))) await page.click('#settings-btn');
    await page.click(`.settings-tab[data-tab="${tab}"]`);
  };
  // Conversations are opened from the local list, which the footer switch brings back.
  const fromList = (selector) => async () => {
    if (!(await page.isVisible('#session-list'))) await page.click('#mode-chat-btn');
    await page.click(typeof selector === 'function' ? selector() : selector);
  };

  const VIEWS = {
    settings: { open: openSettingsOn('account'), close: () => page.click('#settings-btn'), screen: viewScreen('settings', ['settings-btn'], 'account') },
    'settings back': { open: openSettingsOn('account'), close: () => page.click('#settings-back-btn'), screen: viewScreen('settings', ['settings-btn'], 'account') },
    memory: { open: openSettingsOn('memory'), close: () => page.click('#settings-back-btn'), screen: viewScreen('settings', ['settings-btn'], 'memory') },
    evolution: { open: openSettingsOn('evolution'), close: () => page.click('#settings-back-btn'), screen: viewScreen('settings', ['settings-btn'], 'evolution') },
    hub: { open: openOverSettings('plugins', '#plugins-btn'), close: () => page.click('#plugins-btn'), screen: viewScreen('hub', ['plugins-btn']) },
    scheduler: { open: openOverSettings('scheduler', '#scheduler-btn'), close: () => page.click('#scheduler-btn'), screen: viewScreen('scheduler', ['scheduler-btn']) },
    editor: {
      open: async () => {
        if (!(await clickIfShown('#new-session-btn'))) await page.evaluate(() => window.__kestrineSidebar.editing.editor.open(null));
      },
      close: () => page.click('#agent-edit-cancel'),
      screen: viewScreen('editor', ['new-session-btn']),
    },
  };
  const CONVERSATIONS = {
    chat: fromList(() => `#session-list .agent-session-item[data-session-id="${sessionId}"]`),
    router: fromList('#session-list .router-session-item'),
    cloud: fromList('#session-list .cloud-agent-card'),
  };
  const base = (start) => (start in CONVERSATIONS ? start : 'chat');

  before(async () => {
    run = await startPanelPage({ env: { STANDIN_CONTROL: '1' } });
    ({ page } = run);
    await page.waitForSelector('#app-loading-overlay.hidden', { state: 'attached' });

    // An entity conversation with an answer in it.
    await page.waitForSelector('#session-list .agent-session-item.active');
    sessionId = await page.getAttribute('#session-list .agent-session-item.active', 'data-session-id');
    await page.fill('#message-input', 'Walk through the views');
    await page.press('#message-input', 'Enter');
    await page.waitForSelector('#messages > .message.assistant:not(.streaming)');

    // The router conversation, not bound yet, and a cloud conversation with its history.
    await request(page, 'router.config.update', { url: 'ws://127.0.0.1:8080/ws/app', appId: 'app-1', appType: 'kestrine', enabled: true });
    await push(page, { type: 'router.status', payload: { connected: true, bound: false } });
    await page.waitForSelector('#session-list .router-session-item');
    await page.click('#mode-agent-btn');
    await page.click('#agent-list-login-btn');
    await page.fill('#kestrine-modal-username', 'ada');
    await page.fill('#kestrine-modal-password', 'walk-password');
    await page.press('#kestrine-modal-password', 'Enter');
    await page.dblclick('#sidebar-agent-list .sidebar-agent-item[data-chatroom-id="4101"]');
    await page.waitForSelector('#session-list .cloud-agent-card.active');

    // What each conversation looks like when it is open with nothing over it.
    for (const [name, enter] of Object.entries(CONVERSATIONS)) {
      await enter();
      await new Promise((resolve) => setTimeout(resolve, 1000));
      chats[name] = await page.evaluate(observe);
    }
    assert.deepEqual([chats.chat.composer, chats.chat.bindArea, chats.chat.entries], [true, false, ['agent:main', `session:${sessionId}`]]);
    assert.ok(chats.chat.messages.some((line) => line.startsWith('assistant: ')), 'the conversation shows its answer');
    assert.deepEqual([chats.router.composer, chats.router.bindArea, chats.router.entries], [false, true, ['router']]);
    assert.deepEqual([chats.cloud.composer, chats.cloud.bindArea, chats.cloud.entries], [true, false, ['cloud:4101']]);
    for (const chat of Object.values(chats)) assert.deepEqual([chat.views, chat.nav], [[], []]);
  });

  after(async () => {
    await run?.stop();
  });

  const STARTS = ['chat', 'settings', 'hub', 'scheduler', 'editor', 'memory', 'evolution', 'router', 'cloud'];
  const TARGETS = ['chat', 'settings', 'settings back', 'memory', 'evolution', 'hub', 'scheduler', 'editor', 'router', 'cloud'];

  for (const start of STARTS) {
    test(`from ${start}, every other view opens and closes back to it`, guard, async () => {
      const enterStart = async () => {
        await CONVERSATIONS[base(start)]();
        await expectScreen(page, chats[base(start)], `${start}: its conversation`);
        if (VIEWS[start]) {
          await VIEWS[start].open();
          await expectScreen(page, VIEWS[start].screen, `${start} opened`);
        }
      };
      for (const target of TARGETS.filter((name) => name !== start)) {
        await enterStart();
        if (VIEWS[target]) {
          await VIEWS[target].open();
          await expectScreen(page, VIEWS[target].screen, `${start} → ${target} opened`);
          await VIEWS[target].close();
          await expectScreen(page, chats[base(start)], `${start} → ${target} closed: the chat as it was`);
        } else {
          await CONVERSATIONS[target]();
          await expectScreen(page, chats[target], `${start} → the ${target} conversation`);
        }
      }
    });
  }

  test('a bound router conversation keeps its binding prompt hidden while views open and close over it', guard, async () => {
    const { code } = await request(page, 'router.platform.bind_code', { platformId: 'feishu-1' });
    await request(page, 'router.bind', { code });
    await CONVERSATIONS.router();
    const bound = { ...chats.router, bindArea: false };
    await expectScreen(page, bound, 'the bound router conversation');
    const asked = framesOf(run.standIn, 'router.platforms.list').length;
    for (const name of ['scheduler', 'hub', 'editor', 'settings', 'settings back']) {
      await VIEWS[name].open();
      await expectScreen(page, VIEWS[name].screen, `${name} over the bound router conversation`);
      await VIEWS[name].close();
      await expectScreen(page, bound, `${name} closed over the bound router conversation`);
    }
    assert.equal(framesOf(run.standIn, 'router.platforms.list').length, asked, 'the platforms were asked for again');
  });
});
