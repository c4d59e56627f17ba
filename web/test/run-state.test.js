import { describe, expect, it } from 'vitest';
import {
  isSubmitKey, matchesRun, mergeQueueState, normalizeRuntimeSnapshot, RunStateStore, sendButtonMode,
} from '../src/gateway/run-state.js';

const S = 'session-1';

function storeAt(time = 1000) {
  const clock = { time };
  return { store: new RunStateStore({ now: () => clock.time }), clock };
}

describe('run matching', () => {
  it.each([
    ['no record', null, { sessionId: S }, false],
    ['other session', { sessionId: 'x' }, { sessionId: S }, false],
    ['submission-only record, event of the session', { sessionId: S, submissionId: 'a' }, { sessionId: S, turnId: 't' }, true],
    ['submission-only record, other submission', { sessionId: S, submissionId: 'a' }, { sessionId: S, submissionId: 'b' }, false],
    ['different turn', { sessionId: S, turnId: 't1' }, { sessionId: S, turnId: 't2' }, false],
    ['different run', { sessionId: S, runId: 'r1' }, { sessionId: S, turnId: 't', runId: 'r2' }, false],
    ['record with a turn, reference naming neither turn nor run', { sessionId: S, turnId: 't1' }, { sessionId: S, submissionId: 'a' }, false],
    ['same turn', { sessionId: S, turnId: 't1', submissionId: 'a' }, { sessionId: S, turnId: 't1' }, true],
    ['reference without session', { sessionId: S }, {}, false],
  ])('%s', (_, record, reference, expected) => {
    expect(matchesRun(record, reference)).toBe(expected);
  });
});

describe('queue merge', () => {
  it('ignores a lower revision and applies an equal one', () => {
    const five = mergeQueueState(undefined, S, { revision: 5, items: [{ id: 'a' }] });
    expect(mergeQueueState(five, S, { revision: 3, items: [] })).toBe(five);
    const again = mergeQueueState(five, S, { revision: 5, items: [{ id: 'b' }] });
    expect(again.items.map((item) => item.id)).toEqual(['b']);
  });

  it('orders by position, the index standing in for a missing one, ties by creation time', () => {
    const merged = mergeQueueState(undefined, S, {
      queue: { items: [{ id: 'two', position: 2 }, { id: 'one' }, { id: 'zero', position: 0 }, { id: 'late', position: 0, createdAt: 9e12 }] },
    }, 500);
    expect(merged.items.map((item) => item.id)).toEqual(['zero', 'late', 'one', 'two']);
  });

  it('normalises item fields and drops records without an id', () => {
    const merged = mergeQueueState(undefined, S, {
      items: [
        { queueItemId: 'q1', content: 'from content', status: 'done', attachments: [{ path: '/a.png', name: 'a.png', size: 3, ext: '.png' }, { path: '/b', name: 'b' }] },
        { id: '  ', input: 'blank id' },
        { id: 'q2', input: 'text', status: 'paused', position: Infinity, createdAt: 7 },
      ],
    }, 100);
    expect(merged.items).toEqual([
      { id: 'q1', input: 'from content', position: 0, status: 'queued', createdAt: 100, attachments: [{ path: '/a.png', name: 'a.png', size: 3, ext: '.png' }] },
      { id: 'q2', input: 'text', position: 2, status: 'paused', createdAt: 7 },
    ]);
  });

  it('keeps the previous items and flag when the record has none, and reads the revision from the outer record', () => {
    const first = mergeQueueState(undefined, S, { items: [{ id: 'a' }], paused: true, revision: 1 });
    const next = mergeQueueState(first, S, { queue: {}, revision: 2 });
    expect(next).toMatchObject({ revision: 2, paused: true });
    expect(next.items.map((item) => item.id)).toEqual(['a']);
  });
});

