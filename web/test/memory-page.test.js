// The memory page: pager rules, quality bars, and the page against a fake gateway client
// (disabled memory, paging, deleting during a search, a missing distillation, double save,
// the checks of the distillation fields).
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initI18n, setLocale, zhMessages, enMessages, applyTranslations } from '../src/i18n/index.js';
import { memoryPageMarkup } from '../src/memory/markup.js';
import { pagerState, qualityBar, scoreText, shortTime, sourceName } from '../src/memory/paging.js';
import { setNativeConfirm } from '../src/memory/confirm.js';
import { loadMemoryPage, setMemoryClient, wireMemoryPage } from '../src/memory/memory-page.js';

const memories = (count) => Array.from({ length: count }, (_, index) => ({ id: `m${index}`, content: `memory ${index}`, tags: [], sourceFile: `a/b\\f${index}.md`, createdAt: 0 }));

function fakeClient({ enabled = true, items = memories(2), distillation = { available: false } } = {}) {
  const client = {
    items,
    memoryStats: vi.fn(async () => ({ enabled, totalCount: client.items.length, dbSizeBytes: 2048, vectorDim: 384, embeddingModel: 'e' })),
    memoryList: vi.fn(async (page, pageSize) => ({ items: client.items.slice((page - 1) * pageSize, page * pageSize), total: client.items.length })),
    memorySearch: vi.fn(async (query) => ({ items: client.items.filter((item) => item.content.includes(query)).map((item) => ({ ...item, score: 0.5 })) })),
    memoryDelete: vi.fn(async (id) => { client.items = client.items.filter((item) => item.id !== id); return true; }),
    memoryClear: vi.fn(async () => true),
    distillationStats: vi.fn(async () => distillation),
    distillationCards: vi.fn(async () => ({ cards: [], total: 0 })),
    distillationUpdateConfig: vi.fn(() => new Promise(() => {})),
  };
  return client;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const $ = (selector) => document.querySelector(selector);

describe('memory paging rules', () => {
  it('shows a pager only beyond one page', () => {
    expect(pagerState(15, 1).hidden).toBe(true);
    expect(pagerState(0, 1)).toMatchObject({ pages: 1, hidden: true });
    expect(pagerState(16, 1)).toMatchObject({ pages: 2, hidden: false, prevDisabled: true, nextDisabled: false });
    expect(pagerState(16, 2)).toMatchObject({ prevDisabled: false, nextDisabled: true });
  });

  it('colours and clamps the quality bar at its thresholds', () => {
    expect([39, 40, 70, 3, 140].map(qualityBar)).toEqual([
      { width: '39%', color: '#ef4444' }, { width: '40%', color: '#f59e0b' }, { width: '70%', color: '#10b981' },
      { width: '5%', color: '#ef4444' }, { width: '100%', color: '#10b981' },
    ]);
  });

  it('formats scores, file names and times', () => {
    expect([scoreText(0.876), scoreText(0), scoreText(undefined)]).toEqual(['88%', '', '']);
    expect([sourceName('a/b/c.md'), sourceName('C:\\x\\y.md'), sourceName('plain')]).toEqual(['c.md', 'y.md', 'plain']);
    expect(shortTime(new Date(2026, 0, 5, 7, 3).getTime())).toBe('01/05 07:03');
  });
});

describe('memory page', () => {
  beforeEach(() => {
    initI18n(zhMessages, enMessages);
    setLocale('en');
    document.body.innerHTML = `<div id="page">${memoryPageMarkup()}</div>`;
    applyTranslations(document.body);
    wireMemoryPage();
  });

  it('with memory disabled shows the notice, no search bar and "-" figures', async () => {
    setMemoryClient(fakeClient({ enabled: false }));
    await loadMemoryPage();
    expect($('#memory-disabled-notice').classList.contains('hidden')).toBe(false);
    expect($('#memory-search-bar').classList.contains('hidden')).toBe(true);
    expect(['total', 'size', 'dim', 'model'].map((name) => $(`#memory-stat-${name}`).textContent)).toEqual(['-', '-', '-', '-']);
  });

  it('pages 16 memories as 1 / 2 and loads the next page', async () => {
    const client = fakeClient({ items: memories(16) });
    setMemoryClient(client);
    await loadMemoryPage();
    expect($('#memory-pager').classList.contains('hidden')).toBe(false);
    expect($('#memory-page-info').textContent).toBe('1 / 2');
    expect(document.querySelectorAll('.memory-item')).toHaveLength(15);
    $('#memory-next-btn').click();
    await flush();
    expect(client.memoryList).toHaveBeenLastCalledWith(2, 15);
    expect($('#memory-page-info').textContent).toBe('2 / 2');
    expect($('#memory-next-btn').disabled).toBe(true);
    expect($('.memory-item-source').textContent).toBe('f15.md');
  });

  it('deleting during a search repeats the same search, and a missing distillation stays hidden', async () => {
    const client = fakeClient({ items: memories(12) });
    setMemoryClient(client);
    setNativeConfirm(async () => true);
    await loadMemoryPage();
    expect($('#distillation-section').classList.contains('hidden')).toBe(true);
    $('#memory-search-input').value = 'memory 1';
    $('#memory-search-btn').click();
    await flush();
    expect(document.querySelectorAll('.memory-item')).toHaveLength(3);
    expect($('#memory-search-clear').classList.contains('hidden')).toBe(false);
    document.querySelector('.memory-item-delete').click();
    await flush();
    await flush();
    expect(client.memoryDelete).toHaveBeenCalledWith('m1');
    expect(client.memorySearch).toHaveBeenCalledTimes(2);
    expect(client.memorySearch).toHaveBeenLastCalledWith('memory 1', 20);
    expect(document.querySelectorAll('.memory-item')).toHaveLength(2);
  });

  it('an item shows escaped content and its tags when expanded', async () => {
    const client = fakeClient({ items: [{ id: 'x', content: '<b>bold</b>', tags: ['a', 'b'], createdAt: 0 }] });
    setMemoryClient(client);
    await loadMemoryPage();
    $('.memory-item-header').click();
    expect($('.memory-item-body').textContent).toBe('<b>bold</b>\n\nTags: #a #b');
    expect($('.memory-item b')).toBeNull();
  });

  it('a second save cannot start while the first runs', async () => {
    const client = fakeClient({ distillation: { available: true, config: {}, scheduler: { enabled: true, nextWindow: '02:00-06:00' } } });
    setMemoryClient(client);
    await loadMemoryPage();
    expect($('#distill-scheduler-indicator').className).toBe('distill-dot idle');
    expect($('#distill-scheduler-text').textContent).toBe('Idle · Next window: 02:00-06:00');
    $('#distill-save-btn').click();
    $('#distill-save-btn').click();
    expect(client.distillationUpdateConfig).toHaveBeenCalledTimes(1);
    expect(client.distillationUpdateConfig).toHaveBeenCalledWith({
      enabled: false, startTime: '02:00', endTime: '06:00', qualityThreshold: 40, sessionDensityThreshold: 5, similarityThreshold: 0.85,
    });
    expect($('#distill-save-btn').disabled).toBe(true);
  });

  describe('saving the distillation settings checks each field first', () => {
    const sent = { enabled: false, startTime: '02:00', endTime: '06:00', qualityThreshold: 40, sessionDensityThreshold: 5, similarityThreshold: 0.85 };

    async function saveWith(fields) {
      const client = fakeClient({ distillation: { available: true, config: {}, scheduler: {} } });
      client.distillationUpdateConfig = vi.fn(async () => ({ success: true }));
      setMemoryClient(client);
      await loadMemoryPage();
      for (const [id, value] of Object.entries(fields)) $(`#${id}`).value = value;
      $('#distill-save-btn').click();
      await flush();
      return client;
    }

    it.each([
      ['a quality above 100 is sent as 100', { 'distill-quality-threshold': '150' }, { qualityThreshold: 100 }],
      ['a density below 1 is sent as 1', { 'distill-session-density': '0' }, { sessionDensityThreshold: 1 }],
      ['a similarity above 1 is sent as 1', { 'distill-similarity-threshold': '7' }, { similarityThreshold: 1 }],
      ['a similarity keeps two decimals', { 'distill-similarity-threshold': '0.456' }, { similarityThreshold: 0.46 }],
      ['times written HH:MM pass', { 'distill-start-time': '23:30', 'distill-end-time': '00:15' }, { startTime: '23:30', endTime: '00:15' }],
    ])('%s', async (_, fields, changed) => {
      const client = await saveWith(fields);
      expect(client.distillationUpdateConfig).toHaveBeenCalledWith({ ...sent, ...changed });
    });

    it.each([
      ['an empty start time', { 'distill-start-time': '' }, 'distill-start-time', 'Enter a time as HH:MM'],
      ['an empty quality', { 'distill-quality-threshold': '' }, 'distill-quality-threshold', 'Enter a number'],
      ['a similarity that is no number', { 'distill-similarity-threshold': 'high' }, 'distill-similarity-threshold', 'Enter a number'],
    ])('%s is refused without asking the gateway', async (_, fields, field, reason) => {
      const client = await saveWith(fields);
      expect(client.distillationUpdateConfig).not.toHaveBeenCalled();
      expect($('#distill-save-btn').textContent).toBe(`❌ ${reason}`);
      expect(document.activeElement.id).toBe(field);
      expect($('#distill-save-btn').disabled).toBe(false);
    });
  });
});
