// DOM of the local list: section dividers with their sort menus, entity cards and their
// conversation rows. Every name, title and description enters the page as text.

import { getLocale, t } from '../i18n/index.js';
import { renderAgentIcon } from '../icons/index.js';
import { element, textElement } from '../util/dom.js';
import { folderIcon } from '../owner/icons.js';
import { DEFAULT_TINT, safeColor, tintBackground } from './color.js';
import { isProject } from './order.js';

const SECTION_LABELS = { pinned: 'sidebar.section_pinned', projects: 'sidebar.section_projects', agents: 'sidebar.section_agents' };

// Icons of the list's buttons are drawn by the style sheet, so a row costs no markup parsing.
function iconButton(className, title) {
  return element('button', `${className} sidebar-icon-btn`, { type: 'button', title, 'aria-label': title });
}

export const sectionLabel = (section) => t(SECTION_LABELS[section]);

export function sectionDivider(section, mode) {
  const label = sectionLabel(section);
  const divider = element('div', 'sidebar-entity-divider', { 'data-sidebar-section': section, role: 'separator', 'aria-label': label });
  divider.append(textElement('span', 'sidebar-entity-divider-label', label));
  const control = element('div', 'sidebar-section-sort');
  const title = t('sidebar.sort_menu', label);
  const trigger = iconButton('sidebar-section-sort-trigger icon-dots', title);
  trigger.setAttribute('aria-haspopup', 'menu');
  trigger.setAttribute('aria-expanded', 'false');
  const menu = element('div', 'sidebar-section-sort-menu hidden', { role: 'menu' });
  for (const [value, key] of [['newest', 'sidebar.sort_newest'], ['manual', 'sidebar.sort_manual']]) {
    const active = value === mode;
    const item = element('button', 'sidebar-section-sort-item', {
      type: 'button', role: 'menuitemradio', 'data-sort-mode': value, 'aria-checked': String(active),
    });
    item.append(textElement('span', 'sidebar-sort-check', active ? '✓' : ''), textElement('span', '', t(key)));
    menu.append(item);
  }
  control.append(trigger, menu);
  divider.append(control);
  return divider;
}

function isDesigner(entity) {
  return entity.id === 'designer' && (entity.locked === true || entity.presetId === 'id:designer');
}

// Parts that repeat on every card and row are built once per language and cloned.
let prototypes = null;

function cardPrototype() {
  const card = element('div', 'local-agent-card');
  const body = element('div', 'agent-card-body');
  const head = element('div', 'agent-card-head');
  head.append(element('span', 'agent-card-name'), element('span', 'agent-session-count'));
  body.append(head);
  const actions = element('div', 'agent-card-actions');
  actions.append(iconButton('agent-card-new-session icon-plus', t('app.new_session')), iconButton('agent-card-more icon-dots', t('app.more_actions')));
  card.append(body, element('span', 'agent-card-chevron icon-chevron'), actions);
  return card;
}

function prototypesFor(locale) {
  if (prototypes?.locale === locale) return prototypes;
  const row = element('div', 'session-item agent-session-item');
  const actions = element('span', 'session-item-actions');
  actions.append(iconButton('session-rename-btn icon-pencil', t('session.rename')), iconButton('session-archive-btn icon-archive', t('misc.delete_session')));
  row.append(element('span', 'session-title'), actions);
  prototypes = { locale, row, card: cardPrototype(), icons: new Map() };
  return prototypes;
}

function iconMarkup(markup) {
  const { icons } = prototypesFor(getLocale());
  if (!icons.has(markup)) {
    const holder = document.createElement('template');
    holder.innerHTML = markup;
    icons.set(markup, holder.content);
  }
  return icons.get(markup).cloneNode(true);
}

function iconBox(entity) {
  const project = isProject(entity);
  const box = element('div', `agent-card-icon${project ? ' project-card-icon' : ''}`);
  box.append(iconMarkup(project ? folderIcon(20) : renderAgentIcon(entity.icon, 22)));
  const tint = safeColor(entity.color) ?? (project ? null : DEFAULT_TINT);
  if (tint) {
    box.style.color = tint;
    box.style.background = tintBackground(tint);
  }
  return box;
}

