import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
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
  // An event and the frame that draws it.
  const show = (event) => {
    view.applyEvent(event, 's');
    view.flush();
  };

  it('renders a running action, then completion, and settles an approval once', () => {
    show(ev('turn.started'));
    show(ev('item.started', { item: { id: 'a1', kind: 'action', status: 'running', title: 'Run tests', command: 'npm test' } }));
    const section = container.querySelector('section.agent-activity');
    expect(section.classList.contains('status-running')).toBe(true);
    expect(section.querySelector('.agent-activity-bucket').classList.contains('is-active')).toBe(true);
    expect(section.querySelector('.agent-activity-group-current').textContent).toBe('npm test');

    show(ev('item.started', { item: { id: 'approval-r1', kind: 'approval', status: 'waiting', title: 'Approve' } }));
    const decisions = [];
    view.presentApproval({ requestId: 'r1', sessionId: 's', toolName: 'bash', risk: 'high', reason: '<b>x</b>', argsPreview: '{}' }, (value) => decisions.push(value));
    view.flush();
    const allow = container.querySelector('.agent-activity-approval-button.allow');
    expect(container.querySelector('.agent-activity-approval-value:not(.is-risk)').textContent).toBe('<b>x</b>');
    allow.click();
    container.querySelector('.agent-activity-approval-decision')?.click();
    expect(decisions).toEqual([true]);
    expect(container.querySelector('.agent-activity-approval-decision.approved')).not.toBeNull();

    show(ev('turn.completed', { durationMs: 65_000 }));
    expect(section.classList.contains('status-completed')).toBe(true);
    expect(section.querySelector('.agent-activity-title').textContent).toBe('Processed in 1m 5s');
    expect(section.querySelector('.agent-activity-item.status-interrupted')).not.toBeNull();
  });

  it('collapses once after output, exactly when the turn completes', () => {
    show(ev('turn.started'));
    expect(view.collapseAfterOutput('s', 't1')).toBe(false);
    show(ev('turn.completed'));
    const section = container.querySelector('section.agent-activity');
    expect(section.classList.contains('collapsed')).toBe(true);
    section.querySelector('.agent-activity-header').click();
    show(ev('item.started', { item: { id: 'n', kind: 'commentary', status: 'completed', title: 'note' } }));
    expect(section.classList.contains('collapsed')).toBe(false);
  });

  it('marks an older unfinished turn interrupted from a runtime report', () => {
    show(ev('turn.started', { timestamp: 10 }));
    const running = view.captureRunningTurnIds('s');
    view.reconcileRuntime('s', 'other', Date.now(), running);
    expect(container.querySelector('.agent-activity-title').textContent).toMatch(/^Stopped after/);
  });

  it('shows command lines redacted, in the item and as the current step', () => {
    show(ev('item.started', { item: { id: 'c', kind: 'action', status: 'running', title: 'Run', command: 'git clone https://bob:pa55@host/r.git --token=abc' } }));
    const text = container.textContent;
    expect(text).not.toMatch(/pa55|abc/);
    expect(container.querySelector('.agent-activity-item-command').textContent).toContain('[REDACTED]');
  });

  it('redraws only the named item and keeps buckets, current steps and removals right', () => {
    const action = (id, title, status = 'running') => ({ id, kind: 'action', status, title });
    show(ev('turn.started'));
    show(ev('item.started', { item: { id: 'h1', kind: 'commentary', status: 'completed', title: 'First' } }));
    show(ev('item.started', { item: action('a', 'Read file a.txt') }));
    show(ev('item.started', { item: { id: 'h2', kind: 'commentary', status: 'completed', title: 'Second' } }));
    show(ev('item.started', { item: action('b', 'Read file b.txt') }));
    const itemNode = (id) => container.querySelector(`.agent-activity-item[data-item-id="${id}"]`);
    const bucket = (group) => container.querySelector(`.agent-activity-group[data-group-id="${group}"] .agent-activity-bucket`);
    const untouched = itemNode('a');
    untouched.dataset.probe = 'kept';
    show(ev('item.completed', { item: action('b', 'Read file b.txt', 'completed') }));
    expect(itemNode('a')).toBe(untouched);
    expect(itemNode('b').classList.contains('status-completed')).toBe(true);
    expect(bucket('h1').classList.contains('is-active')).toBe(true);
    expect(bucket('h2').classList.contains('is-active')).toBe(false);
    show(ev('item.completed', { item: action('a', 'Read file a.txt', 'completed') }));
    expect(bucket('h1').classList.contains('is-active')).toBe(false);
    expect(bucket('h2').classList.contains('is-active')).toBe(true);
    expect(bucket('h2').querySelector('.agent-activity-group-current').textContent).toBe('Read file b.txt');
    show(ev('item.updated', { item: { id: 'h2', kind: 'checkpoint', status: 'completed', title: '阶段 2 已完成：x' } }));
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
    ].flatMap(([name, events]) => [[`${name}, a frame per event`, events, 1], [`${name}, three events per frame`, events, 3]]))('%s', (_, events, perFrame) => {
      show(at('turn.started', 0));
      events.forEach((event, index) => {
        view.applyEvent(event, 's');
        if (index % perFrame === perFrame - 1) view.flush();
      });
      view.flush();
      document.body.insertAdjacentHTML('beforeend', '<div id="whole"></div>');
      const whole = new ActivityTimelineView(document.getElementById('whole'), { now: clock, requestFrame: () => 0, cancelFrame: () => {} });
      [at('turn.started', 0), ...events].forEach((event) => whole.cacheEvent(event));
      const drawn = whole.restoreTurn('s', 'tx');
      expect(container.querySelector('section.agent-activity').outerHTML).toBe(drawn.outerHTML);
      whole.dispose();
    });

    it('a collapsed turn opened by an approval prompt', () => {
      show(at('turn.started', 0));
      show(at('item.started', 1, header('h1')));
      show(at('item.started', 2, { id: 'approval-r', kind: 'approval', status: 'waiting', title: 'Approve' }));
      container.querySelector('.agent-activity-header').click();
      expect(container.querySelector('.agent-activity-item')).toBeNull();
      view.presentApproval({ requestId: 'r', sessionId: 's', toolName: 'bash', risk: 'high', reason: 'why', argsPreview: '{}' }, () => {});
      view.flush();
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
      view.flush();
      document.body.insertAdjacentHTML('beforeend', '<div id="whole"></div>');
      const whole = new ActivityTimelineView(document.getElementById('whole'), { now: clock, requestFrame: () => 0, cancelFrame: () => {} });
      [...earlier, ...live].forEach((event) => whole.cacheEvent(event));
      expect(container.querySelector('section.agent-activity').outerHTML).toBe(whole.restoreTurn('s', 'tx').outerHTML);
      expect([...container.querySelectorAll('.agent-activity-bucket.is-active')].map((node) => node.dataset.bucketId)).toEqual(['h2::Read files']);
      whole.dispose();
    });
  });

  it('renders guidance as a user bubble with plain text', () => {
    show(ev('item.started', { item: { id: 'g', kind: 'guidance', status: 'completed', title: '<img src=x onerror=alert(1)>' } }));
    const bubble = container.querySelector('.message.user .agent-activity-item-title');
    expect(bubble.textContent).toBe('<img src=x onerror=alert(1)>');
    expect(container.querySelector('img')).toBeNull();
  });
});

