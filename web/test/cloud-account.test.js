// The cloud account and cloud conversations: the sign-in dialog's checks, the managed mode's
// fallback, the resend after an expired sign-in that keeps what the user typed, the cloud
// list's entries, overlapping opens where the last click wins, the unread dots of cloud
// conversations, what opening a cloud or router conversation redraws, and the list switch.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { CloudAccount, RETRY_DELAY_MS, resendKeepingDraft } from '../src/cloud/account.js';
import { CloudAgents, cloudListEntries, indexCloudSessions } from '../src/cloud/agents.js';
import { mountCloud } from '../src/cloud/index.js';
import { cloudState } from '../src/cloud/state.js';
import { MessageList } from '../src/chat/message-list.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { ProgressCards } from '../src/chat/progress-card.js';
import { Routing } from '../src/router/routing.js';
import { setWorkingMode, workingMode } from '../src/settings/working-mode.js';
import { createMainArea } from '../src/main/main-area.js';

beforeAll(() => setLocale('en'));

const pageState = () => ({
  currentSession: null, activeCloudChatroom: null, selectedAgentId: null, routerActive: false, selectionGeneration: 0,
  runningSessions: new Set(), unreadSessions: new Set(),
  nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; },
});

function resetCloud() {
  Object.assign(cloudState, { loggedIn: false, loginChecked: false, agents: [], managedLoginPending: false, managedLoginFallback: null, pendingLoginRetry: null });
  cloudState.sessionByChatroom.clear();
  cloudState.chatroomBySession.clear();
}

describe('signing in', () => {
  let account;
  let client;
  beforeEach(() => {
    resetCloud();
    document.body.innerHTML = '<div id="kestrine-login-modal" class="modal hidden"></div>';
    client = { kestrineLogin: vi.fn(async () => ({ success: false, message: 'Wrong password' })), kestrineStatus: vi.fn(async () => ({ loggedIn: true })) };
    account = new CloudAccount({ client, state: pageState(), storage: { setItem: vi.fn() } });
    account.mount();
  });
  afterEach(() => setWorkingMode('standalone'));

  const hint = () => document.getElementById('kestrine-modal-hint');

  it('sends nothing without a user name and a password, and shows a refusal in the error style', async () => {
    document.getElementById('kestrine-modal-username').value = '  ada ';
    await account.signIn();
    expect(client.kestrineLogin).not.toHaveBeenCalled();
    expect([hint().textContent, hint().className]).toEqual([t('login.enter_credentials'), 'settings-save-hint error']);
    document.getElementById('kestrine-modal-password').value = ' pw ';
    await account.signIn();
    expect(client.kestrineLogin).toHaveBeenCalledWith('ada', ' pw ');
    expect(hint().textContent).toBe('Wrong password');
    expect(document.getElementById('kestrine-modal-login-btn').disabled).toBe(false);
  });

  it('a status reply without a user name signs in as "logged_in"', async () => {
    await account.refreshCloudStatus();
    expect(cloudState.loggedIn).toBe(true);
    expect(account.deps.storage.setItem).toHaveBeenCalledWith('corvane-username', 'logged_in');
  });

  it.each([['router', 'router'], ['managed', 'standalone'], [undefined, 'standalone']])(
    'closing the dialog the managed mode opened returns from %s to %s',
    (previous, expected) => {
      setWorkingMode('managed');
      cloudState.loginChecked = true;
      account.requireManagedLogin(previous, true);
      expect(account.dialogShown()).toBe(true);
      document.getElementById('kestrine-login-modal-close').click();
      expect(workingMode()).toBe(expected);
      expect(cloudState.managedLoginPending).toBe(false);
    },
  );
});

