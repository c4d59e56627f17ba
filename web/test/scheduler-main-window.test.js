// The scheduler in the main window: the waiting badge, run events on conversations, and
// jumping from a run to its conversation.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mountScheduler, updateSchedulerBadge } from '../src/scheduler/main-window.js';
import { createMainArea } from '../src/main/main-area.js';

function fakeRuntime() {
  const runtimeBySession = new Map();
  return {
    runtimeBySession,
    updateSendButton: vi.fn(),
    setSessionRuntime: vi.fn((id, state, extra = {}) => {
      if (state === 'idle') runtimeBySession.delete(id);
      else runtimeBySession.set(id, { state, ...extra });
    }),
  };
}

let events;
let client;
let state;
let runtime;
let mounted;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  document.body.innerHTML = `<div id="messages-shell"><div id="messages"></div></div><div id="input-area"></div>
    <button id="scheduler-btn"></button><span id="scheduler-waiting-badge" class="hidden"></span>
    <section id="scheduler-view" class="hidden"></section><div id="scheduler-toast-container"></div>`;
  client = {
    getSchedulerTasks: vi.fn(async () => [{ id: 't1', status: 'active', sessionId: 's1', trigger: { type: 'cron', expression: '0 9 * * *' } }]),
    getSessions: vi.fn(async () => [{ id: 's1', title: 'Daily', agentId: 'main' }]),
    getSchedulerRuns: vi.fn(async () => []),
    resolveSchedulerRun: vi.fn(async () => ({ id: 'r1', taskId: 't1', taskName: 'Brief', status: 'completed', startedAt: 1, output: 'Done' })),
    onSchedulerEvent: (handler) => { events = handler; },
  };
  state = {
    currentSession: null, selectionGeneration: 0, sessionOwners: new Map(), entities: [], streamingSessions: new Set(),
    activeCloudChatroom: null, routerActive: false,
  };
  runtime = fakeRuntime();
  mounted = mountScheduler({ client, state, runtime, conversation: { progressCards: { bySession: new Map() } }, mainArea: createMainArea() });
});

afterEach(() => {
  vi.useRealTimers();
});

describe('scheduler in the main window', () => {
  it('offers the local conversations, scheduled runs\' own included, newest first', async () => {
    client.getSessions.mockResolvedValue([
      { id: 's-old', title: 'Old', updatedAt: 1 },
      { id: 'cron:daily', title: 'Daily brief', updatedAt: 5 },
      { id: 'agent:main:inner', title: 'Inner', updatedAt: 9 },
      { id: 'room-chat', title: 'Room', cloudChatroomId: 'r1', updatedAt: 8 },
      { id: 'router', title: 'Router Messages', updatedAt: 7 },
      { id: 'codex:1', title: 'Router Messages', updatedAt: 6 },
      { id: 's-new', title: '', agentId: 'writer', updatedAt: 4 },
    ]);
    const offered = await mounted.page.options.sessions();
    expect(offered.map((session) => session.id)).toEqual(['codex:1', 'cron:daily', 's-new', 's-old']);
    expect(state.sessionOwners.get('s-new')).toBe('writer');
  });

  it('counts active tasks with a next run, shows 99+ above 99 and hides at 0', () => {
    const badge = document.getElementById('scheduler-waiting-badge');
    const tasks = Array.from({ length: 120 }, (_, index) => ({ id: `t${index}`, status: 'active', nextRunAt: 5 }));
    updateSchedulerBadge([...tasks, { status: 'paused', nextRunAt: 5 }, { status: 'active' }]);
    expect([badge.textContent, badge.classList.contains('hidden')]).toEqual(['99+', false]);
    expect(badge.getAttribute('aria-label')).toBe(badge.title);
    expect(badge.title).toMatch(/^120 /);
    updateSchedulerBadge([{ status: 'active', nextRunAt: 5 }, { status: 'paused', nextRunAt: 5 }]);
    expect(badge.textContent).toBe('1');
    updateSchedulerBadge([{ status: 'active' }]);
    expect(badge.classList.contains('hidden')).toBe(true);
  });

  it('a failed run marks its conversation with the error and returns it to idle after 3 s', async () => {
    await events({ type: 'run_start', taskId: 't1', sessionId: 's1' });
    expect(runtime.runtimeBySession.get('s1').state).toBe('running');
    await events({ type: 'run_failed', taskId: 't1', sessionId: 's1', error: 'Quota' });
    expect(runtime.runtimeBySession.get('s1')).toMatchObject({ state: 'error', lastError: 'Quota' });
    vi.advanceTimersByTime(3000);
    expect(runtime.runtimeBySession.has('s1')).toBe(false);
  });

  it('a newer error is not reset by the older timer, and a live chat turn keeps its status', async () => {
    await events({ type: 'run_failed', taskId: 't1', sessionId: 's1', error: 'First' });
    vi.advanceTimersByTime(2000);
    runtime.runtimeBySession.set('s1', { state: 'error', lastError: 'Other' });
    vi.advanceTimersByTime(1500);
    expect(runtime.runtimeBySession.get('s1').lastError).toBe('Other');
    state.streamingSessions.add('s2');
    runtime.setSessionRuntime.mockClear();
    await events({ type: 'run_start', taskId: 't1', sessionId: 's2' });
    await events({ type: 'run_complete', taskId: 't1', sessionId: 's2' });
    expect(runtime.setSessionRuntime).not.toHaveBeenCalled();
  });

  it('jumping to a run completes after its own open moved the selection, and a reopened scheduler stops it', async () => {
    vi.stubGlobal('requestAnimationFrame', (callback) => callback());
    Element.prototype.scrollIntoView = vi.fn();
    const messages = document.getElementById('messages');
    const conversation = {
      progressCards: { bySession: new Map() },
      messageList: {
        pauseChatAutoFollow: vi.fn(),
        revealMessage: (id) => [...messages.children].find((node) => node.dataset.messageId === id) ?? null,
      },
      selectSession: vi.fn(async (id) => {
        state.selectionGeneration += 1;
        state.currentSession = id;
        messages.innerHTML = '<div class="message user" data-message-id="m1">Run it</div>';
      }),
    };
    client.getMessages = vi.fn(async () => [{ id: 'm1', role: 'user', content: 'Run it', metadata: { kind: 'scheduler_run_trigger', schedulerRunId: 'r1', taskId: 't1' } }]);
    const jump = mountScheduler({ client, state, runtime, conversation, mainArea: createMainArea() });
    document.querySelectorAll('#scheduler-btn')[0].click();
    const run = { id: 'r1', taskId: 't1', taskName: 'Brief', status: 'completed', startedAt: 1, sessionId: 's1' };
    await jump.openSchedulerRun('s1', 'main', run);
    expect(conversation.selectSession).toHaveBeenCalledWith('s1');
    expect(messages.querySelector('[data-message-id="m1"]').classList.contains('conversation-index-target')).toBe(true);
    messages.replaceChildren();
    state.currentSession = null;
    client.getMessages = vi.fn(async () => {
      jump.toggleScheduler();
      return [];
    });
    await jump.openSchedulerRun('s1', 'main', run);
    expect(document.querySelector('.scheduler-toast')).toBeNull();
    vi.unstubAllGlobals();
  });

  it('a run without a conversation shows its saved result', async () => {
    await mounted.openSchedulerRun(null, null, { id: 'r1', taskId: 't1', taskName: 'Brief', status: 'completed', startedAt: 1 });
    expect(client.resolveSchedulerRun).toHaveBeenCalledWith('r1');
    expect(document.querySelector('.sched-run-fallback .sched-run-output').textContent).toBe('Done');
  });
});
