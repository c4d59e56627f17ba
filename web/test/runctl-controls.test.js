// The run controls on a page skeleton: work states applied from pushes and replies, the goal
// strip in each goal state, the panels and the composer text they set aside, the mode select.
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale, t } from '../src/i18n/index.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';
import { MessageList } from '../src/chat/message-list.js';
import { ProgressCards } from '../src/chat/progress-card.js';
import { goalViewModel } from '../src/runctl/work-state.js';
import { mountRunControls } from '../src/runctl/index.js';

beforeAll(() => setLocale('en'));

const SKELETON = `
  <div id="sidebar"><div class="session-item" data-session-id="s1"></div></div>
  <div id="status-indicator"></div><div id="messages"></div>
  <div id="input-area"><div class="input-container">
    <div id="session-owner-control"></div>
    <div id="attachment-preview" class="hidden"></div>
    <div class="input-row"><div id="session-reference-preview" class="hidden"></div>
      <textarea id="message-input"></textarea><button id="send-btn"></button></div>
  </div></div>`;

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

function fakeClient() {
  const handlers = new Set();
  return {
    requests: [],
    handlers,
    addMessageHandler: (handler) => handlers.add(handler),
    removeMessageHandler: (handler) => handlers.delete(handler),
    push(type, payload) { handlers.forEach((handler) => handler({ type, payload })); },
    isConnected: () => true,
    getWorkState: vi.fn(async () => null),
    getMessages: vi.fn(async () => ({ messages: [] })),
    setWorkMode: vi.fn(async (sessionId, mode) => ({ sessionId, mode })),
    cancelGoal: vi.fn(),
    resolvePlanInput: vi.fn(async () => ({})),
    resolveUserInput: vi.fn(async () => ({})),
  };
}

function mount({ confirm = async () => true } = {}) {
  document.body.innerHTML = SKELETON;
  const container = document.getElementById('messages');
  const state = {
    currentSession: 's1', selectionGeneration: 0, runningSessions: new Set(), unreadSessions: new Set(), streamingSessions: new Set(),
    suppressedProgressSessions: new Set(), externalSessions: new Set(), sessionOwners: new Map(),
    nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; },
  };
  const client = fakeClient();
  const timeline = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
  const progress = new ProgressCards(container, { currentSession: () => state.currentSession });
  const messages = new MessageList(container, { client, timeline, progress, state, call: async () => null });
  const statuses = [];
  const runtime = new ChatRuntime({ client, state, messages, timeline, progress, setStatus: (text, kind) => statuses.push([text, kind]), showToast: () => {} });
  const input = document.getElementById('message-input');
  runtime.composer = {
    text: () => input.value, setText: (text) => { input.value = text; }, autoResizeInput() {}, sessionDrafts: new Map(),
    renderSendButton() {}, hasPayload: () => false, isSendBlocked: () => false,
  };
  const { controls } = mountRunControls(document, { client, state, conversation: { runtime, messageList: messages } });
  controls.showConfirm = vi.fn(confirm);
  controls.setStatus = (text, kind) => statuses.push([text, kind]);
  return { client, controls, runtime, state, input, statuses, select: document.getElementById('work-mode-select') };
}

const clarification = (extra = {}) => ({
  id: 'input-1', status: 'pending', sessionId: 's1', updatedAt: 1,
  questions: [{ id: 'q', prompt: 'Which format?', kind: 'single', options: [{ id: 'md', label: 'Markdown' }] }],
  ...extra,
});
const planWaiting = { id: 'plan-1', status: 'awaiting_approval', revision: 2, revisions: [{ revision: 1, createdAt: 1, markdown: '# Old' }, { revision: 2, createdAt: 2, markdown: '# Plan two' }] };
const goal = (status, extra = {}) => ({
  id: 'goal-1', goal: 'Write the <b>note</b>', status, rounds: [{ round: 1, status: 'completed' }, { round: 2, status: 'running' }],
  criteria: ['a', 'b', 'c'], bestPassedCriteria: ['a'], budget: { maxRounds: 5 }, ...extra,
});

let page;
beforeEach(() => { page = mount(); });