describe('the resend after an expired sign-in', () => {
  function fakeComposer(text) {
    const composer = {
      value: text, attachments: [{ name: 'draft.png' }], references: [], lastSubmitAt: 0, sent: [],
      text: () => composer.value,
      setText: (value) => { composer.value = value; },
      submitComposer: () => { composer.sent.push({ text: composer.value, attachments: composer.attachments }); composer.value = ''; composer.attachments = []; },
      renderAttachments() {}, renderSessionReferences() {}, setComposerEnabled() {},
    };
    return composer;
  }

  it('sends the cut message and puts back what the user had typed and attached meanwhile', () => {
    const composer = fakeComposer('half a new thought');
    resendKeepingDraft(composer, 'the interrupted message');
    expect(composer.sent).toEqual([{ text: 'the interrupted message', attachments: [] }]);
    expect(composer.value).toBe('half a new thought');
    expect(composer.attachments).toEqual([{ name: 'draft.png' }]);
  });

  it('reopens the conversation and resends 500 ms after the sign-in', () => {
    vi.useFakeTimers();
    resetCloud();
    document.body.innerHTML = '<div id="kestrine-login-modal" class="modal hidden"></div>';
    const composer = fakeComposer('');
    const selectSession = vi.fn();
    const state = pageState();
    state.currentSession = 'other';
    const account = new CloudAccount({ client: {}, state, composer: () => composer, selectSession, storage: null });
    cloudState.pendingLoginRetry = { content: 'resend me', sessionId: 's1' };
    account.onCloudLoggedIn('ada');
    expect(selectSession).toHaveBeenCalledWith('s1');
    vi.advanceTimersByTime(RETRY_DELAY_MS - 1);
    expect(composer.sent).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(composer.sent.map((entry) => entry.text)).toEqual(['resend me']);
    expect(cloudState.pendingLoginRetry).toBeNull();
    vi.useRealTimers();
  });
});

describe('cloud conversations', () => {
  beforeEach(() => {
    resetCloud();
    document.body.innerHTML = '<div id="sidebar-agent-list"></div><div id="input-area"></div><div id="messages"></div>';
  });

  it('keeps a conversation whose agent left the cloud list, under its stored name, opened by its chat room', () => {
    indexCloudSessions([
      { id: 's1', cloudChatroomId: 7, cloudAgentName: 'Gone Agent', title: '' },
      { id: 's2', cloudChatroomId: 8, title: 'Kept' },
      { id: 'local', title: 'Local' },
    ]);
    cloudState.agents = [{ agentId: 1, appId: 'a', name: 'Listed', chatroomId: 8 }];
    expect(cloudListEntries()).toEqual([
      { agentId: 1, appId: 'a', name: 'Listed', chatroomId: 8 },
      { agentId: 0, appId: 0, name: 'Gone Agent', description: '', chatroomId: 7 },
    ]);
    expect(cloudState.sessionByChatroom.get(8)).toEqual({ sessionId: 's2', agentName: 'Cloud Agent', title: 'Kept' });
  });

  it('of two overlapping opens the last one clicked is what stays shown', async () => {
    const replies = [];
    const client = {
      getSessions: vi.fn(() => new Promise((resolve) => replies.push(resolve))),
      getMessages: vi.fn(async (sessionId) => [{ id: `m-${sessionId}`, role: 'assistant', content: sessionId }]),
    };
    const state = pageState();
    const shown = [];
    const messages = { showWelcome: () => shown.splice(0), appendMessage: (message) => shown.push(message.content), container: document.getElementById('messages') };
    const agents = new CloudAgents({ client, state, messages, mainArea: createMainArea(), account: {} });
    const sessions = [{ id: 'first', cloudChatroomId: 1 }, { id: 'second', cloudChatroomId: 2 }];
    const first = agents.startCloudChat('a', 'A', 1);
    const second = agents.startCloudChat('b', 'B', 2);
    await vi.waitFor(() => expect(replies).toHaveLength(2));
    replies[1](sessions);
    await second;
    replies[0](sessions);
    await first;
    expect([state.currentSession, state.activeCloudChatroom, shown]).toEqual(['second', 2, ['second']]);
  });
});

