import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';
import { QueuedMessageCache } from '../src/chat/history.js';
import { conversationState } from '../src/chat/session-state.js';
import { Composer } from '../src/composer/composer.js';
import { normalizeSessionReferences, parseSessionReferencePayload } from '../src/composer/references.js';

const SKELETON = `
  <div id="sidebar"><div class="session-item" data-session-id="s1"></div></div>
  <main id="workspace"><div id="messages"></div>
  <div id="input-area"><div class="input-container">
    <div id="attachment-preview" class="hidden"></div>
    <div class="input-row"><div id="session-reference-preview" class="hidden"></div>
      <textarea id="message-input"></textarea><button id="mic-btn"></button><button id="voice-mode-btn"></button>
      <button id="send-btn"></button></div>
  </div></div></main>`;

function fakeClient() {
  return {
    sent: [],
    connected: true,
    failSend: null,
    isConnected() { return this.connected; },
    async submitChat(content, sessionId, attachments, options) {
      if (this.failSend) throw new Error(this.failSend);
      this.sent.push({ content, sessionId, attachments, ...options });
    },
    getChatRuntime: vi.fn(async () => ({ runtime: { activeTurn: null } })),
    stopTask: vi.fn(async () => ({ matched: true })),
  };
}

function fakeMessages(container) {
  return {
    container,
    queuedMessages: new QueuedMessageCache(),
    appendMessage(message) {
      const node = document.createElement('div');
      node.className = `message ${message.role}`;
      node.dataset.messageId = message.id;
      node.textContent = message.content;
      container.appendChild(node);
    },
    showTypingIndicator() { container.dataset.typing = '1'; },
    hideTypingIndicator() { delete container.dataset.typing; },
  };
}

const timeline = { captureRunningTurnIds: () => new Set(), reconcileRuntime() {}, isTerminalTurn: () => false, collapseAfterOutput() {} };

function mount({ session = 's1', commands = {}, onDragDrop, workingModeSwitch } = {}) {
  document.body.innerHTML = SKELETON;
  Object.assign(conversationState, { currentSession: session, activeCloudChatroom: null });
  for (const key of ['runningSessions', 'streamingSessions', 'suppressedProgressSessions', 'emptySessions', 'nonEmptySessions']) conversationState[key].clear();
  const client = fakeClient();
  const statuses = [];
  const setStatus = (text, state) => statuses.push([text, state]);
  const messages = fakeMessages(document.getElementById('messages'));
  const clock = { time: 10_000 };
  const now = () => clock.time;
  const runtime = new ChatRuntime({ client, state: conversationState, messages, timeline, setStatus, showToast: vi.fn(), now });
  const calls = [];
  const call = async (name, args) => {
    calls.push([name, args]);
    if (!commands[name]) throw new Error(`no ${name}`);
    return commands[name](args);
  };
  const composer = new Composer(document, {
    client, state: conversationState, runtime, messages, timeline, setStatus, call, now, stopRun: () => runtime.stopCurrentRun(),
    onDragDrop: onDragDrop ?? (() => Promise.resolve(() => {})), workingModeSwitch,
  });
  return { client, runtime, composer, messages, statuses, clock, calls };
}

const input = () => document.getElementById('message-input');
const userMessages = () => [...document.querySelectorAll('.message.user')].map((node) => node.textContent);

function type(text) {
  input().value = text;
  input().dispatchEvent(new Event('input'));
}

async function enter(options = {}) {
  input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true, ...options }));
  await new Promise((resolve) => setTimeout(resolve, 5));
}

beforeAll(() => setLocale('en'));

beforeEach(() => {
  globalThis.URL.createObjectURL ??= () => 'blob:preview';
  globalThis.URL.revokeObjectURL ??= () => {};
});

afterEach(() => {
  document.body.innerHTML = '';
});

