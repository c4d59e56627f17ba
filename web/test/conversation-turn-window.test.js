// Turns far out of view leave the message list and come back: what they showed, and what the
// person did to them, must come back with them; what looks into the list must still find it.

import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocale, zhMessages } from '../src/i18n/index.js';
import { MessageList } from '../src/chat/message-list.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { ProgressCards } from '../src/chat/progress-card.js';
import { UserMessageRail } from '../src/chat/user-message-rail.js';
import { enterShareSelection, exitShareSelection } from '../src/share/share-image.js';

beforeAll(() => setLocale('en'));

const mounted = [];
afterEach(() => {
  mounted.splice(0).forEach((release) => release());
  vi.restoreAllMocks();
});

// Every child of the list is 100 px high (a spacer its own height, a rebuilt node `rebuiltHeight`),
// one after another; the view is 500 px high and scrolls through `scrollTop`.
function geometryOf(container, { rebuiltHeight = 100 } = {}) {
  let scroll = 0;
  const height = (node) => {
    if (node.classList.contains('turn-spacer')) return parseFloat(node.style.height);
    return node.classList.contains('is-restored') ? rebuiltHeight : 100;
  };
  const top = (node) => {
    let y = 0;
    for (const child of container.children) {
      if (child === node) return y;
      y += height(child);
    }
    return y;
  };
  const total = () => [...container.children].reduce((sum, child) => sum + height(child), 0);
  Object.defineProperty(container, 'scrollTop', { configurable: true, get: () => scroll, set: (value) => { scroll = Math.max(0, Math.min(value, total() - 500)); } });
  Object.defineProperty(container, 'scrollHeight', { configurable: true, get: total });
  Object.defineProperty(container, 'clientHeight', { configurable: true, get: () => 500 });
  return { view: () => ({ top: scroll, height: 500 }), top: (_, node) => top(node), bottom: (_, node) => top(node) + height(node) };
}

const event = (turnId, seq, type, extra = {}) => ({ version: 1, eventId: `${turnId}-${seq}`, sessionId: 's', turnId, seq, timestamp: seq, type, ...extra });
const action = (turnId, seq, status) => event(turnId, seq, status === 'completed' ? 'item.completed' : 'item.started', {
  item: { id: `${turnId}-ls`, kind: 'action', status, title: 'Run ls', command: 'ls -la' },
});

// Turn n: the user's question, its activity section (one finished command) and the answer.
// Turn 3 was stopped while its approval still waited: its prompt keeps its buttons.
function conversation(turns) {
  const messages = [];
  const events = [];
  for (let n = 1; n <= turns; n += 1) {
    const at = n * 100;
    messages.push({ id: `u${n}`, role: 'user', content: `question ${n}`, createdAt: at, metadata: { turnId: `t${n}` } });
    messages.push({ id: `a${n}`, role: 'assistant', content: `answer ${n}`, createdAt: at + 50, metadata: { turnId: `t${n}` } });
    events.push(event(`t${n}`, at, 'turn.started'), action(`t${n}`, at + 1, 'running'), action(`t${n}`, at + 2, 'completed'));
    if (n === 3) {
      events.push(event('t3', at + 3, 'item.started', { item: { id: 'approval-r3', kind: 'approval', status: 'waiting', title: 'Approve bash' } }));
      events.push(event('t3', at + 4, 'turn.interrupted'));
    } else {
      events.push(event(`t${n}`, at + 3, 'turn.completed'));
    }
  }
  // A tool card of stored progress between the question and the answer of turn 2.
  const logs = [{ tool: 'exec', args: { command: 'make' }, timestamp: 220, resultSummary: 'built' }];
  return { messages, events, logs };
}

async function open(turns, options = {}) {
  document.body.innerHTML = '<div id="messages-shell"><nav id="user-message-rail"></nav><div id="messages"></div></div>';
  const container = document.getElementById('messages');
  const geometry = geometryOf(container, options);
  const timeline = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
  const progress = new ProgressCards(container);
  const state = { currentSession: null, selectionGeneration: 0, runningSessions: new Set(), nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; } };
  const history = conversation(turns);
  const client = {
    getMessages: async (sessionId, limit) => (limit === undefined ? history.messages : { messages: history.messages, total: history.messages.length, hasMore: false }),
    getLogs: async () => history.logs,
    getAgentEvents: async () => history.events,
    getArtifacts: async () => [],
  };
  const list = new MessageList(container, { client, timeline, progress, state, call: async () => null, geometry });
  mounted.push(() => list.dispose(), () => timeline.dispose());
  await list.selectSession('s');
  const scrollTo = (y) => {
    container.scrollTop = y;
    list.window.update();
  };
  const bottom = () => scrollTo(container.scrollHeight);
  return { container, list, timeline, history, scrollTo, bottom };
}

const section = (container, turnId) => container.querySelector(`:scope > .agent-activity[data-turn-id="${turnId}"]`);
const shownIds = (container) => [...container.querySelectorAll(':scope > [data-message-id]')].map((node) => node.dataset.messageId);