describe('opening cloud and router conversations', () => {
  let state;
  beforeEach(() => {
    resetCloud();
    document.body.innerHTML = '<div id="session-list"></div><div id="sidebar-agent-list"></div><div id="router-bind-area" class="hidden"></div><div id="input-area"></div><div id="messages"></div>';
    state = { ...pageState(), sessionOwners: new Map(), cloudChatroomBySession: cloudState.chatroomBySession };
    indexCloudSessions([{ id: 'c7', cloudChatroomId: 7, cloudAgentName: 'Helper', title: 'Helper' }]);
  });

  // What the page redraws on an open, with the state each hook saw.
  const redrawHooks = (calls) => ({
    renderOwner: () => calls.push(['owner', state.activeCloudChatroom, state.routerActive]),
    hideInteractionPanels: () => calls.push(['panels']),
    renderWorkMode: () => calls.push(['work mode', state.currentSession]),
  });

  it('a finished answer marks a closed cloud conversation unread through re-renders, and opening it clears the mark', async () => {
    const list = document.getElementById('session-list');
    const container = document.getElementById('messages');
    const chat = new MessageList(container, { client: {}, timeline: new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} }), progress: new ProgressCards(container), state, call: async () => null });
    const client = { getSessions: vi.fn(async () => [{ id: 'c7', cloudChatroomId: 7 }]), getMessages: vi.fn(async () => [{ id: 'm1', role: 'assistant', content: 'done' }]) };
    const messages = { showWelcome: () => {}, appendMessage: () => {}, container };
    const agents = new CloudAgents({ client, state, messages, mainArea: createMainArea(), account: {} });
    const redraw = () => { list.replaceChildren(); agents.appendCloudGroup(list); };
    const dots = () => list.querySelectorAll('.cloud-agent-card[data-cloud-chatroom-id="7"] .unread-badge').length;
    redraw();
    chat.markSessionUnread('c7');
    expect([dots(), state.unreadSessions.has('c7')]).toEqual([1, true]);
    redraw();
    expect(dots()).toBe(1);
    await agents.startCloudChat(0, 'Helper', 7);
    expect([dots(), state.unreadSessions.has('c7')]).toEqual([0, false]);
    redraw();
    expect(dots()).toBe(0);
  });

  it('opening a cloud conversation hides the interaction panels and redraws the owner and work-mode controls', async () => {
    const calls = [];
    const client = { getSessions: vi.fn(async () => [{ id: 'c7', cloudChatroomId: 7 }]), getMessages: vi.fn(async () => []), kestrineChatHistory: vi.fn(async () => []) };
    const messages = { showWelcome: () => {}, appendMessage: () => {}, container: document.getElementById('messages') };
    await new CloudAgents({ client, state, messages, mainArea: createMainArea(), account: {}, ...redrawHooks(calls) }).startCloudChat(0, 'Helper', 7);
    expect(calls).toEqual([['panels'], ['owner', 7, false], ['work mode', 'c7']]);
  });

  it('opening the router conversation hides the interaction panels and redraws the owner control for it', async () => {
    const calls = [];
    state.activeCloudChatroom = 7;
    const client = { routerConfigGet: vi.fn(async () => ({ bound: true, sessionId: 'r1' })), getMessages: vi.fn(async () => []), getLogs: vi.fn(async () => []) };
    const routing = new Routing({ client, state, mainArea: createMainArea(), messages: { showRouterWaiting: vi.fn(), renderSessionHistory: vi.fn() }, call: vi.fn(), ...redrawHooks(calls) });
    await routing.openRouterConversation();
    expect(calls).toEqual([['owner', null, true], ['panels']]);
  });

  it('the list switch closes the scheduler and the hub over the chat, keeps the editor, and marks the open conversation again', () => {
    document.body.insertAdjacentHTML('afterbegin', '<div id="sidebar-mode-toggle"><button id="mode-chat-btn" data-mode="agent"></button><button id="mode-agent-btn" data-mode="corvane"></button></div>');
    const list = document.getElementById('session-list');
    const mainArea = createMainArea();
    const view = () => ({ show: vi.fn(), hide: vi.fn() });
    const views = { scheduler: mainArea.register('scheduler', view()), plugins: mainArea.register('plugins', view()), editor: mainArea.register('editor', view()) };
    const client = { kestrineAgents: vi.fn(async () => []) };
    const cloud = mountCloud({ client, state, mainArea });
    Object.assign(state, { currentSession: 'c7', activeCloudChatroom: 7 });
    cloud.appendCloudGroup(list);
    const card = list.querySelector('.cloud-agent-card');
    card.classList.remove('active');
    views.scheduler.open();
    document.getElementById('mode-agent-btn').click();
    expect([document.getElementById('session-list').classList.contains('hidden'), mainArea.openView()]).toEqual([true, null]);
    views.editor.open();
    document.getElementById('mode-chat-btn').click();
    expect([card.classList.contains('active'), mainArea.openView()]).toEqual([true, 'editor']);
    expect(document.getElementById('mode-chat-btn').classList.contains('active')).toBe(true);
  });

});