function descriptionOf(entity) {
  if (isDesigner(entity)) return t('agent.builtin_designer_desc');
  const description = typeof entity.description === 'string' ? entity.description.trim() : '';
  if (description || !isProject(entity)) return description;
  const workspace = typeof entity.workspace === 'string' ? entity.workspace : '';
  const extra = Array.isArray(entity.extraWorkspaces) ? entity.extraWorkspaces.length : 0;
  return extra > 0 && workspace ? `${workspace} ${t('project.workspace_more', extra)}` : workspace;
}

function countTitle(sessions) {
  const codex = sessions.filter((session) => String(session.id).startsWith('codex:')).length;
  const claude = sessions.filter((session) => String(session.id).startsWith('claude:')).length;
  if (codex || claude) return t('sidebar.sessions_source_breakdown', sessions.length, codex, claude, sessions.length - codex - claude);
  return t('sidebar.sessions_total', sessions.length);
}

export function canArchiveEntity(entity) {
  return !(entity.locked === true || entity.default === true || entity.id === 'main');
}

// view: {collapsed, pinned, section, sessions}
export function entityCard(entity, view) {
  const card = prototypesFor(getLocale()).card.cloneNode(true);
  if (view.collapsed) card.classList.add('sessions-collapsed');
  card.dataset.agentId = entity.id;
  card.dataset.pinned = String(view.pinned);
  card.dataset.sidebarSection = view.section;
  card.setAttribute('aria-expanded', String(!view.collapsed));
  const body = card.firstChild;
  const head = body.firstChild;
  const [name, count] = head.children;
  name.textContent = isDesigner(entity) ? t('agent.builtin_designer_name') : (entity.name || entity.id);
  count.textContent = String(view.sessions.length);
  const title = countTitle(view.sessions);
  count.title = title;
  count.setAttribute('aria-label', title);
  if (entity.default === true) head.append(textElement('span', 'agent-default-badge', '默认'));
  if (isProject(entity)) head.append(textElement('span', 'agent-project-badge', t('agent.type_project')));
  const description = descriptionOf(entity);
  if (description) body.append(textElement('div', 'agent-card-desc', description));
  card.prepend(iconBox(entity));
  return card;
}

// The card's menu, made when it is first opened; `editable` and `archivable` say whether the
// page has the entity editor and the entity archive to offer.
export function entityMenu(entity, pinned, { editable, archivable }) {
  const menu = element('div', 'agent-menu-dropdown hidden', { role: 'menu' });
  const items = [];
  if (editable) items.push(['edit', 'agent.menu_edit']);
  items.push(['pin', pinned ? 'agent.unpin' : 'agent.pin']);
  if (archivable && canArchiveEntity(entity)) items.push(['archive', 'agent.menu_delete']);
  for (const [action, key] of items) {
    const item = textElement('button', `agent-menu-item${action === 'archive' ? ' agent-menu-danger' : ''}`, t(key));
    item.type = 'button';
    item.dataset.action = action;
    menu.append(item);
  }
  return menu;
}

// view: {collapsed, rows, unread, pager}
export function sessionList(entity, view) {
  const list = element('div', `agent-session-list${view.collapsed ? ' is-collapsed' : ''}`, { 'data-agent-id': entity.id });
  if (view.collapsed) list.setAttribute('aria-hidden', 'true');
  const prototype = prototypesFor(getLocale()).row;
  const untitled = t('app.new_session');
  for (const session of view.rows) {
    const row = prototype.cloneNode(true);
    row.dataset.sessionId = session.id;
    const title = session.title || untitled;
    const titleNode = row.firstChild;
    titleNode.textContent = title;
    titleNode.title = title;
    if (view.unread.has(session.id)) titleNode.after(element('span', 'unread-badge'));
    list.append(row);
  }
  if (view.pager.action) {
    const pager = element('div', 'agent-session-pagination');
    pager.append(textElement('button', 'agent-session-pagination-more', t('sidebar.sessions_expand', view.pager.hiddenCount, view.pager.totalCount)));
    list.append(pager);
  }
  return list;
}
