// The skills and evolution page: installed skills, custom tools and forged skills with their
// inline-confirmed removal; the forged-skill badge on the navigation button.

import './evolution.css';
import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { showToolConfirmation } from './tool-confirmation.js';

const byId = (id) => document.getElementById(id);
const ASK_MS = 3000;
const FAIL_RESTORE_MS = 2000;
const RELOAD_AFTER_DELETE_MS = 600;
const RELOAD_AFTER_APPROVAL_MS = 1500;
const RELOAD_AFTER_FORGE_MS = 800;
const VALIDATOR_COLOURS = { PASS: 'green', WARN: 'amber', BLOCK: 'red' };
let client = null;

const two = (value) => String(value).padStart(2, '0');

export function isoDay(time) {
  const date = new Date(time);
  if (time === undefined || time === null || Number.isNaN(date.getTime())) return '';
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

const tag = (text, colour) => textElement('span', `evo-tag ${colour}`, text);

function emptyState(list, key, hintKey) {
  const box = element('div', 'evo-empty');
  box.append(textElement('div', 'evo-empty-title', t(key)), textElement('div', 'evo-empty-hint', t(hintKey)));
  list.replaceChildren(box);
}

function itemElement({ kind, key, title, tags = [], description, dateLine, buttons }) {
  const item = element('div', 'evo-item', { 'data-kind': kind, 'data-key': String(key ?? '') });
  const main = element('div', 'evo-item-main');
  const head = element('div', 'evo-item-head');
  head.append(textElement('span', 'evo-item-title', title), ...tags);
  main.append(head);
  if (description) main.append(textElement('div', 'evo-item-desc', description));
  if (dateLine) main.append(textElement('div', 'evo-item-date', dateLine));
  const actions = element('div', 'evo-item-actions');
  actions.append(...buttons);
  item.append(main, actions);
  return item;
}

function actionButton(action, text, extra = {}) {
  const button = textElement('button', `btn evo-action evo-${action}`, text);
  button.type = 'button';
  button.dataset.action = action;
  for (const [name, value] of Object.entries(extra)) button.setAttribute(name, value);
  return button;
}

function skillItem(skill) {
  return itemElement({
    kind: 'skill', key: skill.slug, title: `📚 ${skill.slug ?? ''}`, description: skill.description,
    dateLine: isoDay(skill.installedAt), buttons: [actionButton('remove', t('evo.uninstall'))],
  });
}

function toolItem(tool) {
  const result = String(tool.validatorResult ?? '');
  return itemElement({
    kind: 'tool', key: tool.name, title: `🛠️ ${tool.name ?? ''}`,
    tags: [tag(result, VALIDATOR_COLOURS[result] ?? 'amber'),
      tool.confirmed ? tag(t('evo.tool_enabled'), 'green') : tag(t('evo.tool_pending'), 'amber')],
    description: [tool.description, tool.scriptType, isoDay(tool.createdAt)].filter(Boolean).join(' · '),
    buttons: [actionButton('remove', t('evo.delete'))],
  });
}

function forgedItem(skill) {
  const tags = [tag(String(skill.category ?? ''), 'neutral'),
    skill.enabled ? tag(t('evo.forged_enabled'), 'green') : tag(t('evo.forged_disabled'), 'grey')];
  if (Number(skill.upgradeCount) > 0) tags.push(tag(t('evo.forged_upgraded_badge', skill.upgradeCount), 'primary'));
  const dateLine = skill.updatedAt
    ? t('evo.forged_upgraded_at', isoDay(skill.updatedAt), isoDay(skill.createdAt))
    : t('evo.forged_at', isoDay(skill.createdAt));
  const toggle = actionButton('toggle', t(skill.enabled ? 'evo.toggle_on' : 'evo.toggle_off'), {
    title: t(skill.enabled ? 'evo.forged_click_disable' : 'evo.forged_click_enable'),
    'data-enabled': skill.enabled ? '1' : '0',
  });
  toggle.classList.toggle('on', Boolean(skill.enabled));
  return itemElement({
    kind: 'forged', key: skill.id, title: `✨ ${skill.title ?? ''}`, tags, description: skill.reasoning,
    dateLine, buttons: [toggle, actionButton('remove', t('evo.delete'))],
  });
}

function fillList(id, items, build, emptyKey, hintKey) {
  const list = byId(id);
  if (!list) return;
  if (!items.length) emptyState(list, emptyKey, hintKey);
  else list.replaceChildren(...items.map(build));
}

const listOf = (value) => (Array.isArray(value) ? value : []);

export async function loadEvolutionPage(gateway = client) {
  if (!gateway) return;
  const hint = byId('evo-refresh-hint');
  if (hint) hint.textContent = t('common.loading');
  try {
    const [stats, skills, tools, forged] = await Promise.all([
      gateway.getEvolutionStats(), gateway.getInstalledSkills(), gateway.getCustomTools(), gateway.getForgedSkills(),
    ]);
    byId('evo-stat-skills').textContent = String(stats?.stats?.installedSkills ?? 0);
    byId('evo-stat-tools').textContent = String(stats?.stats?.customTools ?? 0);
    const forgedSkills = listOf(forged?.skills);
    byId('evo-stat-forged').textContent = String(forgedSkills.length);
    fillList('evo-skills-list', listOf(skills?.skills), skillItem, 'evo.no_skills', 'evo.no_skills_hint');
    fillList('evo-tools-list', listOf(tools?.tools), toolItem, 'evo.no_tools', 'evo.no_tools_hint');
    fillList('evo-forged-list', forgedSkills, forgedItem, 'evo.no_forged', 'evo.no_forged_hint');
    if (hint) hint.textContent = '';
  } catch (error) {
    console.error('[EvolutionUI] Load failed:', error);
    if (hint) hint.textContent = t('evo.load_failed');
  }
}

function removeRequest(item) {
  const key = item.dataset.key;
  if (item.dataset.kind === 'skill') return client.uninstallSkill(key);
  if (item.dataset.kind === 'tool') return client.deleteCustomTool(key);
  return client.deleteForgedSkill(key);
}

async function toggleForged(button, item) {
  button.disabled = true;
  try {
    await client.toggleForgedSkill(item.dataset.key, button.dataset.enabled !== '1');
    await loadEvolutionPage();
  } catch (error) {
    console.error('[EvolutionUI] Toggle forged skill failed:', error);
    button.disabled = false;
  }
}

function askInline(button, item) {
  const actions = button.parentElement;
  const confirm = textElement('button', 'btn btn-danger evo-confirm', `${t('evo.confirm_prefix')}${button.textContent}`);
  const cancel = textElement('button', 'btn evo-cancel', t('evo.cancel_btn'));
  confirm.type = 'button';
  cancel.type = 'button';
  button.classList.add('hidden');
  button.dataset.asking = '1';
  actions.append(confirm, cancel);
  const restore = () => {
    clearTimeout(timer);
    confirm.remove();
    cancel.remove();
    button.classList.remove('hidden');
    delete button.dataset.asking;
  };
  const timer = setTimeout(restore, ASK_MS);
  cancel.addEventListener('click', restore);
  confirm.addEventListener('click', async () => {
    clearTimeout(timer);
    cancel.remove();
    confirm.disabled = true;
    confirm.textContent = t('evo.processing');
    try {
      await removeRequest(item);
      item.style.transition = 'opacity 0.3s';
      item.style.opacity = '0.5';
      confirm.textContent = t('evo.deleted');
      setTimeout(() => loadEvolutionPage(), RELOAD_AFTER_DELETE_MS);
    } catch (error) {
      confirm.textContent = `${t('common.failed')}: ${error?.message || t('common.unknown_error')}`;
      confirm.classList.add('evo-error');
      setTimeout(restore, FAIL_RESTORE_MS);
    }
  });
}

function onPageClick(event) {
  const button = event.target.closest('.evo-action');
  const item = button?.closest('.evo-item');
  if (!button || !item || !client || button.dataset.asking || button.disabled) return;
  if (button.dataset.action === 'toggle') toggleForged(button, item);
  else askInline(button, item);
}

function navigationButtons() {
  return [...document.querySelectorAll('.settings-tab[data-tab="evolution"]')];
}

function addForgeBadges() {
  for (const button of navigationButtons()) {
    if (button.querySelector('.evo-forge-badge')) continue;
    const dot = element('span', 'evo-forge-badge');
    dot.title = t('evo.forge_badge_hint');
    button.append(dot);
  }
}

export function initEvolutionUi(gateway) {
  client = gateway ?? null;
  if (!client) return;
  client.onEvolutionConfirm((request) => showToolConfirmation(request, (approved) => {
    client.respondEvolutionConfirm(request.requestId, approved);
    if (approved) setTimeout(() => loadEvolutionPage(), RELOAD_AFTER_APPROVAL_MS);
  }));
  client.onForgeSaved(() => {
    addForgeBadges();
    setTimeout(() => loadEvolutionPage(), RELOAD_AFTER_FORGE_MS);
  });
  client.onSkillsUpdated(() => loadEvolutionPage());
  document.addEventListener('click', (event) => {
    if (event.target.closest('#evo-refresh-btn')) loadEvolutionPage();
    const nav = event.target.closest('.settings-tab[data-tab="evolution"]');
    if (nav) {
      for (const dot of document.querySelectorAll('.evo-forge-badge')) dot.remove();
      loadEvolutionPage();
    }
  });
  byId('settings-tab-evolution')?.addEventListener('click', onPageClick);
  document.addEventListener('locale-changed', () => {
    if (byId('evo-skills-list')?.childElementCount) loadEvolutionPage();
  });
  console.log('[EvolutionUI] Initialized');
}
