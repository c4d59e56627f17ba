// The cloud account and cloud conversations: the sign-in dialog's checks, the managed mode's
// fallback, the resend after an expired sign-in that keeps what the user typed, the cloud
// list's entries, and overlapping opens where the last click wins.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { CloudAccount, RETRY_DELAY_MS, resendKeepingDraft } from '../src/cloud/account.js';
import { CloudAgents, cloudListEntries, indexCloudSessions } from '../src/cloud/agents.js';
import { cloudState } from '../src/cloud/state.js';
import { setWorkingMode, workingMode } from '../src/settings/working-mode.js';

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
    const agents = new CloudAgents({ client, state, messages, account: {} });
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
