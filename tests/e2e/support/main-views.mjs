// The views of the main area and the conversations of the chat, opened and closed the way a
// person does, for tests that walk through them.
//
//   prepareConversations(page)  gives the page the three kinds of conversation: the open
//       entity conversation with an answer in it, the router conversation (routing switched
//       on, not bound) and a cloud conversation (signed in as "ada"). Needs a stand-in started
//       with STANDIN_CONTROL=1. Resolves with the entity conversation's id.
//   mainViews(page, sessionId)  returns { views, conversations }:
//       views: name -> { open(), close(), screen } for "settings", "settings back" (closed
//       with "Back to chats"), "memory", "evolution", "hub", "scheduler" and "editor"; `screen`
//       is what observeMainArea reads while the view is open. conversations: name -> open()
//       for "chat" (the entity conversation `sessionId`), "router" and "cloud".
//   observeMainArea()  runs in the page (page.evaluate(observeMainArea)): what is visible, as
//       { views, tab, messages, composer, bindArea, nav, entries }.

const request = (page, type, payload) => page.evaluate(([kind, body]) => window.__gatewayClient.request(kind, body), [type, payload]);

export function observeMainArea() {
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

export async function prepareConversations(page) {
  await page.waitForSelector('#session-list .agent-session-item.active');
  const sessionId = await page.getAttribute('#session-list .agent-session-item.active', 'data-session-id');
  await page.fill('#message-input', 'Walk through the views');
  await page.press('#message-input', 'Enter');
  await page.waitForSelector('#messages > .message.assistant:not(.streaming)');

  await request(page, 'router.config.update', { url: 'ws://127.0.0.1:8080/ws/app', appId: 'app-1', appType: 'kestrine', enabled: true });
  await request(page, 'standin.control', { push: { type: 'router.status', payload: { connected: true, bound: false } } });
  await page.waitForSelector('#session-list .router-session-item');
  await page.click('#mode-agent-btn');
  await page.click('#agent-list-login-btn');
  await page.fill('#kestrine-modal-username', 'ada');
  await page.fill('#kestrine-modal-password', 'walk-password');
  await page.press('#kestrine-modal-password', 'Enter');
  await page.dblclick('#sidebar-agent-list .sidebar-agent-item[data-chatroom-id="4101"]');
  await page.waitForSelector('#session-list .cloud-agent-card.active');
  return sessionId;
}

const viewScreen = (view, nav, tab = null) => ({ views: [view], tab, messages: null, composer: false, bindArea: false, nav, entries: [] });

export function mainViews(page, sessionId) {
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
    await page.click(selector);
  };
  const views = {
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
  const conversations = {
    chat: fromList(`#session-list .agent-session-item[data-session-id="${sessionId}"]`),
    router: fromList('#session-list .router-session-item'),
    cloud: fromList('#session-list .cloud-agent-card'),
  };
  return { views, conversations };
}