describe('submitting and delivery', () => {
  it('shows the message at once with the typing indicator and sends it on the next turn', async () => {
    const { client, runtime, clock } = mount();
    type('hello');
    const pressed = input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }));
    expect(pressed).toBe(false);
    expect(userMessages()).toEqual(['hello']);
    expect(document.getElementById('messages').dataset.typing).toBe('1');
    expect(client.sent).toEqual([]);
    expect(input().value).toBe('');
    await new Promise((resolve) => setTimeout(resolve, 5));
    expect(client.sent).toHaveLength(1);
    expect(client.sent[0]).toMatchObject({ content: 'hello', sessionId: 's1', delivery: 'new' });
    expect(runtime.runtimeState('s1').state).toBe('running');
    expect(document.getElementById('send-btn').dataset.mode).toBe('stop');
    clock.time += 100;
    type('again');
    await enter();
    expect(client.sent).toHaveLength(1);
  });

  it('a stop click within half a second of sending is ignored; later it stops the run at once', async () => {
    const { client, runtime, clock } = mount();
    type('long job');
    await enter();
    runtime.handleChatFrame({ type: 'chat.start', id: client.sent[0].submissionId, payload: { sessionId: 's1', turnId: 't1', submissionId: client.sent[0].submissionId } });
    const button = document.getElementById('send-btn');
    clock.time += 300;
    button.click();
    expect(client.stopTask).not.toHaveBeenCalled();
    clock.time += 300;
    button.click();
    expect(client.stopTask).toHaveBeenCalledWith('s1', 't1', undefined, client.sent[0].submissionId);
    expect(runtime.isSessionBusy('s1')).toBe(false);
    expect(runtime.runtimeState('s1').state).toBe('stopped');
    expect(document.querySelector('.message.assistant').textContent).toBe('⏹️ Stopped');
    expect(runtime.acceptsProgress({ type: 'token', sessionId: 's1', turnId: 't1' })).toBe(false);
    expect(runtime.acceptsProgress({ type: 'complete', sessionId: 's1', turnId: 't1' })).toBe(true);
  });

  it('notes the submit time only when something was sent', async () => {
    const { client } = mount();
    type('   ');
    await enter();
    type('real text');
    await enter();
    expect(client.sent.map((item) => item.content)).toEqual(['real text']);
  });

  it('queues while a run goes on, and steers with the control key', async () => {
    const { client, runtime, clock } = mount();
    runtime.store.observeTurnStarted({ sessionId: 's1', turnId: 't1', runId: 'r1', submissionId: 'first' });
    type('follow-up');
    await enter();
    clock.time += 1000;
    type('steer this');
    await enter({ ctrlKey: true });
    expect(client.sent.map(({ delivery, fallback, targetTurnId, targetRunId }) => ({ delivery, fallback, targetTurnId, targetRunId }))).toEqual([
      { delivery: 'queue', fallback: undefined, targetTurnId: 't1', targetRunId: 'r1' },
      { delivery: 'steer', fallback: 'queue', targetTurnId: 't1', targetRunId: 'r1' },
    ]);
    expect(userMessages()).toEqual([]);
  });

  it('shows a queued follow-up once, when the gateway starts it', async () => {
    const { client, runtime, statuses } = mount();
    runtime.store.observeTurnStarted({ sessionId: 's1', turnId: 't1', submissionId: 'first' });
    type('next one');
    await enter();
    const { submissionId } = client.sent[0];
    runtime.handleChatFrame({ type: 'chat.accepted', id: submissionId, payload: { sessionId: 's1', disposition: 'queued', submissionId, queueItem: { id: 'q1', input: 'next one' } } });
    expect(statuses.at(-1)).toEqual(['Added to the follow-up queue', 'running']);
    expect(runtime.store.queue('s1').items.map((item) => item.id)).toEqual(['q1']);
    runtime.store.complete({ sessionId: 's1', turnId: 't1' });
    const started = { sessionId: 's1', disposition: 'started', submissionId, turnId: 't2' };
    runtime.handleChatFrame({ type: 'chat.accepted', id: submissionId, payload: started });
    runtime.handleChatFrame({ type: 'chat.start', id: submissionId, payload: { ...started, input: 'next one' } });
    expect(userMessages()).toEqual(['next one']);
    expect(runtime.store.active('s1')).toMatchObject({ turnId: 't2', submissionId });
  });

  it('a signed-out cloud conversation closes the composer, its send button and its voice buttons', () => {
    const { composer } = mount();
    const closed = () => ['message-input', 'send-btn', 'mic-btn', 'voice-mode-btn'].map((id) => document.getElementById(id).disabled);
    Object.assign(conversationState, { activeCloudChatroom: 7, cloudLoggedIn: false });
    composer.setComposerEnabled();
    expect(closed()).toEqual([true, true, true, true]);
    expect(input().placeholder).toBe(t('chat.cloud_login_hint'));
    conversationState.cloudLoggedIn = true;
    composer.setComposerEnabled();
    expect(closed().slice(2)).toEqual([false, false]);
    expect(input().disabled).toBe(false);
    Object.assign(conversationState, { activeCloudChatroom: null, cloudLoggedIn: undefined });
  });

  it('a chat error before any run clears the busy state and gives the text back, references or not', async () => {
    const { client, runtime, statuses } = mount();
    type('<b>refused</b>');
    await enter();
    const { submissionId } = client.sent[0];
    runtime.handleChatFrame({ type: 'chat.error', id: submissionId, payload: { message: 'Nope <i>x</i>', submissionId } });
    expect(userMessages()).toEqual([]);
    expect(runtime.isSessionBusy('s1')).toBe(false);
    expect(runtime.runtimeState('s1')).toMatchObject({ state: 'error', lastError: 'Nope <i>x</i>' });
    expect(statuses.at(-1)).toEqual(['Nope <i>x</i>', 'error']);
    expect(runtime.showToast).toHaveBeenCalledWith('error', t('chat.gateway_refused'), ['Nope <i>x</i>']);
    expect(input().value).toBe('<b>refused</b>');
    runtime.handleChatFrame({ type: 'chat.error', id: submissionId, payload: { message: 'again', submissionId } });
    expect(input().value).toBe('<b>refused</b>');
    // The text given back goes out again at once, without waiting out the repeat guard.
    await enter();
    expect(client.sent).toHaveLength(2);
  });

  it('a chat error after the gateway accepted the submission is ignored', async () => {
    const { client, runtime } = mount();
    type('hello');
    await enter();
    const { submissionId } = client.sent[0];
    runtime.handleChatFrame({ type: 'chat.accepted', id: submissionId, payload: { sessionId: 's1', disposition: 'started', submissionId, turnId: 't' } });
    runtime.handleChatFrame({ type: 'chat.error', id: submissionId, payload: { message: 'late', submissionId } });
    expect(userMessages()).toEqual(['hello']);
    expect(runtime.runtimeState('s1').state).toBe('running');
  });

  it('a steer the gateway refuses brings its text and attachments back', async () => {
    const { client, runtime, composer } = mount();
    runtime.store.observeTurnStarted({ sessionId: 's1', turnId: 't1', submissionId: 'first' });
    composer.addAttachment({ path: '/tmp/a.pdf', name: 'a.pdf', size: 10, ext: '.pdf', type: 'document' });
    type('guidance');
    await enter({ ctrlKey: true });
    expect(composer.attachments).toEqual([]);
    const { submissionId } = client.sent[0];
    runtime.handleChatFrame({ type: 'chat.accepted', id: submissionId, payload: { sessionId: 's1', disposition: 'stale_target', submissionId } });
    expect(input().value).toBe('guidance');
    expect(composer.attachments.map((item) => [item.path, item.type])).toEqual([['/tmp/a.pdf', 'document']]);
  });

  describe('a send right after a working-mode switch', () => {
    it('waits for the switch and then sends', async () => {
      let finish;
      const { client } = mount({ workingModeSwitch: () => new Promise((resolve) => { finish = resolve; }) });
      type('hello');
      await enter();
      expect(client.sent).toEqual([]);
      finish();
      await vi.waitFor(() => expect(client.sent.map((sent) => sent.content)).toEqual(['hello']));
    });

    it('fails with the switch\'s error when the switch failed, and sends nothing', async () => {
      const { client, runtime } = mount({ workingModeSwitch: async () => { throw new Error('model source refused'); } });
      type('hello');
      await enter();
      expect(client.sent).toEqual([]);
      expect([...document.querySelectorAll('.message.assistant')].map((node) => node.textContent)).toEqual(['抱歉，发生了错误：model source refused']);
      expect(runtime.runtimeState('s1')).toMatchObject({ state: 'error', lastError: 'model source refused' });
    });
  });

  it('a failed send shows the error in the conversation and ends the run state', async () => {
    const { client, runtime } = mount();
    client.failSend = 'socket closed';
    type('hello');
    await enter();
    expect([...document.querySelectorAll('.message.assistant')].map((node) => node.textContent)).toEqual(['抱歉，发生了错误：socket closed']);
    expect(runtime.runtimeState('s1')).toMatchObject({ state: 'error', lastError: 'socket closed' });
    expect(runtime.isSessionBusy('s1')).toBe(false);
  });

  it('sends only references with the default prompt', async () => {
    const { client, composer } = mount();
    composer.addSessionReference({ sessionId: 'other', title: 'Earlier chat' });
    expect(composer.addSessionReference({ sessionId: 's1', title: 'self' })).toBe(false);
    await enter();
    expect(client.sent[0]).toMatchObject({ content: 'Please summarize the referenced conversations.', sessionReferences: [{ sessionId: 'other' }] });
  });
});

