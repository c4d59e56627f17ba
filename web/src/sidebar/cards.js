// DOM of the local list: section dividers with their sort menus, entity cards and their
// conversation rows. Every name, title and description enters the page as text.

import { t } from '../i18n/index.js';
import { renderAgentIcon } from '../icons/index.js';
import { element, textElement } from '../util/dom.js';
import { folderIcon } from '../owner/icons.js';
import { DEFAULT_TINT, safeColor, tintBackground } from './color.js';
import { isProject } from './order.js';

const SECTION_LABELS = { pinned: 'sidebar.section_pinned', projects: 'sidebar.section_projects', agents: 'sidebar.section_agents' };

const ICONS = {
  dots: '<svg viewBox="0 0 24 24" width="14" height="14" fill="currentColor" aria-hidden="true"><circle cx="5" cy="12" r="1.6"/><circle cx="12" cy="12" r="1.6"/><circle cx="19" cy="12" r="1.6"/></svg>',
  plus: '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M12 5v14M5 12h14"/></svg>',
  chevron: '<svg viewBox="0 0 24 24" width="12" height="12" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M6 9l6 6 6-6"/></svg>',
  pencil: '<svg viewBox="0 0 24 24" width="12" height="12" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M4 20h4L19 9l-4-4L4 16z"/></svg>',
  archive: '<svg viewBox="0 0 24 24" width="12" height="12" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><path d="M3 4h18v4H3zM5 8v12h14V8M10 12h4"/></svg>',
};

export const sectionLabel = (section) => t(SECTION_LABELS[section]);

function iconButton(className, icon, title) {
  const button = element('button', className, { type: 'button', title, 'aria-label': title });
  button.innerHTML = icon;
  return button;
}

export function sectionDivider(section, mode) {
  const label = sectionLabel(section);
  const divider = element('div', 'sidebar-entity-divider', { 'data-sidebar-section': section, role: 'separator', 'aria-label': label });
  divider.append(textElement('span', 'sidebar-entity-divider-label', label));
  const control = element('div', 'sidebar-section-sort');
  const title = t('sidebar.sort_menu', label);
  const trigger = iconButton('sidebar-section-sort-trigger', ICONS.dots, title);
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

function iconBox(entity) {
  const project = isProject(entity);
  const box = element('div', `agent-card-icon${project ? ' project-card-icon' : ''}`);
  box.innerHTML = project ? folderIcon(20) : renderAgentIcon(entity.icon, 22);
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

// view: {active, collapsed, pinned, section, sessions}
export function entityCard(entity, view) {
  const card = element('div', `local-agent-card${view.active ? ' active' : ''}${view.collapsed ? ' sessions-collapsed' : ''}`, {
    'data-agent-id': entity.id, 'data-pinned': String(view.pinned), 'data-sidebar-section': view.section,
    'aria-expanded': String(!view.collapsed),
  });
  const body = element('div', 'agent-card-body');
  const head = element('div', 'agent-card-head');
  const name = isDesigner(entity) ? t('agent.builtin_designer_name') : (entity.name || entity.id);
  head.append(textElement('span', 'agent-card-name', name));
  const count = textElement('span', 'agent-session-count', String(view.sessions.length));
  const title = countTitle(view.sessions);
  count.title = title;
  count.setAttribute('aria-label', title);
  head.append(count);
  if (entity.default === true) head.append(textElement('span', 'agent-default-badge', '默认'));
  if (isProject(entity)) head.append(textElement('span', 'agent-project-badge', t('agent.type_project')));
  body.append(head);
  const description = descriptionOf(entity);
  if (description) body.append(textElement('div', 'agent-card-desc', description));
  const actions = element('div', 'agent-card-actions');
  const chevron = element('span', 'agent-card-chevron');
  chevron.innerHTML = ICONS.chevron;
  const more = iconButton('agent-card-more', ICONS.dots, t('app.more_actions'));
  actions.append(iconButton('agent-card-new-session', ICONS.plus, t('app.new_session')), more);
  const menu = element('div', 'agent-menu-dropdown hidden', { role: 'menu' });
  menu.append(textElement('button', 'agent-menu-item', t('agent.menu_edit')));
  menu.lastChild.dataset.action = 'edit';
  menu.append(textElement('button', 'agent-menu-item', t(view.pinned ? 'agent.unpin' : 'agent.pin')));
  menu.lastChild.dataset.action = 'pin';
  if (canArchiveEntity(entity)) {
    menu.append(textElement('button', 'agent-menu-item agent-menu-danger', t('agent.menu_delete')));
    menu.lastChild.dataset.action = 'archive';
  }
  card.append(iconBox(entity), body, chevron, actions, menu);
  return card;
}

// view: {collapsed, rows, openSessionId, unread, pager}
export function sessionList(entity, view) {
  const list = element('div', `agent-session-list${view.collapsed ? ' is-collapsed' : ''}`, { 'data-agent-id': entity.id });
  if (view.collapsed) list.setAttribute('aria-hidden', 'true');
  for (const session of view.rows) {
    const active = session.id === view.openSessionId;
    const row = element('div', `session-item agent-session-item${active ? ' active' : ''}`, { 'data-session-id': session.id });
    const title = session.title || t('app.new_session');
    const titleNode = textElement('span', 'session-title', title);
    titleNode.title = title;
    row.append(titleNode);
    if (view.unread.has(session.id)) row.append(element('span', 'unread-badge'));
    const buttons = element('span', 'session-item-actions');
    buttons.append(iconButton('session-rename-btn', ICONS.pencil, t('session.rename')),
      iconButton('session-archive-btn', ICONS.archive, t('misc.delete_session')));
    row.append(buttons);
    list.append(row);
  }
  if (view.pager.action) {
    const pager = element('div', 'agent-session-pagination');
    pager.append(textElement('button', 'agent-session-pagination-more', t('sidebar.sessions_expand', view.pager.hiddenCount, view.pager.totalCount)));
    list.append(pager);
  }
  return list;
}