describe('work states', () => {
  it('ignores a pushed work state whose mode is unknown', () => {
    page.client.push('work.state.updated', { sessionId: 's1', mode: 'review', goal: goal('running') });
    expect(page.controls.stateOf('s1')).toBeNull();
    page.client.push('work.state.updated', { sessionId: 's1', mode: 'goal', goal: goal('running') });
    expect(page.controls.versionOf('s1')).toBe(1);
    expect(page.select.value).toBe('goal');
  });

  it('shows only the clarification while one is pending, disables the select, and waits for the answer', () => {
    page.input.value = 'half typed';
    page.controls.applyWorkState({ sessionId: 's1', mode: 'plan', plan: planWaiting, planFilePath: '/p.md', pendingUserInput: clarification() });
    expect(document.getElementById('user-input-interaction').hidden).toBe(false);
    expect(document.getElementById('plan-interaction').hidden).toBe(true);
    expect(page.select.disabled).toBe(true);
    expect(page.runtime.runtimeState('s1')).toMatchObject({ state: 'waiting_input', label: 'user_input.waiting' });
    expect(page.input.value).toBe('');
    expect(document.querySelector('.input-row').classList.contains('plan-interaction-active')).toBe(true);
    page.controls.applyWorkState({ sessionId: 's1', mode: 'plan' });
    expect(document.getElementById('user-input-interaction').hidden).toBe(true);
    expect(page.input.value).toBe('half typed');
    expect(page.runtime.runtimeState('s1')).toBeUndefined();
  });

  it('keeps what the user typed while the panel was open over the text it set aside', () => {
    page.input.value = 'older';
    page.controls.applyWorkState({ sessionId: 's1', mode: 'normal', pendingUserInput: clarification() });
    page.input.value = 'newer';
    page.controls.applyWorkState({ sessionId: 's1', mode: 'normal' });
    expect(page.input.value).toBe('newer');
  });

  it('shows the approval form and the current revision as preview; Markdown goes through the renderer', () => {
    page.controls.applyWorkState({ sessionId: 's1', mode: 'plan', plan: { ...planWaiting, revisions: [...planWaiting.revisions.slice(0, 1), { revision: 2, createdAt: 2, markdown: '# Plan two\n\n<img src=x onerror=alert(1)>' }] }, planFilePath: '/p.md' });
    expect(document.querySelector('#plan-interaction .plan-interaction-title').textContent).toBe('Plan revision 2 is ready');
    const previews = document.querySelectorAll('#messages .plan-document-preview');
    expect(previews).toHaveLength(1);
    expect(previews[0].querySelector('h1').textContent).toBe('Plan two');
    expect(previews[0].querySelector('img[onerror]')).toBeNull();
    expect(page.runtime.runtimeState('s1').state).toBe('awaiting_plan_approval');
    const primary = document.querySelector('#plan-interaction .plan-primary-btn');
    expect(primary.disabled).toBe(true);
    const revise = document.querySelector('#plan-interaction input[value="revise"]');
    revise.checked = true;
    revise.dispatchEvent(new Event('change'));
    expect(primary.textContent).toBe('Submit revision');
    expect(primary.disabled).toBe(true);
    expect(document.querySelector('.plan-revision-input').hidden).toBe(false);
  });

  it('drops a plan-question reply that arrives after a newer work state', async () => {
    let answer;
    page.client.resolvePlanInput = vi.fn(() => new Promise((resolve) => { answer = resolve; }));
    const questions = { id: 'pq-1', questions: [{ id: 'scope', prompt: 'How far?', kind: 'single', options: [{ id: 'min', label: 'Minimal' }] }] };
    page.controls.applyWorkState({ sessionId: 's1', mode: 'plan', plan: { id: 'plan-1', status: 'waiting_input', revision: 0, revisions: [] }, pendingInput: questions });
    const option = document.querySelector('#plan-interaction input[value="min"]');
    option.checked = true;
    option.dispatchEvent(new Event('change'));
    document.querySelector('#plan-interaction .plan-primary-btn').click();
    expect(page.client.resolvePlanInput).toHaveBeenCalledWith('s1', 'plan-1', 'pq-1', [{ questionId: 'scope', optionIds: ['min'] }], expect.any(String));
    page.controls.applyWorkState({ sessionId: 's1', mode: 'plan', plan: { id: 'plan-1', status: 'generating_document', revision: 0, revisions: [] } });
    answer({ state: { sessionId: 's1', mode: 'plan', plan: { id: 'plan-1', status: 'waiting_input', revision: 0, revisions: [] }, pendingInput: questions } });
    await settle();
    expect(page.controls.stateOf('s1').plan.status).toBe('generating_document');
    expect(document.getElementById('plan-interaction').hidden).toBe(true);
  });
});