describe('turns far out of view', () => {
  it('leave the page as one spacer of their height, and the page stays small however long the conversation', async () => {
    const counts = [];
    for (const turns of [30, 120]) {
      const { container, bottom } = await open(turns);
      bottom();
      const spacers = container.querySelectorAll(':scope > .turn-spacer');
      expect(spacers).toHaveLength(1);
      expect(shownIds(container)).not.toContain('u1');
      expect(shownIds(container)).toContain(`a${turns}`);
      // Nothing moved: the spacer is as high as what it stands for.
      expect(container.scrollHeight).toBe(turns * 3 * 100 + 100);
      counts.push(container.getElementsByTagName('*').length);
    }
    expect(counts[1]).toBe(counts[0]);
  });

  it('come back with the groups, items, section and tool card the person opened or closed', async () => {
    const { container, scrollTo, bottom } = await open(30);
    section(container, 't2').querySelector('.agent-activity-header').click();
    section(container, 't2').querySelector('.agent-activity-group-summary').click();
    section(container, 't2').querySelector('.agent-activity-item-expand').click();
    const card = container.querySelector(':scope > .progress-card.historical');
    card.querySelector('.progress-card-header').click();
    bottom();
    expect(section(container, 't2')).toBeNull();
    expect(container.querySelector(':scope > .progress-card')).toBeNull();
    scrollTo(0);
    const back = section(container, 't2');
    expect(back.classList.contains('collapsed')).toBe(false);
    expect(back.querySelector('.agent-activity-bucket').classList.contains('expanded')).toBe(true);
    expect(back.querySelector('.agent-activity-item').classList.contains('expanded')).toBe(true);
    expect(section(container, 't4').classList.contains('collapsed')).toBe(true);
    const cardBack = container.querySelector(':scope > .progress-card.historical');
    expect(cardBack.classList.contains('collapsed')).toBe(false);
    cardBack.querySelector('.progress-card-header').click();
    expect(cardBack.classList.contains('collapsed')).toBe(true);
    expect(shownIds(container).slice(0, 4)).toEqual(['u1', 'a1', 'u2', 'a2']);
  });

  it('bring a pending approval back answerable, and a late event of a parked turn waits for it', async () => {
    const { container, timeline, scrollTo, bottom } = await open(30);
    const decisions = [];
    section(container, 't3').querySelector('.agent-activity-header').click();
    timeline.presentApproval({ requestId: 'r3', sessionId: 's', turnId: 't3', toolName: 'bash', risk: 'High', reason: 'why', argsPreview: '{}' }, (approved) => decisions.push(approved));
    timeline.flush();
    bottom();
    expect(section(container, 't3')).toBeNull();
    timeline.applyEvent(event('t4', 405, 'item.completed', { item: { id: 't4-late', kind: 'action', status: 'completed', title: 'Late step' } }), 's');
    timeline.flush();
    expect(container.querySelectorAll(':scope > .agent-activity[data-turn-id="t4"]')).toHaveLength(0);
    scrollTo(0);
    section(container, 't3').querySelector('.agent-activity-approval-button.allow').click();
    expect(decisions).toEqual([true]);
    section(container, 't4').querySelector('.agent-activity-header').click();
    expect(section(container, 't4').textContent).toContain('Late step');
  });

  it('a prompt presented in a parked turn brings the turn back', async () => {
    const { container, timeline, bottom } = await open(30);
    bottom();
    expect(section(container, 't3')).toBeNull();
    timeline.presentApproval({ requestId: 'r3', sessionId: 's', turnId: 't3', toolName: 'bash', risk: 'High', reason: 'why', argsPreview: '{}' }, () => {});
    timeline.flush();
    expect(section(container, 't3').querySelector('.agent-activity-approval-button.deny')).not.toBeNull();
  });

  it('a streaming answer goes on streaming while the person reads far above, and then parks as a message', async () => {
    const { container, list, scrollTo, bottom } = await open(30);
    bottom();
    list.appendStreamToken('Streaming ');
    const element = container.querySelector('#streaming-message');
    scrollTo(0);
    list.appendStreamToken('answer');
    expect(element.isConnected).toBe(true);
    bottom();
    expect(container.querySelector('#streaming-message')).toBe(element);
    list.finishStreamingMessage(undefined, false, 't30');
    expect(element.textContent).toContain('Streaming answer');
    // A new question makes the finished answer's turn one of the older ones: it may now leave,
    // and comes back built from the answer it showed.
    list.appendMessage({ id: 'u31', role: 'user', content: 'question 31', createdAt: 4000, metadata: {} });
    scrollTo(0);
    expect(element.isConnected).toBe(false);
    const id = element.dataset.messageId;
    expect(list.hasMessage(id)).toBe(true);
    expect(list.revealMessage(id).textContent).toContain('Streaming answer');
  });

  it('keep what is in view where it is when a turn comes back at another height', async () => {
    const { container, scrollTo, bottom } = await open(30, { rebuiltHeight: 140 });
    bottom();
    scrollTo(3000);
    const anchor = container.querySelector(':scope > [data-message-id="u11"]');
    const offset = () => [...container.children].slice(0, [...container.children].indexOf(anchor))
      .reduce((sum, child) => sum + (child.classList.contains('turn-spacer') ? parseFloat(child.style.height) : child.classList.contains('is-restored') ? 140 : 100), 0) - container.scrollTop;
    const before = offset();
    scrollTo(container.scrollTop - 400);
    expect(offset()).toBe(before + 400);
  });

  it('anchors, the rail and a refresh find parked messages without building them', async () => {
    const { container, list, bottom } = await open(30);
    bottom();
    expect(list.hasMessage('a2')).toBe(true);
    expect(list.hasMessage('nope')).toBe(false);
    const source = list.userMessages();
    const entries = source.userMessages();
    expect(entries.map((entry) => entry.id)).toEqual(Array.from({ length: 30 }, (_, index) => `u${index + 1}`));
    expect(entries[0].node).toBeNull();
    expect(entries[0].text).toBe('question 1');
    expect(entries.every((entry, index) => index === 0 || entry.top > entries[index - 1].top)).toBe(true);
    const parkedBefore = container.querySelector(':scope > .turn-spacer').style.height;
    const built = vi.spyOn(list.keptNodes, 'remember');
    await list.refreshSession('s');
    list.window.update();
    expect(built).not.toHaveBeenCalled();
    expect(container.querySelector(':scope > .turn-spacer').style.height).toBe(parkedBefore);
    const node = list.revealMessage('u2');
    expect(node.isConnected).toBe(true);
    expect(node.classList.contains('is-restored')).toBe(true);
  });

  it('the rail lists every user message and jumps into a parked turn', async () => {
    const { container, list, bottom } = await open(30);
    bottom();
    const rail = new UserMessageRail(container, document.getElementById('user-message-rail'), { source: list.userMessages(), scrollBehavior: 'instant' });
    mounted.push(() => rail.destroy());
    container.scrollTo = ({ top }) => { container.scrollTop = top; };
    const markers = [...document.querySelectorAll('.user-message-rail-marker')];
    expect(markers.map((marker) => marker.dataset.summary).slice(0, 2)).toEqual(['question 1', 'question 2']);
    markers[1].click();
    const target = container.querySelector(':scope > [data-message-id="u2"]');
    expect(target.classList.contains('conversation-index-target')).toBe(true);
    // Turn 1 stays out of view: its spacer keeps the 300 px it stood for above the question.
    expect(container.scrollTop).toBe(300 - 16);
  });

  it('a jump from the rail into a parked turn goes there at once and stays there once the turn has finished drawing', async () => {
    const { container, list, bottom } = await open(30);
    bottom();
    const rail = new UserMessageRail(container, document.getElementById('user-message-rail'), { source: list.userMessages() });
    mounted.push(() => rail.destroy());
    const jumps = [];
    container.scrollTo = ({ top, behavior }) => {
      jumps.push(behavior);
      container.scrollTop = top;
    };
    document.querySelector('.user-message-rail-marker').click();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(jumps).toEqual(['instant']);
    expect(container.scrollTop).toBe(0);
    expect(shownIds(container)[0]).toBe('u1');
  });

  it('come back in the language chosen while they were out of view', async () => {
    const { container, scrollTo, bottom } = await open(30);
    bottom();
    expect(container.querySelector(':scope > .progress-card')).toBeNull();
    setLocale('zh');
    try {
      scrollTo(0);
      expect(container.querySelector(':scope > .progress-card .progress-card-title').textContent).toBe(zhMessages['app.completed']);
    } finally {
      setLocale('en');
    }
  });

  it('the plan preview stays in the page, where a new plan replaces it', async () => {
    const { container, list, bottom } = await open(30);
    list.appendMessage({ id: 'plan-1', role: 'assistant', content: 'The plan', createdAt: 3500, metadata: { planDocumentPreview: true } });
    list.appendMessage({ id: 'u31', role: 'user', content: 'question 31', createdAt: 4000, metadata: {} });
    const preview = container.querySelector('.plan-document-preview');
    expect(preview).not.toBeNull();
    list.appendMessage({ id: 'u32', role: 'user', content: 'question 32', createdAt: 4100, metadata: {} });
    bottom();
    expect(preview.isConnected).toBe(true);
  });

  it('sharing brings every message back while it selects, and the far ones leave once it ends', async () => {
    const { container, list, bottom } = await open(30);
    bottom();
    enterShareSelection();
    expect(container.querySelector(':scope > .turn-spacer')).toBeNull();
    expect(container.querySelectorAll(':scope > .message.share-selectable')).toHaveLength(60);
    list.window.update();
    expect(container.querySelector(':scope > .turn-spacer')).toBeNull();
    exitShareSelection();
    list.window.update();
    expect(container.querySelector(':scope > .turn-spacer')).not.toBeNull();
  });
});
