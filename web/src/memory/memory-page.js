// The memory settings page: figures, the memory list with paging and search, deletion;
// the distillation section is loaded after the list (distillation.js).

import './memory.css';
import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { formatFileSize } from '../util/format.js';
import { confirmNative } from './confirm.js';
import { loadDistillation, wireDistillation } from './distillation.js';
import { memoryHeader, PAGE_SIZE, pagerState, scoreText, SEARCH_LIMIT, shortTime, sourceName } from './paging.js';

const byId = (id) => document.getElementById(id);
const state = { client: null, page: 1, searching: false };

export function setMemoryClient(client) {
  state.client = client ?? null;
}

const setFigure = (id, text) => { const node = byId(id); if (node) node.textContent = String(text); };

async function loadStats() {
  try {
    const stats = await state.client.memoryStats();
    const enabled = stats?.enabled === true;
    byId('memory-disabled-notice')?.classList.toggle('hidden', enabled);
    byId('memory-search-bar')?.classList.toggle('hidden', !enabled);
    setFigure('memory-stat-total', enabled ? stats.totalCount ?? 0 : '-');
    setFigure('memory-stat-size', enabled ? formatFileSize(stats.dbSizeBytes ?? 0) : '-');
    setFigure('memory-stat-dim', enabled ? stats.vectorDim ?? '-' : '-');
    setFigure('memory-stat-model', enabled ? stats.embeddingModel ?? '-' : '-');
  } catch (error) {
    console.error('Load memory stats failed', error);
  }
}

function memoryItem(memory) {
  const item = element('div', 'memory-item', { 'data-memory-id': String(memory.id ?? '') });
  const header = element('div', 'memory-item-header');
  header.append(textElement('span', 'memory-item-title', memoryHeader(memory.content)));
  const meta = element('span', 'memory-item-meta');
  const score = scoreText(memory.score);
  if (score) meta.append(textElement('span', 'memory-item-score', score));
  const source = sourceName(memory.sourceFile);
  if (source) meta.append(textElement('span', 'memory-item-source', source));
  meta.append(textElement('span', 'memory-item-time', shortTime(memory.createdAt)));
  const remove = textElement('button', 'memory-item-delete', '🗑');
  remove.type = 'button';
  remove.title = t('common.delete');
  meta.append(remove);
  header.append(meta);
  const body = element('div', 'memory-item-body hidden');
  const tags = Array.isArray(memory.tags) ? memory.tags : [];
  body.textContent = String(memory.content ?? '')
    + (tags.length ? `\n\n${t('memory.tags_label')}: ${tags.map((tag) => `#${tag}`).join(' ')}` : '');
  header.addEventListener('click', (event) => {
    if (event.target.closest('.memory-item-delete')) return;
    item.classList.toggle('expanded', body.classList.toggle('hidden') === false);
  });
  remove.addEventListener('click', () => deleteMemory(memory.id));
  item.append(header, body);
  return item;
}

function renderItems(items) {
  const list = byId('memory-list');
  if (!list) return;
  list.replaceChildren();
  if (!items.length) {
    list.append(textElement('div', 'memory-empty', t(state.searching ? 'memory.no_match' : 'memory.empty')));
    return;
  }
  list.append(...items.map(memoryItem));
}

function showListError(key) {
  byId('memory-list')?.replaceChildren(textElement('div', 'memory-empty error', t(key)));
}

function renderPager(total) {
  const pager = byId('memory-pager');
  if (!pager) return;
  const view = pagerState(total, state.page);
  pager.classList.toggle('hidden', view.hidden);
  setFigure('memory-page-info', `${state.page} / ${view.pages}`);
  byId('memory-prev-btn').disabled = view.prevDisabled;
  byId('memory-next-btn').disabled = view.nextDisabled;
}

export async function loadMemoryList(page = 1) {
  state.page = page;
  state.searching = false;
  byId('memory-search-clear')?.classList.add('hidden');
  try {
    const reply = await state.client.memoryList(page, PAGE_SIZE);
    renderItems(Array.isArray(reply?.items) ? reply.items : []);
    renderPager(reply?.total ?? 0);
  } catch (error) {
    console.error('Load memory list failed', error);
    showListError('memory.load_failed');
  }
}

async function search(query) {
  state.searching = true;
  byId('memory-search-clear')?.classList.remove('hidden');
  try {
    const reply = await state.client.memorySearch(query, SEARCH_LIMIT);
    renderItems(Array.isArray(reply?.items) ? reply.items : []);
    byId('memory-pager')?.classList.add('hidden');
  } catch (error) {
    console.error('Search memory failed', error);
    showListError('memory.search_failed');
  }
}

function searchFromField() {
  const query = byId('memory-search-input')?.value.trim() ?? '';
  if (!query || !state.client) return;
  search(query);
}

async function deleteMemory(id) {
  if (!state.client || !(await confirmNative(t('memory.confirm_delete')))) return;
  try {
    if (!(await state.client.memoryDelete(id))) return;
  } catch (error) {
    console.error('Delete memory failed', error);
    return;
  }
  await loadStats();
  const query = byId('memory-search-input')?.value.trim() ?? '';
  if (state.searching && query) await search(query);
  else await loadMemoryList(state.page);
}

async function clearAll() {
  if (!state.client || !(await confirmNative(t('memory.confirm_clear_all')))) return;
  try {
    if (await state.client.memoryClear()) await loadMemoryPage();
  } catch (error) {
    console.error('Clear memories failed', error);
  }
}

export async function loadMemoryPage() {
  if (!state.client) return;
  await loadStats();
  await loadMemoryList(1);
  await loadDistillation(state.client);
}

function wireInfoPanel() {
  const panel = byId('memory-info-panel');
  byId('memory-info-btn')?.addEventListener('click', () => panel?.classList.toggle('hidden'));
  byId('memory-info-close')?.addEventListener('click', () => panel?.classList.add('hidden'));
  document.addEventListener('click', (event) => {
    if (panel && !panel.classList.contains('hidden') && !event.target.closest('#memory-info-wrap')) panel.classList.add('hidden');
  });
}

export function wireMemoryPage() {
  byId('memory-search-btn')?.addEventListener('click', searchFromField);
  byId('memory-search-input')?.addEventListener('keydown', (event) => {
    if (event.key === 'Enter') searchFromField();
  });
  byId('memory-search-clear')?.addEventListener('click', () => {
    byId('memory-search-input').value = '';
    if (state.client) loadMemoryList(1);
  });
  byId('memory-prev-btn')?.addEventListener('click', () => state.client && loadMemoryList(state.page - 1));
  byId('memory-next-btn')?.addEventListener('click', () => state.client && loadMemoryList(state.page + 1));
  byId('memory-refresh-btn')?.addEventListener('click', () => loadMemoryPage());
  byId('memory-clear-all-btn')?.addEventListener('click', clearAll);
  wireInfoPanel();
  wireDistillation(() => state.client);
  document.addEventListener('locale-changed', () => {
    if (!state.client || !byId('memory-list')?.childElementCount) return;
    const query = byId('memory-search-input')?.value.trim() ?? '';
    if (state.searching && query) search(query);
    else loadMemoryList(state.page);
    loadDistillation(state.client);
  });
}