describe('goal strip', () => {
  const strip = () => document.getElementById('goal-strip');
  const actions = () => [...strip().querySelectorAll('[data-goal-action]')].map((node) => node.dataset.goalAction);

  it.each([
    ['running', {}, ['pause', 'cancel'], undefined],
    ['deriving', {}, ['pause', 'cancel'], undefined],
    ['pausing', {}, ['cancel'], 'goal.note_pausing'],
    ['paused', { pauseReason: 'gateway_restart' }, ['resume', 'cancel'], 'goal.paused_restart_note'],
    ['paused', { pauseReason: 'stopped_by_user' }, ['resume', 'cancel'], 'goal.paused_stopped_note'],
    ['achieved', { finalReport: '# Done' }, ['view_report', 'dismiss'], undefined],
    ['stopped', { stopReason: 'max_rounds' }, ['dismiss'], 'goal.stop_reason.max_rounds'],
    ['cancelled', {}, ['dismiss'], undefined],
  ])('%s %j shows %j', (status, extra, expected, noteKey) => {
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: goal(status, extra) });
    expect(strip().hidden).toBe(false);
    expect(actions()).toEqual(expected);
    expect(strip().querySelector('.goal-strip-chip').className).toBe(`goal-strip-chip is-${status}`);
    expect(strip().querySelector('.goal-strip-note')?.textContent).toBe(noteKey ? t(noteKey) : undefined);
    expect(goalViewModel(goal(status, extra))).toMatchObject({ round: 2, maxRounds: 5, passed: 1, total: 3, roundRunning: true });
  });

  it('shows the goal text as text with its progress, and sets the runtime by goal state', () => {
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: goal('running') });
    expect(strip().querySelector('.goal-strip-text').textContent).toBe('Write the <b>note</b>');
    expect(strip().querySelector('b')).toBeNull();
    expect(strip().querySelector('.goal-strip-progress').textContent).toBe('Round 2/5 · 1/3 criteria passed');
    expect(page.runtime.runtimeState('s1')).toMatchObject({ state: 'running', label: 'Goal running · round 2' });
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: goal('stopped') });
    expect(page.runtime.runtimeState('s1')).toMatchObject({ state: 'error', label: 'goal.stop_reason.no_progress' });
  });

  it('stays hidden for this page life once dismissed, and adds the final report once', async () => {
    page.client.dismissGoal = vi.fn(async () => { throw new Error('gone'); });
    const done = goal('achieved', { finalReport: '# Report', updatedAt: 5 });
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: done });
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: done });
    expect(document.querySelectorAll('[data-goal-report="goal-1"]')).toHaveLength(1);
    strip().querySelector('[data-goal-action="dismiss"]').click();
    expect(strip().hidden).toBe(true);
    await settle();
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: done });
    expect(strip().hidden).toBe(true);
  });
});

describe('work-mode select', () => {
  const pick = (value) => {
    page.select.value = value;
    page.select.dispatchEvent(new Event('change'));
  };

  it('asks before a mode switch cancels a running goal; declining changes nothing', async () => {
    page = mount({ confirm: async () => false });
    page.controls.applyWorkState({ sessionId: 's1', mode: 'goal', goal: goal('running') });
    pick('plan');
    await settle();
    expect(page.controls.showConfirm).toHaveBeenCalledWith(t('goal.confirm_cancel_for_mode'));
    expect(page.client.cancelGoal).not.toHaveBeenCalled();
    expect(page.client.setWorkMode).not.toHaveBeenCalled();
    expect(page.select.value).toBe('goal');
  });

  it('sends the chosen mode, remembers it without a session, and shows normal outside local sessions', async () => {
    pick('plan');
    await settle();
    expect(page.client.setWorkMode).toHaveBeenCalledWith('s1', 'plan');
    expect(page.controls.submissionMode('s1')).toEqual({ mode: 'plan' });
    page.state.currentSession = null;
    pick('goal');
    await settle();
    expect(page.controls.currentWorkMode()).toBe('goal');
    page.state.currentSession = 'cloud:room';
    page.controls.renderWorkMode();
    expect([page.select.value, page.select.disabled, page.select.title]).toEqual(['normal', true, 'Available in local sessions only']);
  });

  it('redraws its options in the new language', () => {
    setLocale('zh');
    expect([...page.select.options].map((option) => option.textContent)).toEqual([t('plan.mode_normal'), t('plan.mode_plan'), t('plan.mode_goal')]);
    expect(page.select.options[0].textContent).not.toBe('Normal');
    setLocale('en');
    expect(page.select.options[0].textContent).toBe('Normal');
  });
});

describe('replacing an active goal', () => {
  const held = { displayContent: 'Something else', submissionId: 'sub-1' };

  it.each([
    ['declined', false, null, { restored: 1, resent: 0, status: ['Your input was kept; the goal continues.', 'ready'] }],
    ['accepted', true, null, { restored: 0, resent: 1, status: undefined }],
    ['failing', true, new Error('busy'), { restored: 1, resent: 0, status: ['Goal action failed: busy', 'error'] }],
  ])('%s: the text comes back or is sent again as a new run', async (_, answer, failure, expected) => {
    page = mount({ confirm: async () => answer });
    page.client.suspendGoal = vi.fn(async () => {
      if (failure) throw failure;
      return { sessionId: 's1', mode: 'normal' };
    });
    page.runtime.composer.restoreDraft = vi.fn();
    page.runtime.composer.resubmit = vi.fn();
    await page.controls.replaceActiveGoal('s1', 'goal-1', held);
    expect(page.controls.showConfirm).toHaveBeenCalledWith(t('goal.confirm_replace'));
    expect(page.runtime.composer.restoreDraft).toHaveBeenCalledTimes(expected.restored);
    expect(page.runtime.composer.resubmit.mock.calls).toEqual(expected.resent ? [[held, 's1']] : []);
    expect(page.statuses.at(-1)).toEqual(expected.status);
  });
});
