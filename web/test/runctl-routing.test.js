// Progress routed by session and run: what the open view shows, what background sessions keep,
// which frames are dropped, and when a finished run asks for the user's attention.
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { MessageList } from '../src/chat/message-list.js';
import { ProgressCards } from '../src/chat/progress-card.js';
import { routeRunFrames } from '../src/chat/run-frames.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';
import { signalCompletion } from '../src/runctl/completion.js';

beforeAll(() => setLocale('en'));

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// A list left running would draw its stream after the test environment is gone.
const mountedLists = [];
afterEach(() => mountedLists.splice(0).forEach((list) => list.dispose()));

function mountView() {
  document.body.innerHTML = '<nav id="sidebar"><div class="session-item" data-session-id="bg"></div></nav><div id="messages"></div>';
  const handlers = [];
  const client = {
    getMessages: async () => ({ messages: [], total: 0, hasMore: false }),
    getLogs: async () => [],
    getArtifacts: async () => [],
    getAgentEvents: async () => [],
    onAgentEvent: () => () => {},
    onProgress: (handler) => { handlers.push(handler); return () => {}; },
    addMessageHandler() {},
    removeMessageHandler() {},
  };
  const container = document.getElementById('messages');
  const timeline = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
  const state = {
    currentSession: 'open', selectionGeneration: 0, runningSessions: new Set(), unreadSessions: new Set(), streamingSessions: new Set(),
    suppressedProgressSessions: new Set(), externalSessions: new Set(), sessionOwners: new Map(),
    nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; },
  };
  const progress = new ProgressCards(container, { currentSession: () => state.currentSession });
  const list = new MessageList(container, { client, timeline, progress, state, call: async () => null });
  mountedLists.push(list);
  const runtime = new ChatRuntime({ client, state, messages: list, timeline, progress, setStatus: () => {}, showToast: () => {} });
  const signal = vi.fn();
  routeRunFrames({ client, timeline, messages: list, progress, state, runtime, signal });
  const start = (sessionId, turnId) => runtime.observeTurnStarted({ sessionId, turnId, runId: `run-${turnId}` });
  const send = (sessionId, turnId, fields) => handlers.forEach((handler) => handler({ sessionId, turnId, runId: `run-${turnId}`, ...fields }));
  return { container, list, runtime, state, signal, start, send };
}

const streamed = (container) => container.querySelector('#streaming-message')?.textContent ?? null;
const answers = (container) => [...container.querySelectorAll('.message.assistant:not(.streaming) .markdown-body')].map((node) => node.textContent.trim());

describe('background sessions', () => {
  it('keep tokens out of the open view and show all of them on every return while the run goes on', async () => {
    const view = mountView();
    view.start('bg', 't1');
    view.send('bg', 't1', { type: 'token', token: 'Hello ' });
    expect(streamed(view.container)).toBeNull();
    await view.list.selectSession('bg');
    expect(view.list.stream.text).toBe('Hello ');
    view.send('bg', 't1', { type: 'token', token: 'there' });
    await view.list.selectSession('open');
    view.send('bg', 't1', { type: 'token', token: ', friend' });
    await view.list.selectSession('bg');
    expect(view.list.stream.text).toBe('Hello there, friend');
  });

  it('forget a provisional stream on reset and the whole buffer when the run ends', () => {
    const view = mountView();
    view.start('bg', 't1');
    view.send('bg', 't1', { type: 'token', token: 'draft', provisional: true });
    view.send('bg', 't1', { type: 'stream_reset' });
    expect(view.list.streamTextBySession.has('bg')).toBe(false);
    view.send('bg', 't1', { type: 'token', token: 'final' });
    view.send('bg', 't1', { type: 'complete', status: 'completed', output: 'final' });
    expect(view.list.streamTextBySession.has('bg')).toBe(false);
    expect(view.state.unreadSessions.has('bg')).toBe(true);
  });

  it.each([
    ['failed', 'error'],
    ['completed', 'completed'],
  ])('a background run that %s ends as %s and passes that state to the signal', (status, final) => {
    const view = mountView();
    view.start('bg', 't1');
    view.send('bg', 't1', { type: 'complete', status, output: '' });
    expect(view.runtime.runtimeState('bg')?.state).toBe(final);
    expect(view.signal).toHaveBeenCalledWith(final);
  });
});