describe('drafts', () => {
  it('keeps the unsent text and references of the conversation left and brings them back on return', () => {
    const { composer } = mount();
    type('half written');
    composer.addSessionReference({ sessionId: 'other', title: 'Other' });
    conversationState.currentSession = 's2';
    composer.syncSession();
    expect(input().value).toBe('');
    expect(composer.references).toEqual([]);
    conversationState.currentSession = 's1';
    composer.syncSession();
    expect(input().value).toBe('half written');
    expect(composer.references).toEqual([{ sessionId: 'other', title: 'Other' }]);
  });
});

describe('attachments', () => {
  it('saves a pasted JPEG as a temporary file and attaches it by that path', async () => {
    const { composer, calls } = mount({ commands: { save_temp_image: () => '/tmp/kestrine_paste_1.jpg' } });
    const file = new File([new Uint8Array([1, 2, 3])], 'image.jpg', { type: 'image/jpeg' });
    const event = new Event('paste', { cancelable: true });
    event.clipboardData = { items: [{ kind: 'file', type: 'image/jpeg', getAsFile: () => file }] };
    input().dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await vi.waitFor(() => expect(composer.attachments).toHaveLength(1));
    expect(calls[0]).toEqual(['save_temp_image', { dataBase64: 'AQID', ext: 'jpg' }]);
    expect(composer.attachments[0]).toMatchObject({ path: '/tmp/kestrine_paste_1.jpg', name: 'kestrine_paste_1.jpg', ext: '.jpg', type: 'image', size: 3 });
    expect(document.querySelector('.attachment-item.has-thumb .attachment-name').textContent).toBe('kestrine_paste_1.jpg');
  });

  it('attaches dropped paths once each: a folder without size, a large image without preview', async () => {
    let deliver;
    const sizes = { '/w/notes': { size: 4096, is_dir: true }, '/w/big.png': { size: 25 * 1024 * 1024, is_dir: false }, '/w/a.txt': { size: 12, is_dir: false } };
    const { composer, calls } = mount({
      commands: { file_stat: ({ filePath }) => sizes[filePath] },
      onDragDrop: (handler) => { deliver = handler; return Promise.resolve(() => {}); },
    });
    await deliver({ type: 'drop', paths: ['/w/notes', '/w/big.png', '/w/a.txt', '/w/a.txt'] });
    await deliver({ type: 'drop', paths: ['/w/a.txt'] });
    expect(composer.attachments.map(({ name, ext, type, thumbnailUrl }) => [name, ext, type, thumbnailUrl])).toEqual([
      ['notes', 'folder', 'document', undefined],
      ['big.png', '.png', 'image', undefined],
      ['a.txt', '.txt', 'document', undefined],
    ]);
    expect(calls.some(([name]) => name === 'file_read')).toBe(false);
    expect(document.querySelector('.attachment-item').title).toBe('notes\n文件夹');
  });
});

