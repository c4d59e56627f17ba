import { beforeEach, describe, expect, it } from 'vitest';
import { applySubsetOrder, groupSidebarSections, moveId, sortEntities, togglePin } from '../src/sidebar/order.js';
import { SessionListPager } from '../src/sidebar/pager.js';
import { readOrder, readSortModes } from '../src/sidebar/prefs.js';
import { isListedSession } from '../src/sidebar/sidebar.js';
import { safeColor } from '../src/sidebar/color.js';

const agent = (id, extra = {}) => ({ id, kind: 'agent', name: id, ...extra });
const project = (id, extra = {}) => ({ id, kind: 'project', name: id, ...extra });
const ids = (list) => list.map((entity) => entity.id);

describe('entity order', () => {
  const entities = [agent('a'), agent('b'), project('p'), agent('c')];

  it.each([
    ['gateway order without pins or manual order', [], [], ['a', 'b', 'p', 'c']],
    ['pinned first, most recent pin first', [], ['c', 'b'], ['c', 'b', 'a', 'p']],
    ['manual order before the rest', ['c', 'a'], [], ['c', 'a', 'b', 'p']],
    ['manual order wins over pin recency', ['b', 'c'], ['c', 'b'], ['b', 'c', 'a', 'p']],
  ])('%s', (name, manual, pinned, expected) => {
    expect(ids(sortEntities(entities, manual, pinned))).toEqual(expected);
  });

  it('pinning puts the entity first in the manual order, unpinning returns it to its place', () => {
    const pinned = togglePin(entities, ['a', 'b', 'p', 'c'], [], 'c');
    expect(pinned).toEqual({ pinned: ['c'], order: ['c', 'a', 'b', 'p'] });
    const sections = groupSidebarSections(sortEntities(entities, pinned.order, pinned.pinned), pinned.pinned, {}, () => []);
    expect(sections.map((section) => [section.id, ids(section.entities)])).toEqual([['pinned', ['c']], ['projects', ['p']], ['agents', ['a', 'b']]]);
    const unpinned = togglePin(entities, pinned.order, pinned.pinned, 'c');
    expect(unpinned).toEqual({ pinned: [], order: null });
    const again = groupSidebarSections(sortEntities(entities, pinned.order, []), [], {}, () => []);
    expect(again.map((section) => ids(section.entities))).toEqual([['p'], ['c', 'a', 'b']]);
  });

  it('projects sort newest first by default and honour a stored manual mode', () => {
    const list = [project('old', { updatedAt: 1 }), project('new', { updatedAt: 1 }), project('bare', { createdAt: 50 })];
    const sessions = { old: [{ updatedAt: 10 }], new: [{ createdAt: 99 }], bare: [] };
    const [newest] = groupSidebarSections(list, [], {}, (id) => sessions[id]);
    expect([newest.mode, ids(newest.entities)]).toEqual(['newest', ['new', 'bare', 'old']]);
    const [manual] = groupSidebarSections(list, [], { projects: 'manual' }, (id) => sessions[id]);
    expect(ids(manual.entities)).toEqual(['old', 'new', 'bare']);
  });

  it('a drag writes the section order into the places the section takes', () => {
    const section = moveId(['a', 'b', 'c'], 'c', 'a', true);
    expect(section).toEqual(['c', 'a', 'b']);
    expect(applySubsetOrder(['x', 'a', 'p', 'b', 'c'], section)).toEqual(['x', 'c', 'p', 'a', 'b']);
    expect(moveId(['a', 'b', 'c'], 'a', 'c', false)).toEqual(['b', 'c', 'a']);
  });
});

describe('stored preferences', () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ['{"projects":"oldest"}', {}],
    ['{"projects":"manual","agents":"newest","other":"manual"}', { projects: 'manual', agents: 'newest' }],
    ['not json', {}],
    ['["manual"]', {}],
  ])('sort modes %s', (stored, expected) => {
    localStorage.setItem('kestrine_sidebar_entity_sort', stored);
    expect(readSortModes()).toEqual(expected);
  });

  it('manual order keeps non-empty strings once', () => {
    localStorage.setItem('kestrine_agent_order', JSON.stringify(['a', '', 3, 'b', 'a']));
    expect(readOrder()).toEqual(['a', 'b']);
  });
});

describe('session pager', () => {
  it.each([
    [5, { visibleCount: 5, hiddenCount: 0, action: null }],
    [6, { visibleCount: 5, hiddenCount: 1, action: 'expand' }],
    [Number.NaN, { totalCount: 0, visibleCount: 0, action: null }],
  ])('%s conversations', (total, expected) => {
    expect(new SessionListPager().get('a', total)).toMatchObject(expected);
  });

  it('expands by ten, raises the limit for an open row and forgets pruned entities', () => {
    const pager = new SessionListPager();
    expect(pager.expand('a', 6)).toMatchObject({ visibleCount: 6, hiddenCount: 0, action: null, expanded: true });
    expect(pager.expand('b', 30)).toMatchObject({ visibleCount: 15, action: 'more' });
    expect(pager.ensureVisible('c', 11, 40)).toMatchObject({ visibleCount: 15 });
    pager.prune(['a']);
    expect(pager.get('b', 30).visibleCount).toBe(5);
  });
});

describe('listed sessions and colours', () => {
  it.each([
    [{ id: 's1', title: 'Router Messages' }, false],
    [{ id: 'codex:1', title: 'Router Messages' }, true],
    [{ id: 'claude:1', title: 'Router Messages' }, true],
    [{ id: 'agent:main:x', title: 'x' }, false],
    [{ id: 'cron:1', title: 'x' }, false],
    [{ id: 's2', title: 'x', cloudChatroomId: 'room' }, false],
    [{ id: 's3', title: 'x' }, true],
  ])('%o listed: %s', (session, listed) => {
    expect(isListedSession(session)).toBe(listed);
  });

  it.each([
    ['#abc', '#abc'], ['#abcd', '#abcd'], ['#a1b2c3', '#a1b2c3'], ['#a1b2c3d4', '#a1b2c3d4'],
    ['#abcde', null], ['red', null], ['#12345g', null], ['#fff;background:url(x)', null], [42, null],
  ])('colour %s', (value, expected) => {
    expect(safeColor(value)).toBe(expected);
  });
});