describe('runs of other ids', () => {
  it('drops a token of a run that is neither active nor the one that ended, with a debug line', () => {
    const view = mountView();
    const debug = vi.spyOn(console, 'debug').mockImplementation(() => {});
    view.start('open', 't1');
    view.send('open', 't9', { type: 'token', token: 'stale' });
    expect(streamed(view.container)).toBeNull();
    expect(debug).toHaveBeenCalledWith('[FollowUp] Ignoring event from a retired or unknown run', expect.anything());
    debug.mockRestore();
  });

  it('still finishes the message when the completion of a stopped run arrives', async () => {
    const view = mountView();
    view.runtime.client = { stopTask: async () => ({ matched: true }), isConnected: () => false };
    view.start('open', 't1');
    view.send('open', 't1', { type: 'token', token: 'partial answer' });
    await view.runtime.stopCurrentRun();
    view.send('open', 't1', { type: 'complete', status: 'completed', output: 'partial answer' });
    expect(streamed(view.container)).toBeNull();
    expect(answers(view.container)).toContain('partial answer');
  });
});

describe('the open view', () => {
  it('shows the typing indicator for thinking and iterations, and again after a provisional stream is reset', () => {
    const view = mountView();
    view.start('open', 't1');
    view.send('open', 't1', { type: 'thinking', thinking: 'Reading' });
    expect(view.container.querySelector('#typing-indicator')).not.toBeNull();
    view.send('open', 't1', { type: 'token', token: 'maybe', provisional: true });
    expect(view.container.querySelector('#typing-indicator')).toBeNull();
    view.send('open', 't1', { type: 'stream_reset' });
    expect(streamed(view.container)).toBeNull();
    expect(view.container.querySelector('#typing-indicator')).not.toBeNull();
    view.list.hideTypingIndicator();
    view.send('open', 't1', { type: 'iteration' });
    expect(view.container.querySelector('#typing-indicator')).not.toBeNull();
    view.send('open', 't1', { type: 'token', token: 'sure' });
    view.send('open', 't1', { type: 'stream_reset' });
    expect(view.list.stream.text).toBe('sure');
  });

  it('takes an event without session for the open conversation only while it streams', () => {
    const view = mountView();
    view.start('open', 't1');
    view.send(undefined, 't1', { type: 'token', token: 'lost' });
    expect(streamed(view.container)).toBeNull();
    view.state.streamingSessions.add('open');
    view.send(undefined, 't1', { type: 'token', token: 'kept' });
    expect(view.list.stream.text).toBe('kept');
  });

  it('shows a completion output as the answer when nothing was streamed, and signals only success', async () => {
    const view = mountView();
    view.start('open', 't1');
    view.send('open', 't1', { type: 'complete', status: 'completed', output: 'Done' });
    expect(answers(view.container)).toEqual(['Done']);
    expect(view.signal).toHaveBeenLastCalledWith('completed');
    view.start('open', 't2');
    view.send('open', 't2', { type: 'complete', status: 'failed', output: '' });
    expect(view.runtime.runtimeState('open').state).toBe('error');
    expect(view.signal).toHaveBeenLastCalledWith('error');
    await settle();
  });
});

describe('completion signal', () => {
  it.each([
    ['completed', false, true],
    ['completed', true, false],
    ['error', false, false],
    ['waiting_input', false, false],
  ])('%s with focus %s plays and flashes: %s', async (final, focused, expected) => {
    const play = vi.fn();
    const call = vi.fn(async () => null);
    expect(signalCompletion(final, { hasFocus: () => focused, play, call })).toBe(expected);
    await settle();
    expect(play).toHaveBeenCalledTimes(expected ? 1 : 0);
    expect(call.mock.calls).toEqual(expected ? [['window_flash_frame', { flash: true }]] : []);
  });
});
