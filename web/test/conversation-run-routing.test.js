// The message list and the run-frame routing together: what a conversation shows when the user
// opens it again, moves away from a running one and comes back, or a background run ends.
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { MessageList } from '../src/chat/message-list.js';
import { ProgressCards } from '../src/chat/progress-card.js';
import { routeRunFrames } from '../src/chat/run-frames.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';

beforeAll(() => setLocale('en'));

// A list left running would draw its stream after the test environment is gone.
const mountedLists = [];
afterEach(() => mountedLists.splice(0).forEach((list) => list.dispose()));

const message = (id, role, content, metadata = {}, createdAt = 1) => ({ id, role, content, createdAt, metadata });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeClient(histories = {}) {
  const handlers = { event: [], progress: [] };
  return {
    histories,
    getMessages: async (sessionId) => {
      const history = await (histories[sessionId]?.messages ?? []);
      return { messages: history, total: history.length, hasMore: false };
    },
    getLogs: async () => [],
    getArtifacts: async () => [],
    getAgentEvents: async (sessionId) => histories[sessionId]?.events ?? [],
    onAgentEvent: (handler) => { handlers.event.push(handler); return () => {}; },
    onProgress: (handler) => { handlers.progress.push(handler); return () => {}; },
    addMessageHandler() {},
    removeMessageHandler() {},
    progress: (payload) => handlers.progress.forEach((handler) => handler(payload)),
  };
}

function mountView(client) {
  document.body.innerHTML = '<nav><div class="session-item" data-session-id="b"></div></nav><div id="messages"></div>';
  const container = document.getElementById('messages');
  const timeline = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
  const state = {
    currentSession: null,
    selectionGeneration: 0,
    runningSessions: new Set(),
    unreadSessions: new Set(),
    streamingSessions: new Set(),
    suppressedProgressSessions: new Set(),
    externalSessions: new Set(),
    sessionOwners: new Map(),
    nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; },
  };
  const progress = new ProgressCards(container, { currentSession: () => state.currentSession });
  const list = new MessageList(container, { client, timeline, progress, state, call: async () => null });
  mountedLists.push(list);
  const runtime = new ChatRuntime({ client, state, messages: list, timeline, progress, setStatus: () => {}, showToast: () => {} });
  routeRunFrames({ client, timeline, messages: list, progress, state, runtime });
  // Progress of a session with no active run stands for a run the gateway started there.
  const deliver = client.progress;
  client.progress = (payload) => {
    if (payload.type !== 'complete' && !runtime.store.active(payload.sessionId)) runtime.observeTurnStarted({ sessionId: payload.sessionId });
    deliver(payload);
  };
  return { container, list, progress, state, timeline };
}

const toolResult = (sessionId, path) => ({ type: 'tool_result', sessionId, tool: 'filesystem', args: { action: 'read', path }, result: { data: {} } });
const shownRows = (container) => [...container.querySelectorAll('.progress-card:not(.historical) .progress-item .progress-text')].map((node) => node.textContent);

describe('opening a conversation', () => {
  it('keeps the first load when the conversation being opened is selected again', async () => {
    let release;
    const client = fakeClient({ a: { messages: new Promise((resolve) => { release = resolve; }) } });
    const { container, list } = mountView(client);
    const first = list.selectSession('a');
    await list.selectSession('a');
    release([message('a1', 'user', 'from A')]);
    await first;
    expect(container.textContent).toContain('from A');
  });
});

describe('runs in conversations that are not shown', () => {
  it('clears the buffered answer when the background run completes', async () => {
    const client = fakeClient();
    const { container, list } = mountView(client);
    await list.selectSession('a');
    client.progress({ type: 'token', sessionId: 'b', token: 'old answer' });
    client.progress({ type: 'complete', sessionId: 'b', output: 'old answer', status: 'completed' });
    client.progress({ type: 'token', sessionId: 'b', token: 'new answer' });
    await list.selectSession('b');
    expect(container.querySelector('#streaming-message').textContent).toBe('');
    expect(list.stream.text).toBe('new answer');
  });

  it('marks the conversation unread in the sidebar when its run completes', async () => {
    const client = fakeClient();
    const { list, state } = mountView(client);
    await list.selectSession('a');
    client.progress({ type: 'token', sessionId: 'b', token: 'done' });
    client.progress({ type: 'complete', sessionId: 'b', output: 'done', status: 'completed' });
    expect(state.unreadSessions.has('b')).toBe(true);
    expect(document.querySelectorAll('.session-item[data-session-id="b"] .unread-badge')).toHaveLength(1);
    list.markSessionUnread('b');
    expect(document.querySelectorAll('.session-item[data-session-id="b"] .unread-badge')).toHaveLength(1);
  });

  it('shows the progress rows collected while the run had no timeline and was not shown', async () => {
    const client = fakeClient();
    const { container, list, state } = mountView(client);
    await list.selectSession('a');
    client.progress({ type: 'tool_start', sessionId: 'b', tool: 'filesystem' });
    client.progress(toolResult('b', '/w/one.txt'));
    client.progress(toolResult('b', '/w/two.txt'));
    expect(state.runningSessions.has('b')).toBe(true);
    await list.selectSession('b');
    expect(shownRows(container)).toHaveLength(2);
  });

  it('keeps the rows of a shown run across a visit to another conversation', async () => {
    const client = fakeClient();
    const { container, list } = mountView(client);
    await list.selectSession('b');
    client.progress(toolResult('b', '/w/one.txt'));
    expect(shownRows(container)).toHaveLength(1);
    await list.selectSession('a');
    client.progress(toolResult('b', '/w/two.txt'));
    await list.selectSession('b');
    expect(shownRows(container)).toHaveLength(2);
    client.progress({ type: 'complete', sessionId: 'b', output: 'finished', status: 'completed' });
    expect(container.querySelector('.progress-card .progress-card-title').textContent).toBe('Completed');
  });
});

describe('history with turn sections', () => {
  const event = (seq, type, extra = {}) => ({ version: 1, eventId: `e${seq}`, sessionId: 's', turnId: 't1', seq, timestamp: seq * 1000, type, ...extra });
  const events = [
    event(1, 'turn.started'),
    event(2, 'item.completed', { item: { id: 'i1', kind: 'action', status: 'completed', title: 'Run task', tool: 'shell' } }),
    event(3, 'turn.completed'),
  ];

  it('puts a scheduler trigger before its turn and a run result after it', async () => {
    const client = fakeClient({
      s: {
        messages: [
          message('m1', 'assistant', '🕐 **定时任务触发：Daily**', { kind: 'scheduler_run_trigger', turnId: 't1' }, 1000),
          message('m2', 'assistant', 'All done', { kind: 'scheduler_run_result', turnId: 't1' }, 4000),
        ],
        events,
      },
    });
    const { container, list } = mountView(client);
    await list.selectSession('s');
    await settle();
    const order = [...container.children].map((node) => (node.matches('section.agent-activity') ? 'section' : node.dataset.messageId));
    expect(order).toEqual(['m1', 'section', 'm2']);
  });
});
