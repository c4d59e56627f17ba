import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { bucketVerb, durationText, itemCategory, phaseGroups, shownDetail, shownItems } from '../src/chat/activity-layout.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';

beforeAll(() => setLocale('en'));

describe('item category', () => {
  it.each([
    [{ kind: 'model', command: 'ls' }, 'cli'],
    [{ kind: 'commentary' }, 'commentary'],
    [{ kind: 'action', tool: 'agents.spawn_agent' }, 'subagent'],
    [{ kind: 'action', tool: 'Runtime/Exec_Command' }, 'cli'],
    [{ kind: 'action', tool: 'windows_system' }, 'cli'],
    [{ kind: 'action', tool: 'windows.ui', title: 'Run PowerShell script' }, 'cli'],
    [{ kind: 'action', tool: 'windows.ui', title: '执行命令 dir' }, 'cli'],
    [{ kind: 'action', tool: 'windows.ui', title: 'Open shellfish' }, 'tool'],
    [{ kind: 'action', tool: 'filesystem' }, 'tool'],
  ])('%j is %s', (item, category) => expect(itemCategory(item)).toBe(category));
});

describe('bucket verbs', () => {
  it.each([
    [{ kind: 'subagent', title: 'x' }, 'Sub-tasks'],
    [{ kind: 'action', title: 'Read file a.txt' }, 'Read files'],
    [{ kind: 'action', title: '写入文件 b' }, 'Edited files'],
    [{ kind: 'action', title: 'List folder /tmp' }, 'Inspected folders'],
    [{ kind: 'action', title: 'Use Browser Control' }, 'Browser actions'],
    [{ kind: 'action', title: 'x', tool: 'MyBrowser' }, 'Browser actions'],
    [{ kind: 'action', title: 'Search the web' }, 'Searches'],
    [{ kind: 'action', title: 'Build app' }, 'Ran commands'],
    [{ kind: 'action', title: 'whatever', command: 'ls' }, 'Ran commands'],
    [{ kind: 'action', title: 'Translate：some text' }, 'Translate'],
    [{ kind: 'action', title: ':leading colon' }, ':leading colon'],
    [{ kind: 'action', title: 'An extremely long step title without colon' }, 'An extremely long step t'],
    [{ kind: 'action', title: '   ' }, 'Steps'],
  ])('%j → %s', (item, verb) => expect(bucketVerb(item)).toBe(verb));
});

describe('durations, details, shown items and groups', () => {
  it.each([[0, '0s'], [59_999, '59s'], [61_000, '1m 1s'], [3_723_000, '1h 2m 3s'], [-5, '0s']])(
    '%i ms reads %s', (ms, text) => expect(durationText(ms)).toBe(text));

  it.each([
    [{ status: 'completed', detail: 'done.' }, ''],
    [{ status: 'completed', tool: 'fs.read', detail: 'fs.read 完成' }, ''],
    [{ status: 'completed', tool: 'fs.read', detail: '【read】：完成！' }, ''],
    [{ status: 'failed', detail: 'done.' }, 'done.'],
    [{ status: 'completed', detail: 'wrote 3 files' }, 'wrote 3 files'],
  ])('detail of %j', (item, detail) => expect(shownDetail(item)).toBe(detail));

  it('hides finished-stage checkpoints only', () => {
    const items = [
      { id: 'a', kind: 'checkpoint', title: '阶段 2 已完成：整理' },
      { id: 'b', kind: 'checkpoint', title: '阶段 2：整理' },
    ];
    expect(shownItems({ collapsed: false, items }).map((item) => item.id)).toEqual(['b']);
    expect(shownItems({ collapsed: true, items })).toEqual([]);
  });

  it('groups by header, keeps approvals standalone and ignores a phase named later', () => {
    const groups = phaseGroups([
      { id: 'x', kind: 'action', phaseId: 'h2' },
      { id: 'h1', kind: 'commentary' },
      { id: 'ap', kind: 'approval' },
      { id: 'y', kind: 'action' },
      { id: 'h2', kind: 'checkpoint' },
      { id: 'z', kind: 'action', phaseId: 'h1' },
    ]);
    expect(groups.map((group) => [group.id, group.members.map((member) => member.id)])).toEqual([
      ['implicit-x', ['x']], ['h1', ['y', 'z']], ['ap', []], ['h2', []],
    ]);
  });
});

