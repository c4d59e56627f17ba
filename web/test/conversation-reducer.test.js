import { describe, expect, it } from 'vitest';
import {
  guidancePrefix, guidanceText, interruptStaleTurn, isAgentEvent, isSteerMessageOfTurn, reduceTurnActivity,
  setTurnCollapsed, shouldRestoreTurn, turnDurationMs,
} from '../src/gateway/agent-events.js';

let counter = 0;
function event(type, seq, extra = {}) {
  counter += 1;
  return { version: 1, eventId: `e${counter}`, sessionId: 's', turnId: 't', seq, timestamp: 1000 + seq, type, ...extra };
}
const item = (id, kind = 'action', status = 'running', title = 'Run ls') => ({ id, kind, status, title });
const fold = (events, state) => events.reduce(reduceTurnActivity, state);

describe('isAgentEvent', () => {
  it.each([
    ['a turn event', event('turn.started', 0), true],
    ['an item event', event('item.started', 1, { item: item('a') }), true],
    ['version 2', { ...event('turn.started', 0), version: 2 }, false],
    ['an unknown kind', event('item.started', 1, { item: item('a', 'tool') }), false],
    ['an unknown status', event('item.started', 1, { item: item('a', 'action', 'done') }), false],
    ['an item event without item', event('item.started', 1), false],
    ['an unknown type', event('turn.paused', 1), false],
    ['a text seq', { ...event('turn.started', 0), seq: '1' }, false],
    ['null', null, false],
  ])('%s', (_, value, expected) => expect(isAgentEvent(value)).toBe(expected));
});

describe('reduceTurnActivity', () => {
  it('applies a repeated event id once', () => {
    const start = event('item.started', 1, { item: item('a') });
    const once = fold([start]);
    expect(reduceTurnActivity(once, start)).toBe(once);
    expect(once.items).toHaveLength(1);
  });

  it('ignores an older update and orders items by their first seq', () => {
    const state = fold([
      event('item.completed', 7, { item: item('a', 'checkpoint', 'completed') }),
      event('item.updated', 5, { item: item('a', 'checkpoint', 'running', 'old') }),
      event('item.started', 3, { item: item('b') }),
      event('item.started', 2, { item: item('c') }),
    ]);
    expect(state.items.find((entry) => entry.id === 'a').status).toBe('completed');
    expect(state.items.map((entry) => entry.id)).toEqual(['c', 'b', 'a']);
  });

  it.each([
    ['action', 'completed'],
    ['subagent', 'completed'],
    ['checkpoint', 'running'],
  ])('a finished %s item given running again ends %s', (kind, expected) => {
    const state = fold([
      event('item.completed', 1, { item: item('a', kind, 'completed') }),
      event('item.updated', 2, { item: item('a', kind, 'running') }),
    ]);
    expect(state.items[0].status).toBe(expected);
  });

  it('turns guidance commentary into a guidance item and drops preambles and model items', () => {
    const prefix = 'New user guidance received; it will be applied after the current step:';
    const state = fold([
      event('item.started', 1, { item: item('g', 'commentary', 'completed', `${prefix}  use tabs`) }),
      event('item.started', 2, { item: item('p', 'commentary', 'completed', prefix) }),
      event('item.started', 3, { item: item('b', 'commentary', 'completed', '我会先获取一个可验证的执行结果，  再根据结果判断下一步。') }),
      event('item.started', 4, { item: item('m', 'model', 'running', 'thinking') }),
    ]);
    expect(state.items.map((entry) => [entry.id, entry.kind, entry.title])).toEqual([
      ['g', 'guidance', 'use tabs'],
      ['p', 'commentary', prefix],
    ]);
  });

  it('computes a missing duration without going negative', () => {
    const state = fold([event('turn.started', 0, { timestamp: 1500 }), event('turn.completed', 1, { timestamp: 1000 })]);
    expect(state.status).toBe('completed');
    expect(state.durationMs).toBe(0);
  });

  it('keeps a turn completed when a failure with a lower seq arrives', () => {
    const state = fold([event('turn.completed', 9, { summary: 'ok' }), event('turn.failed', 4)]);
    expect(state.status).toBe('completed');
    expect(state.summary).toBe('ok');
  });

  it('reopens a finished turn with a later start unless interrupted from a snapshot', () => {
    const finished = fold([event('turn.started', 0), event('turn.completed', 1)]);
    expect(fold([event('turn.started', 2)], finished).status).toBe('running');
    const stale = interruptStaleTurn(fold([event('turn.started', 0)]), 'other', 5000, 6000);
    expect(stale.status).toBe('interrupted');
    expect(fold([event('turn.started', 3)], stale).status).toBe('interrupted');
  });

  it('leaves states of another turn alone and does not change its argument', () => {
    const state = fold([event('turn.started', 0)]);
    const other = { ...event('turn.completed', 1), turnId: 'x' };
    expect(reduceTurnActivity(state, other)).toBe(state);
    const before = state.items;
    reduceTurnActivity(state, event('item.started', 1, { item: item('a') }));
    expect(state.items).toBe(before);
    expect(state.seenEventIds.size).toBe(1);
  });

  it('keeps an older state blind to ids applied after it, also when it is reduced again', () => {
    const first = event('item.started', 1, { item: item('a') });
    const second = event('item.started', 2, { item: item('b') });
    const older = fold([first]);
    const newer = reduceTurnActivity(older, second);
    expect(older.seenEventIds.has(second.eventId)).toBe(false);
    expect(newer.seenEventIds.has(second.eventId)).toBe(true);
    const third = event('item.started', 3, { item: item('c') });
    const branch = reduceTurnActivity(older, third);
    expect([...branch.seenEventIds]).toEqual([first.eventId, third.eventId]);
    expect(branch.seenEventIds.has(second.eventId)).toBe(false);
    expect(reduceTurnActivity(branch, second).items.map((entry) => entry.id)).toEqual(['a', 'b', 'c']);
    expect(newer.items.map((entry) => entry.id)).toEqual(['a', 'b']);
  });

  it('finds items and applied ids right on every branch made from one older state', () => {
    const older = fold([event('turn.started', 0), event('item.started', 1, { item: item('a') })]);
    const newer = fold([event('item.started', 2, { item: item('b') }), event('item.completed', 3, { item: item('a', 'action', 'completed') })], older);
    const repeated = event('item.started', 4, { item: item('c') });
    const branch = fold([repeated, event('item.completed', 5, { item: item('b', 'action', 'completed') })], older);
    expect(newer.items.map((entry) => [entry.id, entry.status])).toEqual([['a', 'completed'], ['b', 'running']]);
    expect(branch.items.map((entry) => [entry.id, entry.status])).toEqual([['a', 'running'], ['c', 'running'], ['b', 'completed']]);
    expect(reduceTurnActivity(branch, repeated)).toBe(branch);
    const grown = fold([repeated, event('item.updated', 6, { item: item('b', 'action', 'running', 'again') })], newer);
    expect(grown.items.map((entry) => [entry.id, entry.title])).toEqual([['a', 'Run ls'], ['b', 'again'], ['c', 'Run ls']]);
    expect(older.items.map((entry) => entry.id)).toEqual(['a']);
    expect(setTurnCollapsed(branch, true).seenEventIds).toEqual(branch.seenEventIds);
    expect(reduceTurnActivity(setTurnCollapsed(branch, true), repeated).collapsed).toBe(true);
  });

  it('inserts a late first event in seq order and keeps an updated item in its place', () => {
    const state = fold([
      event('item.started', 4, { item: item('d') }),
      event('item.started', 1, { item: item('a') }),
      event('item.started', 3, { item: item('c') }),
      event('item.completed', 6, { item: item('a', 'action', 'completed') }),
    ]);
    expect(state.items.map((entry) => [entry.id, entry.status])).toEqual([['a', 'completed'], ['c', 'running'], ['d', 'running']]);
  });
});