describe('events arriving between frames', () => {
  const clock = () => 90_000;
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  const action = (id, status = 'running', title = `Read file ${id}.txt`) => ({ id, kind: 'action', status, title });
  let frames;
  let view;
  let container;
  beforeEach(() => {
    document.body.innerHTML = '<div id="messages"></div><div id="whole"></div>';
    container = document.getElementById('messages');
    frames = [];
    view = new ActivityTimelineView(container, { now: clock, requestFrame: (draw) => frames.push(draw), cancelFrame: () => {} });
  });
  afterEach(() => view.dispose());
  const nextFrame = () => frames.splice(0).forEach((frame) => frame());
  const drawnAtOnce = (events) => {
    const whole = new ActivityTimelineView(document.getElementById('whole'), { now: clock, requestFrame: () => 0, cancelFrame: () => {} });
    events.forEach((event) => whole.cacheEvent(event));
    whole.approvals = view.approvals;
    const html = whole.restoreTurn('s', 't1').outerHTML;
    whole.dispose();
    return html;
  };

  it('are drawn in order in one pass at the next frame, and an approval among them is answerable there', async () => {
    const scrolled = [];
    HTMLElement.prototype.scrollIntoView = function scrollIntoView() { scrolled.push(this.dataset.approvalRequestId); };
    const events = [
      ev('turn.started'), ev('item.started', { item: { id: 'h1', kind: 'commentary', status: 'completed', title: 'First' } }),
      ev('item.started', { item: action('a') }), ev('item.started', { item: { id: 'approval-r', kind: 'approval', status: 'waiting', title: 'Approve' } }),
      ev('item.completed', { item: action('a', 'completed') }), ev('item.started', { item: action('b') }), ev('item.updated', { item: action('b', 'running', 'Read file c.txt') }),
    ];
    const decisions = [];
    for (const [index, event] of events.entries()) {
      view.applyEvent(event, 's');
      if (index === 3) view.presentApproval({ requestId: 'r', sessionId: 's', toolName: 'bash', risk: 'High', reason: 'why', argsPreview: '{}' }, (approved) => decisions.push(approved));
      await nextTask();
    }
    expect(container.querySelector('section.agent-activity')).toBeNull();
    expect(view.hasRunningTurn('s')).toBe(true);
    expect(frames).toHaveLength(1);

    nextFrame();
    expect(container.querySelector('section.agent-activity').outerHTML).toBe(drawnAtOnce(events));
    // The prompt is brought into view right after the pass, not a frame later.
    expect(scrolled).toEqual(['r']);
    expect(frames).toHaveLength(0);
    container.querySelector('.agent-activity-approval-button.allow').click();
    expect(decisions).toEqual([true]);
    expect(container.querySelector('.agent-activity-approval-decision.approved')).not.toBeNull();
    delete HTMLElement.prototype.scrollIntoView;
  });

  it('give way to a drawing of the whole turn, which they never take back to an older state', () => {
    const events = [ev('turn.started'), ev('item.started', { item: action('a') }), ev('item.started', { item: action('b') })];
    view.applyEvent(events[0], 's');
    nextFrame();
    // A live event waits for the frame; history loaded meanwhile adds the next one, and the
    // message list draws the turn again.
    view.applyEvent(events[1], 's');
    view.cacheEvent(events[2]);
    const section = view.restoreTurn('s', 't1');
    expect(section.outerHTML).toBe(drawnAtOnce(events));
    nextFrame();
    expect(section.outerHTML).toBe(drawnAtOnce(events));

    // A click on the header while an event waits: the frame after it leaves the turn closed.
    view.applyEvent(ev('item.completed', { item: action('a', 'completed') }), 's');
    section.querySelector('.agent-activity-header').click();
    nextFrame();
    expect(section.classList.contains('collapsed')).toBe(true);
    section.querySelector('.agent-activity-header').click();
    expect(section.querySelector('.agent-activity-item[data-item-id="a"]').classList.contains('status-completed')).toBe(true);
  });

  it('are dropped once another session is open, and a burst without frames waits as the newest state', () => {
    let open = 's';
    view.dispose();
    view = new ActivityTimelineView(container, { now: clock, requestFrame: (draw) => frames.push(draw), cancelFrame: () => {}, openSession: () => open });
    view.applyEvent(ev('turn.started'), 's');
    open = 'other';
    nextFrame();
    expect(container.querySelector('section.agent-activity')).toBeNull();

    // A hidden window draws no frames: what waits stays bounded, and the frame draws it all.
    open = 's';
    const events = [ev('turn.started'), ...Array.from({ length: 100 }, (_, n) => ev('item.started', { item: action(`s${n}`) }))];
    events.forEach((event) => view.applyEvent(event, 's'));
    expect(view.pendingDraws.length).toBeLessThanOrEqual(32);
    nextFrame();
    expect(container.querySelector('section.agent-activity').outerHTML).toBe(drawnAtOnce(events));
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
