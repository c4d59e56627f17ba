// The distillation section of the memory page: figures, scheduler line, configuration,
// manual run and the card browser.

import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { confirmNative } from './confirm.js';
import { qualityBar, shortTime } from './paging.js';

const byId = (id) => document.getElementById(id);
const CARD_LIMIT = 200;
const SAVED_MS = 2000;
const FAILED_MS = 3000;
const DEFAULTS = { enabled: false, startTime: '02:00', endTime: '06:00', qualityThreshold: 40, sessionDensityThreshold: 5, similarityThreshold: 0.85 };
const view = { layer: '', getClient: () => null };

const setText = (id, text) => { const node = byId(id); if (node) node.textContent = String(text); };

function schedulerLine(scheduler) {
  const s = scheduler ?? {};
  if (s.enabled && s.isRunning) return ['running', t('memory.distill_in_progress')];
  if (s.enabled && s.isInWindow) return ['window', `${t('memory.distill_window')} (${s.nextWindow ?? ''})`];
  if (s.enabled) {
    let text = `${t('memory.distill_idle')} · ${t('memory.distill_window_label')}: ${s.nextWindow || t('agent.not_set')}`;
    if (s.lastRunDate) text += ` · ${t('memory.distill_last')}: ${s.lastRunDate}`;
    return ['idle', text];
  }
  return ['off', t('memory.scheduler_disabled')];
}

function fillConfig(config) {
  const value = { ...DEFAULTS, ...(config ?? {}) };
  byId('distill-enabled').checked = value.enabled === true;
  byId('distill-start-time').value = value.startTime;
  byId('distill-end-time').value = value.endTime;
  byId('distill-quality-threshold').value = value.qualityThreshold;
  byId('distill-session-density').value = value.sessionDensityThreshold;
  byId('distill-similarity-threshold').value = value.similarityThreshold;
}

async function loadStats(client) {
  const stats = await client.distillationStats();
  const section = byId('distillation-section');
  if (!stats?.available) {
    section?.classList.add('hidden');
    return false;
  }
  section?.classList.remove('hidden');
  setText('distill-micro-count', stats.microCount ?? 0);
  setText('distill-mini-count', stats.miniCount ?? 0);
  setText('distill-macro-count', stats.macroCount ?? 0);
  setText('distill-topic-count', stats.topicCount ?? 0);
  const [dot, text] = schedulerLine(stats.scheduler);
  const indicator = byId('distill-scheduler-indicator');
  if (indicator) indicator.className = `distill-dot ${dot}`;
  setText('distill-scheduler-text', text);
  fillConfig(stats.config);
  return true;
}

function detailRow(label, value) {
  const row = element('div', 'distill-card-detail-row');
  row.append(textElement('span', 'distill-card-detail-label', label), textElement('span', 'distill-card-detail-value', value));
  return row;
}

function cardElement(card) {
  const node = element('div', 'distill-card', { 'data-card-id': String(card.id ?? '') });
  const head = element('div', 'distill-card-head');
  head.append(textElement('span', `distill-layer-badge ${String(card.layer ?? '').toLowerCase()}`, card.layer ?? ''));
  head.append(textElement('span', 'distill-card-summary', card.summary ?? ''));
  const remove = textElement('button', 'distill-card-delete', '🗑');
  remove.type = 'button';
  remove.title = t('common.delete');
  head.append(remove);
  const meta = element('div', 'distill-card-meta');
  meta.append(textElement('span', 'distill-card-topic', card.topicTitle || t('memory.uncategorized')));
  const scored = card.qualityScore !== undefined && card.qualityScore !== null;
  if (scored) {
    const bar = element('span', 'distill-quality');
    const fill = element('span', 'distill-quality-fill');
    const look = qualityBar(card.qualityScore);
    fill.style.width = look.width;
    fill.style.background = look.color;
    bar.append(fill);
    meta.append(bar, textElement('span', 'distill-quality-score', String(card.qualityScore)));
  }
  meta.append(textElement('span', 'distill-card-time', shortTime(card.createdAt)));
  const detail = element('div', 'distill-card-detail hidden');
  detail.append(detailRow('ID', String(card.id ?? '')));
  detail.append(detailRow(t('memory.topic_label'), card.topicTitle ? `${card.topicTitle} (${card.topicId ?? '-'})` : '-'));
  if (scored) detail.append(detailRow(t('memory.quality_label'), String(card.qualityScore)));
  const tags = Array.isArray(card.tags) ? card.tags : [];
  if (tags.length) detail.append(detailRow(t('memory.tags_label'), tags.map((tag) => `#${tag}`).join(' ')));
  node.addEventListener('click', (event) => {
    if (event.target.closest('.distill-card-delete')) return;
    detail.classList.toggle('hidden');
  });
  remove.addEventListener('click', () => deleteCard(card.id));
  node.append(head, meta, detail);
  return node;
}

