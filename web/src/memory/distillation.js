// The distillation section of the memory page: figures, scheduler line, configuration,
// manual run and the card browser.

import { t } from '../i18n/index.js';
import { boundedNumber, clockTime } from '../settings/form-rules.js';
import { element, textElement } from '../util/dom.js';
import { confirmNative } from './confirm.js';
import { qualityBar, shortTime } from './paging.js';

const byId = (id) => document.getElementById(id);
const CARD_LIMIT = 200;
const SAVED_MS = 2000;
const FAILED_MS = 3000;
const DEFAULTS = { enabled: false, startTime: '02:00', endTime: '06:00', qualityThreshold: 40, sessionDensityThreshold: 5, similarityThreshold: 0.85 };
const view = { layer: '', getClient: () => null, saveLabelTimer: null };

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

// Each field with its rule: the ranges of its control, and times written HH:MM.
const CONFIG_FIELDS = [
  ['startTime', 'distill-start-time', clockTime],
  ['endTime', 'distill-end-time', clockTime],
  ['qualityThreshold', 'distill-quality-threshold', (text) => boundedNumber(text, { min: 0, max: 100 })],
  ['sessionDensityThreshold', 'distill-session-density', (text) => boundedNumber(text, { min: 1, max: 50 })],
  ['similarityThreshold', 'distill-similarity-threshold', (text) => boundedNumber(text, { min: 0, max: 1, decimals: 2 })],
];

// The configuration to send, or the first field that holds no valid value; a number outside
// its range is brought into it, and the field shows what is sent.
function configFromFields() {
  const config = { enabled: byId('distill-enabled').checked };
  for (const [key, id, rule] of CONFIG_FIELDS) {
    const read = rule(byId(id).value);
    if (read.error) return { error: read.error, field: id };
    config[key] = read.value;
  }
  for (const [key, id] of CONFIG_FIELDS) byId(id).value = String(config[key]);
  return { value: config };
}

const later = (ms, step) => setTimeout(step, ms);

// The save button shows an outcome for a while, then its own label again; a newer outcome
// replaces the older one's timer.
function holdSaveLabel(button, text, ms) {
  clearTimeout(view.saveLabelTimer);
  button.textContent = text;
  view.saveLabelTimer = later(ms, () => { button.textContent = t('common.save_config'); });
}

async function saveConfig(button) {
  const client = view.getClient();
  if (!client || button.disabled) return;
  const built = configFromFields();
  if (built.error) {
    holdSaveLabel(button, t('memory.distill_save_failed', t(built.error)), FAILED_MS);
    byId(built.field)?.focus();
    return;
  }
  clearTimeout(view.saveLabelTimer);
  button.disabled = true;
  button.textContent = t('memory.distill_saving');
  try {
    const reply = await client.distillationUpdateConfig(built.value);
    if (reply?.success) {
      holdSaveLabel(button, t('memory.distill_saved'), SAVED_MS);
      loadStats(client).catch((error) => console.error('Load distillation data failed', error));
    } else {
      holdSaveLabel(button, t('memory.distill_save_failed', reply?.message || t('misc.save_failed')), FAILED_MS);
    }
  } catch {
    holdSaveLabel(button, t('misc.save_failed'), FAILED_MS);
  }
  button.disabled = false;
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
