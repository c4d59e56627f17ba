import { beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { approvalArgsPreview, approvalRiskText, redactApprovalValue } from '../src/approvals/redaction.js';
import { ApprovalRequests } from '../src/approvals/requests.js';
import { ApprovalModeControl } from '../src/approvals/mode-control.js';
import { approvalPromptView } from '../src/approvals/prompt-view.js';
import { ChatRuntime } from '../src/chat/chat-runtime.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';
import { conversationState } from '../src/chat/session-state.js';

beforeEach(() => setLocale('en'));

describe('argument redaction', () => {
  it.each([
    ['a key named apiKey', { apiKey: 'abc', path: '/tmp/a.txt' }, { apiKey: '[redacted]', path: '/tmp/a.txt' }],
    ['key names in any case and separator', { 'X-API-KEY': 1, api_key: 'k', Client_Secret: 's', accessToken: 't', db_password: 'p', Cookie: 'c', PRIVATE_KEY: 'x', credentials: {} },
      { 'X-API-KEY': '[redacted]', api_key: '[redacted]', Client_Secret: '[redacted]', accessToken: '[redacted]', db_password: '[redacted]', Cookie: '[redacted]', PRIVATE_KEY: '[redacted]', credentials: '[redacted]' }],
    ['a bearer token in a text', { header: 'Authorization: Bearer abc.def-123' }, { header: 'Authorization: Bearer ***' }],
    ['a token word with a value', { cmd: 'curl -d token=s3cr3t,next' }, { cmd: 'curl -d token=***,next' }],
    ['key words inside texts, joined and in capitals', { cmd: 'API-KEY: zz; access_token=yy password:pw' }, { cmd: 'API-KEY=***; access_token=*** password=***' }],
    ['service key shapes with a hyphen or an underscore', { a: 'use sk-abcdefgh1234 now', b: 'ghp_ABCDEFGHijkl5678', c: 'xoxb-12345678-abc', d: 'github_pat_11AAAAAAAA_bbbb' },
      { a: 'use *** now', b: '***', c: '***', d: '***' }],
    ['short or embedded prefixes stay', { a: 'sk-short', b: 'task-abcdefghijk' }, { a: 'sk-short', b: 'task-abcdefghijk' }],
    ['numbers, booleans and null', { n: 3, b: false, z: null }, { n: 3, b: false, z: null }],
  ])('%s', (_, args, expected) => {
    expect(redactApprovalValue(args)).toEqual(expected);
  });

  it('bounds lists, objects, nesting and long texts', () => {
    const list = redactApprovalValue({ list: Array.from({ length: 25 }, (_, i) => i) }).list;
    expect(list).toEqual([...Array.from({ length: 20 }, (_, i) => i), '[truncated]']);
    const wide = redactApprovalValue(Object.fromEntries(Array.from({ length: 45 }, (_, i) => [`k${i}`, i])));
    expect(Object.keys(wide)).toHaveLength(41);
    expect(wide._more).toBe('[truncated]');
    const deep = redactApprovalValue({ a: { b: { c: { d: { e: { f: 1 } } } } } });
    expect(deep.a.b.c.d.e).toBe('[truncated]');
    const long = redactApprovalValue({ s: 'x'.repeat(300) }).s;
    expect(long).toHaveLength(240);
    expect(long.endsWith('...')).toBe(true);
  });

  // Only the first 4096 characters of a text are searched; whatever straddles that cut must
  // still show no secret once shrinking replacements pull it into view.
  it.each([
    ['a long text without secrets', 'x'.repeat(10000), `${'x'.repeat(237)}...`],
    ['a secret early in a long text', `key sk-abcdefghijk ${'y'.repeat(9000)}`, `key *** ${'y'.repeat(229)}...`],
    ['a short token cut at the limit', `Bearer ${'a'.repeat(4083)} sk-abcdefgh1234 tail`, 'Bearer *** ***...'],
    ['a token cut just after its prefix', `Bearer ${'a'.repeat(4072)} git github_pat_11AAAAAAAA rest`, 'Bearer *** git ***...'],
    ['a key value cut at the limit', `Bearer ${'a'.repeat(4080)} token=s3cr3tvalue rest`, 'Bearer *** token=***...'],
    ['a bearer token cut at the limit', `Bearer ${'a'.repeat(4078)} Bearer xyzsecret rest`, 'Bearer *** Bearer ***...'],
    ['a word cut at the limit that is no token', `Bearer ${'a'.repeat(4078)} task-abcdefghij rest`, 'Bearer *** task-abcde...'],
  ])('%s', (_, text, expected) => {
    expect(redactApprovalValue({ s: text }).s).toBe(expected);
  });

  it('previews as indented JSON, cut at 1200 characters, with fixed texts for nothing or the unwritable', () => {
    expect(approvalArgsPreview({ path: '/a' })).toBe('{\n  "path": "/a"\n}');
    expect(approvalArgsPreview({})).toBe('(no arguments)');
    expect(approvalArgsPreview(undefined)).toBe('(no arguments)');
    expect(approvalArgsPreview({ n: 10n })).toBe('(arguments unavailable)');
    const big = approvalArgsPreview(Object.fromEntries(Array.from({ length: 30 }, (_, i) => [`k${i}`, 'y'.repeat(100)])));
    expect(big).toHaveLength(1200);
    expect(big.endsWith('...')).toBe(true);
    setLocale('zh');
    expect(redactApprovalValue({ token: 'a' })).toEqual({ token: '[已隐藏]' });
  });
});

describe('risk text', () => {
  it.each([
    [{ riskLabel: 'medium', riskLevel: 2 }, 'Medium risk (2)'],
    [{ riskLabel: 'high' }, 'High risk'],
    [{ riskLabel: 'critical' }, 'critical'],
    [{ riskLabel: 'constructor' }, 'constructor'],
    [{ riskLevel: 3 }, '3'],
    [{}, 'Unknown risk'],
  ])('%j reads %s', (payload, expected) => {
    expect(approvalRiskText(payload)).toBe(expected);
  });
});

function fakeTimeline() {
  return { shown: [], cleared: [], presentApproval(prompt, onDecision) { this.shown.push({ prompt, onDecision }); }, clearApproval(id) { this.cleared.push(id); } };
}
const request = (requestId, extra = {}) => ({ type: 'tool.approval.request', payload: { requestId, toolName: 'filesystem', sessionId: 's1', turnId: 't1', riskLabel: 'medium', args: { password: 'p' }, ...extra } });

describe('approval requests', () => {
  let timeline;
  let requests;
  let client;
  beforeEach(() => {
    timeline = fakeTimeline();
    requests = new ApprovalRequests({ timeline });
    client = { sendMessage: vi.fn() };
  });

  it('prompts with redacted arguments and sends the decision once through the client that asked', () => {
    requests.handleApprovalFrame(client, request('r1', { reason: '' }));
    const [{ prompt, onDecision }] = timeline.shown;
    expect(prompt).toMatchObject({ requestId: 'r1', toolName: 'filesystem', risk: 'Medium risk', reason: 'No reason provided' });
    expect(prompt.argsPreview).toContain('[redacted]');
    onDecision(false);
    onDecision(true);
    expect(client.sendMessage.mock.calls).toEqual([[{ type: 'tool.approval.resolve', id: 'r1', payload: { requestId: 'r1', decision: 'denied' } }]]);
    expect(timeline.cleared).toEqual(['r1']);
  });

  it('answers a repeat of a decided request at once, and ignores closed and malformed ones', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    requests.handleApprovalFrame(client, request('r1'));
    timeline.shown[0].onDecision(false);
    requests.handleApprovalFrame(client, request('r1'));
    expect(timeline.shown).toHaveLength(1);
    expect(client.sendMessage).toHaveBeenCalledTimes(2);
    expect(client.sendMessage.mock.calls[1][0].payload.decision).toBe('denied');

    requests.handleApprovalFrame(client, request('r2'));
    requests.handleApprovalFrame(client, { type: 'tool.approval.closed', payload: { requestId: 'r2' } });
    timeline.shown[1].onDecision(true);
    requests.handleApprovalFrame(client, request('r2'));
    expect(client.sendMessage).toHaveBeenCalledTimes(2);
    expect(timeline.shown).toHaveLength(2);

    requests.handleApprovalFrame(client, request('r3', { toolName: '' }));
    expect(timeline.shown).toHaveLength(2);
    expect(warn).toHaveBeenCalledWith('[Approval] Ignoring malformed approval request', expect.anything());
    warn.mockRestore();
  });

  it('puts the gateway\'s tool name, reason and arguments into the turn as text', () => {
    document.body.innerHTML = '<div id="messages"></div>';
    const view = new ActivityTimelineView(document.getElementById('messages'));
    const event = (type, extra) => ({ version: 1, eventId: `e-${type}`, sessionId: 's1', turnId: 't1', seq: type === 'turn.started' ? 1 : 2, timestamp: 1, type, ...extra });
    view.applyEvent(event('turn.started'), 's1');
    view.applyEvent(event('item.started', { item: { id: 'approval-h1', kind: 'approval', status: 'waiting', title: 'Approve' } }), 's1');
    const shown = new ApprovalRequests({ timeline: view });
    shown.handleApprovalFrame(client, request('h1', { toolName: '<img src=x onerror=alert(1)>', reason: '<b>why</b>', args: { html: '<script>1</script>' } }));
    view.flush();
    const prompt = document.querySelector('.agent-activity-approval-prompt');
    expect(prompt.querySelector('img, b, script')).toBeNull();
    expect(prompt.querySelector('code').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(prompt.textContent).toContain('<b>why</b>');
    prompt.querySelector('.agent-activity-approval-button.deny').click();
    expect(client.sendMessage).toHaveBeenCalledWith({ type: 'tool.approval.resolve', id: 'h1', payload: { requestId: 'h1', decision: 'denied' } });
    view.flush();
    expect(document.querySelector('.agent-activity-approval-prompt')).toBeNull();
    view.dispose();
  });

  it('draws a prompt again in the language of the moment, its risk, reason and arguments too', () => {
    document.body.innerHTML = '<div id="messages"></div>';
    const view = new ActivityTimelineView(document.getElementById('messages'), { requestFrame: () => 0, cancelFrame: () => {} });
    const event = (type, extra) => ({ version: 1, eventId: `l-${type}`, sessionId: 's1', turnId: 't1', seq: type === 'turn.started' ? 1 : 2, timestamp: 1, type, ...extra });
    view.applyEvent(event('turn.started'), 's1');
    view.applyEvent(event('item.started', { item: { id: 'approval-l1', kind: 'approval', status: 'waiting', title: 'Approve' } }), 's1');
    new ApprovalRequests({ timeline: view }).handleApprovalFrame(client, request('l1', { reason: '' }));
    view.flush();
    const shownTexts = () => {
      const prompt = document.querySelector('.agent-activity-approval-prompt');
      return [prompt.querySelector('.is-risk').textContent, prompt.querySelector('.agent-activity-approval-value:not(.is-risk)').textContent, prompt.querySelector('pre').textContent];
    };
    expect(shownTexts()).toEqual(['Medium risk', 'No reason provided', '{\n  "password": "[redacted]"\n}']);
    setLocale('zh');
    view.redrawShown();
    expect(shownTexts()).toEqual(['中风险', '未提供原因', '{\n  "password": "[已隐藏]"\n}']);
    view.dispose();
  });

  it('remembers only the last 256 closed requests', () => {
    for (let i = 0; i < 257; i += 1) requests.closeApproval(`c${i}`);
    expect(requests.closedApprovals.has('c0')).toBe(false);
    expect(requests.closedApprovals.has('c256')).toBe(true);
    requests.handleApprovalFrame(client, request('c0'));
    expect(timeline.shown).toHaveLength(1);
  });
});

describe('approval prompt view', () => {
  const prompt = (requestId, toolName) => ({ requestId, toolName, risk: 'High risk (3)', reason: 'Deletes files', argsPreview: '{\n  "path": "/tmp"\n}' });
  const texts = (box) => [...box.querySelectorAll('span, code, pre, button, .agent-activity-approval-label, .agent-activity-approval-decision')].map((node) => node.textContent);

  it('writes each request into its own copy, in the language of the moment', () => {
    setLocale('zh');
    const first = approvalPromptView(prompt('a', 'shell'), { settled: undefined, open: true });
    setLocale('en');
    const second = approvalPromptView(prompt('b', 'fs'), { settled: undefined, open: true });
    expect(first.dataset.approvalRequestId).toBe('a');
    expect(first.querySelector('code').textContent).toBe('shell');
    expect(first.querySelector('.agent-activity-approval-button.allow').textContent).toBe('允许');
    expect(second.querySelector('code').textContent).toBe('fs');
    expect(second.querySelector('.agent-activity-approval-heading span').textContent).toBe('This action requires your approval');
    expect(second.querySelector('.is-risk').textContent).toBe('High risk (3)');
    expect(second.querySelector('pre').textContent).toBe('{\n  "path": "/tmp"\n}');
    expect(second.querySelectorAll('button[type="button"]')).toHaveLength(2);
  });

  it.each([
    ['allowed', { settled: true, open: true }, 'Allowed; execution is continuing', 0],
    ['denied', { settled: false, open: false }, 'This action was denied', 0],
    ['ended unanswered', { settled: undefined, open: false }, undefined, 0],
    ['waiting', { settled: undefined, open: true }, undefined, 2],
  ])('a request %s shows its decision or its buttons', (_, state, decision, buttons) => {
    const box = approvalPromptView(prompt('c', 'tool'), state);
    expect(box.querySelector('.agent-activity-approval-decision')?.textContent).toBe(decision);
    expect(box.querySelectorAll('button')).toHaveLength(buttons);
    expect(texts(box)).toContain('Deletes files');
  });
});

describe('approval-mode control', () => {
  function mount({ session = 's1', reply } = {}) {
    document.body.innerHTML = '<textarea id="message-input"></textarea><div class="input-row"><button id="send-btn"></button></div>';
    Object.assign(conversationState, { currentSession: session, activeCloudChatroom: null, routerActive: false });
    conversationState.runningSessions.clear();
    const client = { setSessionApprovalMode: vi.fn(reply ?? (async (_, mode) => mode)), isConnected: () => true };
    const statuses = [];
    const runtime = new ChatRuntime({ client, state: conversationState, messages: {}, timeline: {}, setStatus: () => {}, showToast: () => {} });
    const control = new ApprovalModeControl(document, { runtime, state: conversationState, client, setStatus: (text, state) => statuses.push([text, state]) });
    return { client, runtime, control, statuses };
  }
  const option = (mode) => document.querySelector(`.approval-mode-option[data-approval-mode="${mode}"]`);
  const trigger = () => document.getElementById('approval-mode-trigger');

  it('shows the session mode, saves a choice, and follows a language switch', async () => {
    const { client, runtime } = mount();
    runtime.trackSessions([{ id: 's1', approvalMode: 'ask' }]);
    runtime.updateSendButton();
    expect(document.getElementById('approval-mode-label').textContent).toBe('Approval needed');
    trigger().click();
    option('full_access').click();
    await vi.waitFor(() => expect(client.setSessionApprovalMode).toHaveBeenCalledWith('s1', 'full_access'));
    expect(trigger().classList.contains('is-full-access')).toBe(true);
    expect(option('full_access').getAttribute('aria-selected')).toBe('true');
    expect(document.getElementById('approval-mode-menu').hidden).toBe(true);
    setLocale('zh');
    expect(document.getElementById('approval-mode-label').textContent).toBe('完全访问');
  });

  it('restores the previous mode when saving fails and shows the error', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { runtime, control, statuses } = mount({ reply: async () => { throw new Error('nope'); } });
    await control.changeApprovalMode('ask');
    expect(runtime.approvalModeOf('s1')).toBe('risk_based');
    expect(runtime.pendingApprovalMode).toBe('risk_based');
    expect(statuses.at(-1)).toEqual(['Could not save the approval level; the previous setting was restored', 'error']);
    error.mockRestore();
  });

  it('without a session changes only the mode for the next session; a busy session cannot change', async () => {
    const { client, runtime, control } = mount({ session: null });
    await control.changeApprovalMode('ask');
    expect(client.setSessionApprovalMode).not.toHaveBeenCalled();
    expect(runtime.approvalModeOf(null)).toBe('ask');
    conversationState.currentSession = 's1';
    conversationState.runningSessions.add('s1');
    runtime.updateSendButton();
    expect(trigger().disabled).toBe(true);
    expect(trigger().title).toBe('Approval level cannot be changed while a task is running');
    trigger().click();
    expect(document.getElementById('approval-mode-menu').hidden).toBe(true);
  });

  it('moves through the options with the arrow keys and closes on Escape', () => {
    mount();
    trigger().dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement).toBe(option('risk_based'));
    const menu = document.getElementById('approval-mode-menu');
    menu.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    menu.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowDown', bubbles: true }));
    expect(document.activeElement).toBe(option('ask'));
    menu.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    expect(menu.hidden).toBe(true);
    expect(document.activeElement).toBe(trigger());
  });
});
