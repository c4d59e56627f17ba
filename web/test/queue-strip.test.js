import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';
import { conversationState } from '../src/chat/session-state.js';
import { FollowUpQueueStrip } from '../src/queue/queue-strip.js';

const SKELETON = '<div class="input-container"><div id="session-owner-control"></div><div class="input-row"></div></div>';

function fakeClient() {
  const calls = [];
  const record = (name) => vi.fn(async (...args) => { calls.push([name, ...args]); });
  return {
    calls,
    isConnected: () => true,
    updateQueueItem: record('update'),
    reorderQueue: record('reorder'),
    deleteQueueItem: record('delete'),
    resumeQueue: record('resume'),
    clearQueue: record('clear'),
    sendQueueItemNow: vi.fn(async () => ({ ok: true, disposition: 'steer_pending' })),
    getChatRuntime: vi.fn(async () => ({ runtime: { activeTurn: null, queue: { items: [{ id: 'a', input: 'one' }, { id: 'b', input: 'two' }, { id: 'c', input: 'three' }], revision: 3 } } })),
  };
}

function mount() {
  document.body.innerHTML = SKELETON;
  Object.assign(conversationState, { currentSession: 's1' });
  const client = fakeClient();
  const statuses = [];
  const setStatus = (text, state) => statuses.push([text, state]);
  const timeline = { captureRunningTurnIds: () => new Set(), reconcileRuntime() {}, isTerminalTurn: () => false };
  const runtime = new ChatRuntime({ client, state: conversationState, messages: {}, timeline, setStatus, showToast: () => {} });
  const strip = new FollowUpQueueStrip(document, { runtime, state: conversationState, client, setStatus });
  const push = (items, extra = {}) => runtime.handleChatFrame({ type: 'chat.queue.updated', payload: { sessionId: 's1', queue: { items, ...extra } } });
  return { client, runtime, strip, statuses, push };
}

const rows = () => [...document.querySelectorAll('.follow-up-queue-row')];
const texts = () => [...document.querySelectorAll('.follow-up-queue-input')].map((input) => input.value);
const button = (action, row) => (row ?? document).querySelector(`[data-queue-action="${action}"]`);
const three = [{ id: 'a', input: 'one', position: 0 }, { id: 'b', input: 'two', position: 1 }, { id: 'c', input: 'three', position: 2 }];

beforeEach(() => setLocale('en'));

describe('follow-up queue strip', () => {
  it('shows order and clear buttons only for two or more items, with the ends disabled', () => {
    const { push } = mount();
    const strip = document.getElementById('follow-up-queue');
    expect(strip.hidden).toBe(true);
    expect(strip.previousElementSibling.id).toBe('session-owner-control');
    push([{ id: 'a', input: 'only <b>one</b>' }], { revision: 1 });
    expect(strip.hidden).toBe(false);
    expect(texts()).toEqual(['only <b>one</b>']);
    expect(button('up')).toBeNull();
    expect(button('clear')).toBeNull();
    expect(document.querySelector('.follow-up-queue-count').textContent).toBe('1');
    push(three, { revision: 2 });
    expect(button('up', rows()[0]).disabled).toBe(true);
    expect(button('down', rows()[2]).disabled).toBe(true);
    expect(button('up', rows()[1]).disabled).toBe(false);
    expect(button('clear').classList.contains('is-danger')).toBe(true);
    push([], { revision: 3 });
    expect(strip.hidden).toBe(true);
  });

  it('reorders at once, then asks the gateway; a failed reorder resyncs from the snapshot', async () => {
    const { client, push, statuses } = mount();
    push(three, { revision: 3 });
    button('down', rows()[0]).click();
    expect(texts()).toEqual(['two', 'one', 'three']);
    expect(client.reorderQueue).toHaveBeenCalledWith('s1', ['b', 'a', 'c']);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    client.reorderQueue.mockRejectedValueOnce(new Error('refused'));
    button('up', rows()[2]).click();
    expect(texts()).toEqual(['two', 'three', 'one']);
    await vi.waitFor(() => expect(texts()).toEqual(['one', 'two', 'three']));
    expect(statuses.at(-1)).toEqual(['Could not update the queue; it has been resynced', 'error']);
    expect(error).toHaveBeenCalledWith('[FollowUp] Queue mutation failed:', expect.any(Error));
    error.mockRestore();
  });

  it('sends edits, deletes, steers, resumes and clears for the open session', async () => {
    const { client, runtime, push } = mount();
    push(three.map((item) => ({ ...item, submissionId: `sub-${item.id}` })), { revision: 1, paused: true });
    expect(document.querySelector('.follow-up-queue-paused').textContent).toBe('Paused');
    const field = rows()[1].querySelector('.follow-up-queue-input');
    field.value = '  changed  ';
    field.dispatchEvent(new Event('change', { bubbles: true }));
    button('delete', rows()[2]).click();
    button('send-now', rows()[0]).click();
    button('resume').click();
    expect(document.querySelector('.follow-up-queue-paused')).toBeNull();
    button('clear').click();
    await vi.waitFor(() => expect(runtime.renderedSubmissions.has('sub-a')).toBe(true));
    expect(client.calls).toEqual([['update', 's1', 'b', 'changed'], ['delete', 's1', 'c'], ['resume', 's1'], ['clear', 's1']]);
    expect(client.sendQueueItemNow).toHaveBeenCalledWith('s1', 'a');
  });

  it('keeps a field being edited when the send button refreshes, and hides while the goal runs', () => {
    const { runtime, push } = mount();
    push(three, { revision: 1 });
    const field = rows()[0].querySelector('.follow-up-queue-input');
    field.focus();
    field.value = 'half typed';
    runtime.updateSendButton();
    expect(rows()[0].querySelector('.follow-up-queue-input')).toBe(field);
    push([...three, { id: 'd', input: 'four', position: 3 }], { revision: 2 });
    expect(document.activeElement.value).toBe('half typed');
    runtime.isGoalRunning = (sessionId) => sessionId === 's1';
    runtime.updateSendButton();
    expect(document.getElementById('follow-up-queue').hidden).toBe(true);
  });
});