let seq = 0;
const ev = (type, extra = {}) => ({ version: 1, eventId: `e${++seq}`, sessionId: 's', turnId: 't1', seq, timestamp: 1000 + seq, type, ...extra });

describe('ActivityTimelineView', () => {
  let container;
  let view;
  beforeEach(() => {
    document.body.innerHTML = '<div id="messages"></div>';
    container = document.getElementById('messages');
    view?.dispose();
    view = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
  });

  it('renders a running action, then completion, and settles an approval once', () => {
    view.applyEvent(ev('turn.started'), 's');
    view.applyEvent(ev('item.started', { item: { id: 'a1', kind: 'action', status: 'running', title: 'Run tests', command: 'npm test' } }), 's');
    const section = container.querySelector('section.agent-activity');
    expect(section.classList.contains('status-running')).toBe(true);
    expect(section.querySelector('.agent-activity-bucket').classList.contains('is-active')).toBe(true);
    expect(section.querySelector('.agent-activity-group-current').textContent).toBe('npm test');

    view.applyEvent(ev('item.started', { item: { id: 'approval-r1', kind: 'approval', status: 'waiting', title: 'Approve' } }), 's');
    const decisions = [];
    view.presentApproval({ requestId: 'r1', sessionId: 's', toolName: 'bash', risk: 'high', reason: '<b>x</b>', argsPreview: '{}' }, (value) => decisions.push(value));
    const allow = container.querySelector('.agent-activity-approval-button.allow');
    expect(container.querySelector('.agent-activity-approval-value:not(.is-risk)').textContent).toBe('<b>x</b>');
    allow.click();
    container.querySelector('.agent-activity-approval-decision')?.click();
    expect(decisions).toEqual([true]);
    expect(container.querySelector('.agent-activity-approval-decision.approved')).not.toBeNull();

    view.applyEvent(ev('turn.completed', { durationMs: 65_000 }), 's');
    expect(section.classList.contains('status-completed')).toBe(true);
    expect(section.querySelector('.agent-activity-title').textContent).toBe('Processed in 1m 5s');
    expect(section.querySelector('.agent-activity-item.status-interrupted')).not.toBeNull();
  });

  it('collapses once after output, exactly when the turn completes', () => {
    view.applyEvent(ev('turn.started'), 's');
    expect(view.collapseAfterOutput('s', 't1')).toBe(false);
    view.applyEvent(ev('turn.completed'), 's');
    const section = container.querySelector('section.agent-activity');
    expect(section.classList.contains('collapsed')).toBe(true);
    section.querySelector('.agent-activity-header').click();
    view.applyEvent(ev('item.started', { item: { id: 'n', kind: 'commentary', status: 'completed', title: 'note' } }), 's');
    expect(section.classList.contains('collapsed')).toBe(false);
  });

  it('marks an older unfinished turn interrupted from a runtime report', () => {
    view.applyEvent(ev('turn.started', { timestamp: 10 }), 's');
    const running = view.captureRunningTurnIds('s');
    view.reconcileRuntime('s', 'other', Date.now(), running);
    expect(container.querySelector('.agent-activity-title').textContent).toMatch(/^Stopped after/);
  });

  it('shows command lines redacted, in the item and as the current step', () => {
    view.applyEvent(ev('item.started', { item: { id: 'c', kind: 'action', status: 'running', title: 'Run', command: 'git clone https://bob:pa55@host/r.git --token=abc' } }), 's');
    const text = container.textContent;
    expect(text).not.toMatch(/pa55|abc/);
    expect(container.querySelector('.agent-activity-item-command').textContent).toContain('[REDACTED]');
  });

  it('redraws only the named item and keeps buckets, current steps and removals right', () => {
    const action = (id, title, status = 'running') => ({ id, kind: 'action', status, title });
    view.applyEvent(ev('turn.started'), 's');
    view.applyEvent(ev('item.started', { item: { id: 'h1', kind: 'commentary', status: 'completed', title: 'First' } }), 's');
    view.applyEvent(ev('item.started', { item: action('a', 'Read file a.txt') }), 's');
    view.applyEvent(ev('item.started', { item: { id: 'h2', kind: 'commentary', status: 'completed', title: 'Second' } }), 's');
    view.applyEvent(ev('item.started', { item: action('b', 'Read file b.txt') }), 's');
    const itemNode = (id) => container.querySelector(`.agent-activity-item[data-item-id="${id}"]`);
    const bucket = (group) => container.querySelector(`.agent-activity-group[data-group-id="${group}"] .agent-activity-bucket`);
    const untouched = itemNode('a');
    untouched.dataset.probe = 'kept';
    view.applyEvent(ev('item.completed', { item: action('b', 'Read file b.txt', 'completed') }), 's');
    expect(itemNode('a')).toBe(untouched);
    expect(itemNode('b').classList.contains('status-completed')).toBe(true);
    expect(bucket('h1').classList.contains('is-active')).toBe(true);
    expect(bucket('h2').classList.contains('is-active')).toBe(false);
    view.applyEvent(ev('item.completed', { item: action('a', 'Read file a.txt', 'completed') }), 's');
    expect(bucket('h1').classList.contains('is-active')).toBe(false);
    expect(bucket('h2').classList.contains('is-active')).toBe(true);
    expect(bucket('h2').querySelector('.agent-activity-group-current').textContent).toBe('Read file b.txt');
    view.applyEvent(ev('item.updated', { item: { id: 'h2', kind: 'checkpoint', status: 'completed', title: '阶段 2 已完成：x' } }), 's');
    expect(container.querySelector('[data-group-id="h2"]')).toBeNull();
    expect([...container.querySelectorAll('.agent-activity-item')].map((node) => node.dataset.itemId)).toEqual(['h1', 'a', 'b']);
    expect(bucket('h1').querySelector('.agent-activity-group-verb').textContent).toBe('Read files');
  });

  describe('draws the same turn event by event as all at once', () => {
    // A running turn's title counts its time; both drawings read one clock.
    const clock = () => 90_000;
    beforeEach(() => { view.now = clock; });
    const step = (id, extra = {}) => ({ id, kind: 'action', status: 'running', title: `Read file ${id}.txt`, ...extra });
    const header = (id, title = id) => ({ id, kind: 'commentary', status: 'completed', title });
    const at = (type, n, item) => ({ version: 1, eventId: `x${n}-${type}-${item?.id}`, sessionId: 's', turnId: 'tx', seq: n, timestamp: 5000 + n, type, ...(item ? { item } : {}) });
    it.each([
      ['an item updated after its group closed', [
        at('item.started', 1, header('h1')), at('item.started', 2, step('a')), at('item.started', 3, header('h2')),
        at('item.started', 4, step('b')), at('item.completed', 5, step('b', { status: 'completed' })),
        at('item.updated', 6, step('a', { title: 'Run command x', command: 'ls' })), at('item.completed', 7, step('a', { status: 'completed' })),
      ]],
      ['a step joining an earlier phase by name', [
        at('item.started', 1, header('h1')), at('item.started', 2, header('h2')), at('item.started', 3, step('a', { phaseId: 'h1' })),
        at('item.started', 4, { id: 'approval-r', kind: 'approval', status: 'waiting', title: 'Approve' }), at('item.started', 5, step('b')),
        at('item.completed', 6, step('a', { phaseId: 'h1', status: 'completed' })), at('item.updated', 7, step('b', { phaseId: 'h1' })),
      ]],
      ['events out of order, stale, repeated and for an unknown id', [
        at('item.started', 4, step('c')), at('item.started', 1, header('h1')), at('item.started', 2, step('a')),
        at('item.updated', 6, step('z', { status: 'completed' })), at('item.updated', 3, step('c', { title: 'stale' })),
        at('item.started', 4, step('c')), at('item.started', 5, header('h2', '阶段 1 已完成：x')), at('item.started', 7, step('d')),
        at('item.updated', 8, { ...header('h2'), kind: 'checkpoint', title: 'Stage 2' }),
      ]],
      ['groups across blocks, one hidden and one updated late', [
        ...Array.from({ length: 20 }, (_, n) => [at('item.started', n * 2 + 1, header(`h${n}`)), at('item.started', n * 2 + 2, step(`s${n}`))]).flat(),
        at('item.updated', 41, { ...header('h3'), kind: 'checkpoint', title: '阶段 3 已完成：x' }),
        at('item.completed', 42, step('s1', { status: 'completed' })), at('item.started', 43, header('h20')),
      ]],
    ])('%s', (_, events) => {
      view.applyEvent(at('turn.started', 0), 's');
      events.forEach((event) => view.applyEvent(event, 's'));
      document.body.insertAdjacentHTML('beforeend', '<div id="whole"></div>');
      const whole = new ActivityTimelineView(document.getElementById('whole'), { now: clock, requestFrame: () => 0, cancelFrame: () => {} });
      [at('turn.started', 0), ...events].forEach((event) => whole.cacheEvent(event));
      const drawn = whole.restoreTurn('s', 'tx');
      expect(container.querySelector('section.agent-activity').outerHTML).toBe(drawn.outerHTML);
      whole.dispose();
    });

    it('a collapsed turn opened by an approval prompt', () => {
      view.applyEvent(at('turn.started', 0), 's');
      view.applyEvent(at('item.started', 1, header('h1')), 's');
      view.applyEvent(at('item.started', 2, { id: 'approval-r', kind: 'approval', status: 'waiting', title: 'Approve' }), 's');
      container.querySelector('.agent-activity-header').click();
      expect(container.querySelector('.agent-activity-item')).toBeNull();
      view.presentApproval({ requestId: 'r', sessionId: 's', toolName: 'bash', risk: 'high', reason: 'why', argsPreview: '{}' }, () => {});
      expect([...container.querySelectorAll('.agent-activity-item')].map((node) => node.dataset.itemId)).toEqual(['h1', 'approval-r']);
      expect(container.querySelector('.agent-activity-approval-prompt')).not.toBeNull();
    });

    it('a restored turn followed by live events', () => {
      const earlier = [at('turn.started', 0), at('item.started', 1, header('h1')), at('item.started', 2, step('a')), at('item.started', 3, step('b'))];
      const live = [at('item.completed', 4, step('a', { status: 'completed' })), at('item.started', 5, header('h2')),
        at('item.completed', 6, step('b', { status: 'completed' })), at('item.started', 7, step('c'))];
      earlier.forEach((event) => view.cacheEvent(event));
      view.restoreTurn('s', 'tx');
      live.forEach((event) => view.applyEvent(event, 's'));
      document.body.insertAdjacentHTML('beforeend', '<div id="whole"></div>');
      const whole = new ActivityTimelineView(document.getElementById('whole'), { now: clock, requestFrame: () => 0, cancelFrame: () => {} });
      [...earlier, ...live].forEach((event) => whole.cacheEvent(event));
      expect(container.querySelector('section.agent-activity').outerHTML).toBe(whole.restoreTurn('s', 'tx').outerHTML);
      expect([...container.querySelectorAll('.agent-activity-bucket.is-active')].map((node) => node.dataset.bucketId)).toEqual(['h2::Read files']);
      whole.dispose();
    });
  });

  it('renders guidance as a user bubble with plain text', () => {
    view.applyEvent(ev('item.started', { item: { id: 'g', kind: 'guidance', status: 'completed', title: '<img src=x onerror=alert(1)>' } }), 's');
    const bubble = container.querySelector('.message.user .agent-activity-item-title');
    expect(bubble.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('UserMessageRail', () => {
  it('shows one marker per user message from the second one, with summaries', async () => {
    const { UserMessageRail } = await import('../src/chat/user-message-rail.js');
    document.body.innerHTML = '<div id="messages-shell"><nav id="user-message-rail"></nav><div id="messages"></div></div>';
    const list = document.getElementById('messages');
    const rail = new UserMessageRail(list, document.getElementById('user-message-rail'));
    const add = (html) => list.insertAdjacentHTML('beforeend', html);
    add('<div class="message user" data-message-id="u1"><div class="message-bubble"><div class="markdown-body">first   question</div></div></div>');
    await Promise.resolve();
    expect(rail.rail.hidden).toBe(true);
    add('<div class="message user" data-message-id="u2"><div class="message-bubble"><div class="msg-attach-name">a.png</div><div class="msg-attach-name">b.pdf</div></div></div>');
    add('<div class="message user" data-message-id="u3"><div class="message-bubble"></div></div>');
    await Promise.resolve();
    expect(rail.rail.hidden).toBe(false);
    const summaries = [...document.querySelectorAll('.user-message-rail-marker')].map((marker) => marker.dataset.summary);
    expect(summaries).toEqual(['first question', 'a.png b.pdf', '附件消息']);
    list.classList.add('share-select-mode');
    await Promise.resolve();
    expect(rail.rail.hidden).toBe(true);
    rail.destroy();
  });
});