async function loadCards(client) {
  try {
    const reply = await client.distillationCards(view.layer || undefined, CARD_LIMIT, 0);
    const cards = Array.isArray(reply?.cards) ? reply.cards : [];
    setText('distill-card-count', `${reply?.total ?? cards.length} ${t('memory.cards_unit')}`);
    byId('distill-card-list')?.replaceChildren(...cards.map(cardElement));
    byId('distill-card-empty')?.classList.toggle('hidden', cards.length > 0);
  } catch (error) {
    console.error('Load card list failed', error);
  }
}

export async function loadDistillation(client) {
  try {
    if (await loadStats(client)) await loadCards(client);
  } catch (error) {
    console.error('Load distillation data failed', error);
  }
}

async function reloadCardsAndStats(client) {
  await Promise.all([loadCards(client), loadStats(client).catch((error) => console.error('Load distillation data failed', error))]);
}

async function deleteCard(cardId) {
  const client = view.getClient();
  if (!client || !(await confirmNative('确定删除此卡片?'))) return;
  try {
    const reply = await client.distillationDeleteCard(cardId);
    if (reply?.success) await reloadCardsAndStats(client);
  } catch (error) {
    console.error('Delete card failed', error);
  }
}

function configFromFields() {
  return {
    enabled: byId('distill-enabled').checked,
    startTime: byId('distill-start-time').value,
    endTime: byId('distill-end-time').value,
    qualityThreshold: Number(byId('distill-quality-threshold').value),
    sessionDensityThreshold: Number(byId('distill-session-density').value),
    similarityThreshold: Number(byId('distill-similarity-threshold').value),
  };
}

const later = (ms, step) => setTimeout(step, ms);

async function saveConfig(button) {
  const client = view.getClient();
  if (!client || button.disabled) return;
  button.disabled = true;
  button.textContent = t('memory.distill_saving');
  let holdMs = 0;
  try {
    const reply = await client.distillationUpdateConfig(configFromFields());
    if (reply?.success) {
      button.textContent = t('memory.distill_saved');
      holdMs = SAVED_MS;
      loadStats(client).catch((error) => console.error('Load distillation data failed', error));
    } else {
      button.textContent = t('memory.distill_save_failed', reply?.message || t('misc.save_failed'));
      holdMs = FAILED_MS;
    }
  } catch {
    button.textContent = t('misc.save_failed');
    holdMs = FAILED_MS;
  }
  button.disabled = false;
  later(holdMs, () => { button.textContent = t('common.save_config'); });
}

async function manualDistill(button) {
  const client = view.getClient();
  if (!client || button.disabled || !(await confirmNative(t('memory.confirm_manual_distill')))) return;
  button.disabled = true;
  button.textContent = t('memory.distill_running');
  try {
    const reply = await client.distillationTrigger();
    if (reply?.success) {
      button.textContent = t('memory.distill_done');
      loadStats(client).catch((error) => console.error('Load distillation data failed', error));
    } else {
      button.textContent = t('memory.distill_failed', reply?.message ?? '');
    }
  } catch (error) {
    console.error('Manual distillation failed:', error);
    button.textContent = t('memory.distill_failed', error?.message ?? '');
  }
  later(FAILED_MS, () => {
    button.textContent = t('memory.manual_distill');
    button.disabled = false;
  });
}

export function wireDistillation(getClient) {
  view.getClient = getClient;
  byId('distill-save-btn')?.addEventListener('click', (event) => saveConfig(event.currentTarget));
  byId('distill-manual-btn')?.addEventListener('click', (event) => manualDistill(event.currentTarget));
  for (const tab of document.querySelectorAll('.distill-layer-tab')) {
    tab.addEventListener('click', () => {
      for (const other of document.querySelectorAll('.distill-layer-tab')) other.classList.toggle('active', other === tab);
      view.layer = tab.dataset.layer;
      const client = getClient();
      if (client) loadCards(client);
    });
  }
  byId('distill-refresh-btn')?.addEventListener('click', async (event) => {
    const button = event.currentTarget;
    const client = getClient();
    if (!client || button.classList.contains('refreshing')) return;
    button.classList.add('refreshing');
    try {
      await reloadCardsAndStats(client);
    } finally {
      button.classList.remove('refreshing');
    }
  });
}