describe('session references', () => {
  it('normalises: trims, skips blanks, the open session and repeats, stops at six', () => {
    const added = [{ sessionId: ' a ', title: ' ' }, { sessionId: 'cur' }, { sessionId: 'a' }, { sessionId: '' },
      ...['b', 'c', 'd', 'e', 'f', 'g'].map((id) => ({ sessionId: id, title: id.toUpperCase(), sourceName: ' ' }))];
    expect(normalizeSessionReferences([], added, 'cur')).toEqual([
      { sessionId: 'a', title: 'a' }, ...['b', 'c', 'd', 'e', 'f'].map((id) => ({ sessionId: id, title: id.toUpperCase() })),
    ]);
  });

  it.each([
    [JSON.stringify({ version: 1, sessionId: 's', title: 'T', sourceName: 'Agent' }), { sessionId: 's', title: 'T', sourceName: 'Agent' }],
    [JSON.stringify({ version: 2, sessionId: 's', title: 'T' }), null],
    [JSON.stringify({ version: 1, sessionId: 's', title: '  ' }), null],
    [`{"version":1,"sessionId":"s","title":"${'x'.repeat(16400)}"}`, null],
    ['not json', null],
  ])('drag payload %#', (payload, expected) => {
    expect(parseSessionReferencePayload(payload)).toEqual(expected);
  });
});