describe('RunStateStore', () => {
  it('refuses a start of submission B while A is active', () => {
    const { store } = storeAt();
    store.beginOptimistic(S, 'A');
    expect(store.applyAccepted({ sessionId: S, disposition: 'started', submissionId: 'B', turnId: 't' })).toBe(false);
    expect(store.active(S)).toMatchObject({ submissionId: 'A' });
    expect(store.applyAccepted({ sessionId: S, disposition: 'started', submissionId: 'A', turnId: 't', runId: 'r' })).toBe(true);
    expect(store.active(S)).toMatchObject({ submissionId: 'A', turnId: 't', runId: 'r', startedAt: 1000 });
  });

  it('refuses a late acceptance and a late turn start of a run that already ended', () => {
    const { store } = storeAt();
    store.beginOptimistic(S, 'A');
    store.observeTurnStarted({ sessionId: S, turnId: 't1', submissionId: 'A' });
    expect(store.complete({ sessionId: S, turnId: 't1' })).toBe(true);
    expect(store.applyAccepted({ sessionId: S, disposition: 'started', submissionId: 'A', turnId: 't1' })).toBe(false);
    store.observeTurnStarted({ sessionId: S, turnId: 't1', submissionId: 'A' });
    expect(store.active(S)).toBeNull();
    store.observeTurnStarted({ sessionId: S, turnId: 't2', submissionId: 'B' });
    expect(store.active(S)).toMatchObject({ turnId: 't2', submissionId: 'B' });
    expect(store.latestTerminalBySession.has(S)).toBe(false);
  });

  it('recognises the end of a stopped run as that run, not a new one', () => {
    const { store } = storeAt();
    store.observeTurnStarted({ sessionId: S, turnId: 't1', submissionId: 'A' });
    expect(store.retireForStop(S)).toMatchObject({ turnId: 't1', stopRequested: true });
    const lateEnd = { sessionId: S, turnId: 't1', submissionId: 'A' };
    expect(store.matchesActive(lateEnd)).toBe(false);
    expect(store.matchesActiveOrLatestTerminal(lateEnd)).toBe(true);
    expect(store.complete(lateEnd)).toBe(false);
    expect(store.retireForStop(S)).toBeNull();
  });

  it('appends an accepted queue item once, at the end, with the acceptance revision', () => {
    const { store } = storeAt();
    store.applyQueueUpdate(S, { revision: 1, items: [{ id: 'a' }] });
    const queued = { sessionId: S, disposition: 'queued', submissionId: 'B', queueItem: { id: 'b', input: 'next' }, revision: 2 };
    expect(store.applyAccepted(queued)).toBe(true);
    store.applyAccepted(queued);
    expect(store.queue(S).items.map((item) => [item.id, item.position])).toEqual([['a', 0], ['b', 1]]);
    expect(store.queue(S).revision).toBe(2);
    expect(store.active(S)).toBeNull();
  });

  it('applies runtime snapshots: an active turn, null, or no key at all', () => {
    const { store } = storeAt(50);
    store.applyRuntimeSnapshot({ sessionId: S, activeTurn: { turnId: 't', submissionId: 'A' }, queue: { items: [{ id: 'q' }], revision: 4 } });
    expect(store.active(S)).toEqual({ sessionId: S, turnId: 't', submissionId: 'A', startedAt: 50 });
    expect(store.queue(S).revision).toBe(4);
    store.applyRuntimeSnapshot({ sessionId: S });
    expect(store.active(S)).not.toBeNull();
    store.applyRuntimeSnapshot({ sessionId: S, activeTurn: null });
    expect(store.active(S)).toBeNull();
    expect(normalizeRuntimeSnapshot({ runtime: { queue: {} } }, S)).toEqual({ sessionId: S, activeTurn: null, queue: {} });
  });

  it('marks a queue paused, creating one when none exists', () => {
    const { store } = storeAt();
    store.markQueuePaused(S, true);
    expect(store.queue(S)).toEqual({ sessionId: S, items: [], paused: true, revision: 0 });
  });
});

describe('send button and keys', () => {
  it.each([
    [{ running: true, hasPayload: false, sendBlocked: false }, 'stop'],
    [{ running: true, hasPayload: true, sendBlocked: false }, 'queue'],
    [{ running: false, hasPayload: true, sendBlocked: false }, 'send'],
    [{ running: false, hasPayload: false, sendBlocked: false }, 'disabled'],
    [{ running: false, hasPayload: true, sendBlocked: true }, 'disabled'],
  ])('%o gives %s', (input, mode) => {
    expect(sendButtonMode(input)).toBe(mode);
  });

  it.each([
    [{ key: 'Enter' }, true],
    [{ key: 'Enter', shiftKey: true }, false],
    [{ key: 'Enter', isComposing: true }, false],
    [{ key: 'Enter', keyCode: 229 }, false],
    [{ key: 'a' }, false],
  ])('%o submits: %s', (event, expected) => {
    expect(isSubmitKey(event)).toBe(expected);
  });
});