describe('turn helpers', () => {
  it('interruptStaleTurn spares turns started at or after since and the active turn', () => {
    const running = fold([event('turn.started', 0, { timestamp: 5000 })]);
    expect(interruptStaleTurn(running, null, 5000, 9000)).toBe(running);
    expect(interruptStaleTurn(running, 't', 9000, 9000)).toBe(running);
    expect(interruptStaleTurn(running, null, 6000, 9000)).toMatchObject({ status: 'interrupted', durationMs: 4000, finishedAt: 9000 });
  });

  it('turnDurationMs and setTurnCollapsed', () => {
    const running = fold([event('turn.started', 0, { timestamp: 1000 })]);
    expect(turnDurationMs(running, 4500)).toBe(3500);
    expect(setTurnCollapsed(running, false)).toBe(running);
    expect(setTurnCollapsed(running, true).collapsed).toBe(true);
  });

  it('guidanceText and the steer test', () => {
    expect(guidanceText(item('g', 'guidance', 'completed', '  go  '))).toBe('go');
    expect(guidanceText(item('a', 'action'))).toBeUndefined();
    const steer = { role: 'user', metadata: { followUpMode: 'steer', turnId: 't' } };
    expect(isSteerMessageOfTurn(steer, new Set(['t']))).toBe(true);
    expect(isSteerMessageOfTurn(steer, new Set(['u']))).toBe(false);
    expect(isSteerMessageOfTurn({ ...steer, role: 'assistant' }, new Set(['t']))).toBe(false);
  });

  it.each([
    ['已收到新的用户引导，将在当前步骤结束后应用：  换成表格', '换成表格'],
    ['new user guidance received; IT WILL BE APPLIED after the current step: use tables', 'use tables'],
    ['New user guidance received; it will be applied after the current step:', undefined],
    ['Guidance: use tables', undefined],
  ])('guidancePrefix reads the steering text of the commentary %j', (title, text) => {
    expect(guidancePrefix).toBeInstanceOf(RegExp);
    expect(guidanceText(item('c', 'commentary', 'completed', title))).toBe(text);
  });

  it('keeps the applied event ids as a set', () => {
    const state = fold([event('turn.started', 0), event('item.started', 1, { item: item('a') })]);
    expect(state.seenEventIds).toBeInstanceOf(Set);
    expect(state.seenEventIds.size).toBe(2);
  });

  it.each([
    ['no events', [], 50, 100, false],
    ['a running turn', [{ type: 'turn.started', timestamp: 10 }], 50, 100, true],
    ['no loaded messages', [{ type: 'turn.completed', timestamp: 10 }], undefined, undefined, true],
    ['a finished turn at the newest message', [{ type: 'turn.completed', timestamp: 100 }], 50, 100, false],
    ['a finished turn after the newest message', [{ type: 'turn.completed', timestamp: 101 }], 50, 100, true],
    ['a finished turn older than the window', [{ type: 'turn.completed', timestamp: 40 }], 50, 100, false],
  ])('shouldRestoreTurn: %s', (_, events, oldest, newest, expected) => {
    expect(shouldRestoreTurn(events, oldest, newest)).toBe(expected);
  });
});
