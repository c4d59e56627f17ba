// The sidebar's local list: loading the entities and their conversations, rendering them in
// sections, and opening, creating, renaming and archiving conversations.

import { t } from '../i18n/index.js';
import { showConfirm } from '../shell/confirm.js';
import { textElement } from '../util/dom.js';
import { entityCard, entityMenu, sectionDivider, sessionList } from './cards.js';
import { CodingAgentGroup } from './coding-agents.js';
import { applyHighlight } from './highlight.js';
import { groupSidebarSections, sortEntities, sortSessions, togglePin } from './order.js';
import { SessionListPager } from './pager.js';
import * as prefs from './prefs.js';
import { startInlineRename } from './rename.js';
import { bindCardReorder } from './reorder.js';

// A local conversation of the user's: not a cloud chat, not an internal agent session, and
// not the router's own conversation unless a coding tool made it.
export function isLocalConversation(session) {
  const id = String(session.id);
  if (session.cloudChatroomId || id.startsWith('agent:')) return false;
  return !(session.title === 'Router Messages' && !id.startsWith('codex:') && !id.startsWith('claude:'));
}

// A session listed under its owner: a local conversation that no scheduled run ("cron:") made.
export function isListedSession(session) {
  return isLocalConversation(session) && !String(session.id).startsWith('cron:');
}

const listOf = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : []);

// deps: client, state, list (the `session-list` element), selectSession(id), and the
// neighbours' optional hooks trackSessions, beforeRender, afterRender,
// makeSessionReferenceDraggable, forgetSession(id), getApprovalMode(), focusComposer(),
// onEntitiesLoaded(), editEntity(id), archiveEntity(id), loadAssignments(),
// onSessionsLoaded(sessions), appendGroups(fragment) (the cloud and router groups after the
// entity sections).
const LIST_DRAWN_MARK = 'kestrine:conversation-list-drawn';

// A user-timing mark once the first full list has been drawn (the frame after it rendered),
// for the start-up bench to read.
function markFirstListDrawn() {
  requestAnimationFrame(() => setTimeout(() => performance.mark(LIST_DRAWN_MARK), 0));
}

export class Sidebar {
  constructor(deps) {
    this.deps = deps;
    this.client = deps.client;
    this.state = deps.state;
    this.list = deps.list;
    this.sessionsByAgent = new Map();
    this.selectedAgentSessions = [];
    this.lastSessionByAgent = new Map();
    this.unreadSessions = deps.state.unreadSessions ?? new Set();
    this.pager = new SessionListPager();
    this.codingAgents = new CodingAgentGroup();
    this.collapsed = prefs.readCollapsed();
    this.sortModes = prefs.readSortModes();
    this.hasLoaded = false;
    this.reorder = bindCardReorder(this.list, {
      orderedIds: () => this.orderedEntities().map((entity) => entity.id),
      onDrop: (order, section) => {
        prefs.writeOrder(order);
        this.setSortMode(section, 'manual');
      },
    });
    this.list.addEventListener('click', (event) => this.handleClick(event));
    this.list.addEventListener('keydown', (event) => this.handleKey(event));
    document.addEventListener('click', (event) => {
      if (!this.list.contains(event.target)) this.closeMenus();
    });
  }

  hook(name, ...args) {
    return this.deps[name]?.(...args);
  }

  sessionsOf(entityId) {
    return this.sessionsByAgent.get(entityId) ?? [];
  }

  orderedEntities() {
    return sortEntities(this.state.entities, prefs.readOrder(), prefs.readPinned());
  }

  // ---- loading

  async loadAgents({ autoSelect = true } = {}) {
    if (!this.client) return;
    const revision = this.state.entityRevision;
    if (!this.hasLoaded) this.list.replaceChildren(textElement('div', 'sidebar-note', t('common.loading')));
    try {
      const [agents, sessions] = await Promise.all([
        this.client.getAgents().then(listOf, (error) => this.loadFailure('agents', error)),
        this.client.getSessions().then(listOf, (error) => this.loadFailure('sessions', error)),
        this.hook('loadAssignments'),
      ]);
      const complete = agents !== null && sessions !== null;
      if (!complete && this.hasLoaded) {
        this.render();
        return;
      }
      this.applyLoaded(agents ?? [], sessions ?? [], revision);
      this.render();
      if (complete) {
        if (!this.hasLoaded) markFirstListDrawn();
        this.hasLoaded = true;
        this.hook('onEntitiesLoaded');
      } else {
        this.list.append(textElement('div', 'sidebar-note sidebar-load-failed', t('common.load_failed', '')));
      }
      if (autoSelect) await this.selectDefault();
    } catch (error) {
      console.error('[Sidebar] Loading the list failed:', error);
      this.list.replaceChildren(textElement('div', 'sidebar-note sidebar-load-failed', t('common.load_failed', error?.message ?? '')));
    }
  }

  loadFailure(what, error) {
    console.error(`[Sidebar] Loading the ${what} failed:`, error);
    return null;
  }

  applyLoaded(agents, sessions, revision) {
    this.hook('trackSessions', sessions);
    this.state.entities = agents.map((entity) => {
      const override = this.state.entityOverrides.get(entity.id);
      return override && override.revision > revision ? override.entity : entity;
    });
    const known = new Set(this.state.entities.map((entity) => entity.id));
    this.sessionsByAgent.clear();
    for (const session of sessions) {
      if (!known.has(session.agentId)) continue;
      this.state.sessionOwners.set(session.id, session.agentId);
      if (!isListedSession(session)) continue;
      if (!this.sessionsByAgent.has(session.agentId)) this.sessionsByAgent.set(session.agentId, []);
      this.sessionsByAgent.get(session.agentId).push(session);
    }
    if (this.state.selectedAgentId) this.selectedAgentSessions = this.sessionsOf(this.state.selectedAgentId);
    this.hook('onSessionsLoaded', sessions);
  }

  async selectDefault() {
    const { entities } = this.state;
    // A conversation opened while the first list was loading stays open.
    if (this.state.selectedAgentId !== null || this.state.currentSession || this.state.activeCloudChatroom || !entities.length) return;
    const entity = entities.find((item) => item.default === true) ?? entities[0];
    try {
      await this.switchToAgent(entity.id);
    } catch (error) {
      console.error('[Sidebar] Opening the default agent failed:', error);
    }
  }

  async refreshAgentSessions(entityId, render = true) {
    if (!this.client) return;
    try {
      const sessions = listOf(await this.client.getSessions(entityId)).filter(isListedSession);
      this.sessionsByAgent.set(entityId, sessions);
      if (entityId === this.state.selectedAgentId) this.selectedAgentSessions = sessions;
      this.hook('trackSessions', sessions);
      for (const session of sessions) this.state.sessionOwners.set(session.id, entityId);
      if (render) this.render();
    } catch (error) {
      console.error('[Sidebar] Loading the conversations failed:', error);
    }
  }

  // ---- rendering

  render() {
    this.hook('beforeRender');
    const scroll = this.list.scrollTop;
    this.list.replaceChildren();
    if (!this.state.entities.length) {
      this.list.append(textElement('div', 'sidebar-note', t('agent.no_agents')));
      this.hook('afterRender');
      return;
    }
    const pinned = prefs.readPinned();
    const ordered = this.orderedEntities();
    this.pager.prune(ordered.map((entity) => entity.id));
    const fragment = document.createDocumentFragment();
    for (const section of groupSidebarSections(ordered, pinned, this.sortModes, (id) => this.sessionsOf(id))) {
      fragment.append(sectionDivider(section.id, section.mode));
      for (const entity of section.entities) this.appendEntity(fragment, entity, section.id, pinned);
    }
    this.hook('appendGroups', fragment);
    this.list.append(fragment);
    // Setting it forces a layout before the later hooks change the rows again; at the top
    // there is nothing to restore.
    if (scroll) this.list.scrollTop = scroll;
    this.codingAgents.render(this.list, this.client);
    applyHighlight(this.list, this.state);
    this.hook('afterRender');
  }

  appendEntity(target, entity, section, pinned) {
    const collapsed = this.collapsed.has(entity.id);
    const selected = entity.id === this.state.selectedAgentId;
    const listed = this.sessionsByAgent.get(entity.id) ?? (selected ? this.selectedAgentSessions : []);
    const sessions = this.sortedSessions(listed);
    target.append(entityCard(entity, { collapsed, pinned: pinned.includes(entity.id), section, sessions }));
    const openIndex = sessions.findIndex((session) => session.id === this.state.currentSession);
    const pager = openIndex >= 0 ? this.pager.ensureVisible(entity.id, openIndex, sessions.length) : this.pager.get(entity.id, sessions.length);
    const rows = sessions.slice(0, pager.visibleCount);
    const node = sessionList(entity, { collapsed, rows, unread: this.unreadSessions, pager });
    // The rows lead the list in the order of `rows`; the pager row, if any, comes last.
    rows.forEach((session, index) => {
      this.hook('makeSessionReferenceDraggable', node.children[index], { sessionId: session.id, title: session.title, sourceName: entity.name || entity.id });
    });
    target.append(node);
  }

  // Lists are replaced, never changed in place, so a sorted copy can be kept per list.
  sortedSessions(list) {
    this.sortedCache ??= new WeakMap();
    if (!this.sortedCache.has(list)) this.sortedCache.set(list, sortSessions(list));
    return this.sortedCache.get(list);
  }

  closeMenus(except) {
    this.list.querySelectorAll('.sidebar-section-sort-menu:not(.hidden), .agent-menu-dropdown:not(.hidden)').forEach((menu) => {
      if (menu === except) return;
      menu.classList.add('hidden');
      menu.closest('.local-agent-card')?.classList.remove('menu-open');
      menu.previousElementSibling?.setAttribute?.('aria-expanded', 'false');
    });
  }

  openSortMenu(trigger) {
    const menu = trigger.nextElementSibling;
    const opening = menu.classList.contains('hidden');
    this.closeMenus(menu);
    menu.classList.toggle('hidden', !opening);
    trigger.setAttribute('aria-expanded', String(opening));
    if (!opening) return;
    menu.classList.remove('opens-upward');
    const listBox = this.list.getBoundingClientRect();
    const menuBox = menu.getBoundingClientRect();
    const divider = trigger.closest('.sidebar-entity-divider').getBoundingClientRect();
    if (menuBox.bottom > listBox.bottom && divider.top - menuBox.height >= listBox.top) menu.classList.add('opens-upward');
  }

  setSortMode(section, mode) {
    this.sortModes = { ...this.sortModes, [section]: mode };
    prefs.writeSortModes(this.sortModes);
    this.render();
  }

  // ---- events of the list

  handleKey(event) {
    if (event.key !== 'Escape') return;
    const menu = event.target.closest('.sidebar-section-sort-menu');
    if (!menu) return;
    menu.classList.add('hidden');
    menu.previousElementSibling.setAttribute('aria-expanded', 'false');
    menu.previousElementSibling.focus();
  }

  handleClick(event) {
    const target = event.target;
    if (!target.closest('.sidebar-section-sort, .agent-card-more, .agent-menu-dropdown')) this.closeMenus();
    const sortTrigger = target.closest('.sidebar-section-sort-trigger');
    if (sortTrigger) return this.openSortMenu(sortTrigger);
    const sortItem = target.closest('.sidebar-section-sort-item');
    if (sortItem) return this.setSortMode(sortItem.closest('.sidebar-entity-divider').dataset.sidebarSection, sortItem.dataset.sortMode);
    const row = target.closest('.agent-session-item');
    if (row) return this.handleRowClick(event, row);
    const pagerButton = target.closest('.agent-session-pagination-more');
    if (pagerButton) return this.expandSessions(pagerButton.closest('.agent-session-list').dataset.agentId);
    const card = target.closest('.local-agent-card[data-agent-id]');
    if (card && !card.classList.contains('conn-agent-card')) return this.handleCardClick(event, card);
    return undefined;
  }

  handleRowClick(event, row) {
    if (row.classList.contains('renaming')) return;
    const entityId = row.closest('.agent-session-list').dataset.agentId;
    const sessionId = row.dataset.sessionId;
    if (event.target.closest('.session-rename-btn')) {
      event.stopPropagation();
      const session = this.sessionsOf(entityId).find((item) => item.id === sessionId);
      this.renameSessionInline(row, sessionId, session?.title ?? '');
    } else if (event.target.closest('.session-archive-btn')) {
      event.stopPropagation();
      this.archiveAgentSession(entityId, sessionId);
    } else if (!event.target.closest('button')) {
      this.openAgentSession(entityId, sessionId);
    }
  }

  handleCardClick(event, card) {
    const entityId = card.dataset.agentId;
    if (event.target.closest('.agent-card-new-session')) return this.newSessionFromCard(entityId);
    if (event.target.closest('.agent-card-more')) {
      let menu = card.querySelector('.agent-menu-dropdown');
      if (!menu) {
        const entity = this.state.entities.find((item) => item.id === entityId);
        if (!entity) return undefined;
        const available = { editable: Boolean(this.deps.editEntity), archivable: Boolean(this.deps.archiveEntity) };
        menu = card.appendChild(entityMenu(entity, card.dataset.pinned === 'true', available));
      }
      const opening = menu.classList.contains('hidden');
      this.closeMenus(menu);
      menu.classList.toggle('hidden', !opening);
      card.classList.toggle('menu-open', opening);
      return undefined;
    }
    const item = event.target.closest('.agent-menu-item');
    if (item) return this.handleMenuItem(item.dataset.action, entityId);
    if (event.target.closest('.agent-menu-dropdown') || this.reorder.swallowsClick()) return undefined;
    return this.setAgentCollapsed(entityId, !this.collapsed.has(entityId));
  }

  handleMenuItem(action, entityId) {
    this.closeMenus();
    if (action === 'pin') return this.togglePinned(entityId);
    this.hook(action === 'edit' ? 'editEntity' : 'archiveEntity', entityId);
    return undefined;
  }

  expandSessions(entityId) {
    this.pager.expand(entityId, this.sessionsOf(entityId).length);
    this.render();
  }

  setAgentCollapsed(entityId, collapsed) {
    if (collapsed) this.collapsed.add(entityId);
    else this.collapsed.delete(entityId);
    prefs.writeCollapsed(this.collapsed);
    this.render();
  }

  togglePinned(entityId) {
    const { pinned, order } = togglePin(this.state.entities, prefs.readOrder(), prefs.readPinned(), entityId);
    prefs.writePinned(pinned);
    if (order) prefs.writeOrder(order);
    this.render();
  }

  // ---- opening and switching

  async newSessionFromCard(entityId) {
    if (this.collapsed.has(entityId)) this.setAgentCollapsed(entityId, false);
    if (entityId !== this.state.selectedAgentId || this.state.activeCloudChatroom) await this.switchToAgent(entityId);
    await this.createAgentSession(entityId);
  }

  async openAgentSession(entityId, sessionId) {
    if (entityId !== this.state.selectedAgentId || this.state.activeCloudChatroom) {
      await this.switchToAgent(entityId, sessionId);
      return;
    }
    this.lastSessionByAgent.set(entityId, sessionId);
    await this.openSession(sessionId);
  }

  // The chat view takes the conversation at once and loads its history after; the row is
  // marked open without waiting for that load.
  async openSession(sessionId, options) {
    this.unreadSessions.delete(sessionId);
    const loading = this.deps.selectSession(sessionId, options);
    this.render();
    await loading;
  }

  async switchToAgent(entityId, sessionKey) {
    if (!this.client) return;
    const generation = this.state.nextGeneration();
    const asked = sessionKey ?? this.lastSessionByAgent.get(entityId);
    let reply;
    try {
      reply = await this.client.switchAgent(entityId, asked);
    } catch (error) {
      console.error('[Sidebar] Switching the agent failed:', error);
      return;
    }
    if (generation !== this.state.selectionGeneration) return;
    this.state.selectedAgentId = entityId;
    this.state.activeCloudChatroom = null;
    const key = reply?.agent?.sessionKey || entityId;
    const sessions = listOf(reply?.sessions).filter(isListedSession);
    this.selectedAgentSessions = sessions;
    this.sessionsByAgent.set(entityId, sessions);
    this.hook('trackSessions', sessions);
    this.lastSessionByAgent.set(entityId, key);
    for (const session of sessions) this.state.sessionOwners.set(session.id, entityId);
    this.state.sessionOwners.set(key, entityId);
    // An empty conversation names the agent: the reply's name, else the entity's id.
    await this.openSession(key, { agentName: reply?.agent?.name || entityId });
    if (this.state.currentSession === key) this.hook('focusComposer');
  }

  // ---- creating, renaming, archiving

  async createAgentSession(entityId) {
    if (!this.client) return;
    try {
      const session = await this.client.createSession(undefined, undefined, undefined, entityId, this.hook('getApprovalMode'));
      if (!session?.id) throw new Error('The gateway returned no conversation');
      this.hook('trackSessions', [session]);
      this.lastSessionByAgent.set(entityId, session.id);
      this.state.sessionOwners.set(session.id, entityId);
      await this.refreshAgentSessions(entityId);
      await this.openSession(session.id);
    } catch (error) {
      console.error('[Sidebar] Creating the conversation failed:', error);
    }
  }

  renameSessionInline(row, sessionId, oldTitle) {
    startInlineRename(row, oldTitle, {
      onCommit: async (title) => {
        try {
          await this.client.renameSession(sessionId, title);
          this.setCachedTitle(sessionId, title);
        } catch (error) {
          console.error('[Sidebar] Renaming the conversation failed:', error);
        }
      },
      onSettled: () => this.render(),
    });
  }

  setCachedTitle(sessionId, title) {
    const lists = [...this.sessionsByAgent.values(), this.selectedAgentSessions];
    for (const list of lists) for (const session of list) if (session.id === sessionId) session.title = title;
  }

  async archiveAgentSession(entityId, sessionId) {
    if (!this.client || !(await showConfirm(t('app.confirm_delete_session')))) return;
    try {
      await this.client.archiveSession(sessionId);
      this.state.sessionOwners.delete(sessionId);
      this.unreadSessions.delete(sessionId);
      this.hook('forgetSession', sessionId);
      if (this.lastSessionByAgent.get(entityId) === sessionId) this.lastSessionByAgent.delete(entityId);
      await this.refreshAgentSessions(entityId, false);
      if (this.state.currentSession === sessionId) await this.openFirstOf(entityId);
      this.render();
    } catch (error) {
      console.error('[Sidebar] Archiving the conversation failed:', error);
    }
  }

  async openFirstOf(entityId) {
    const [first] = this.sessionsOf(entityId);
    if (first) {
      this.lastSessionByAgent.set(entityId, first.id);
      await this.deps.selectSession(first.id);
      return;
    }
    await this.deps.selectSession(null);
  }

  // ---- pushed title changes

  applySessionTitle(sessionId, title) {
    this.setCachedTitle(sessionId, title);
    for (const row of this.list.querySelectorAll('.session-item[data-session-id]')) {
      if (row.dataset.sessionId !== sessionId || row.classList.contains('renaming')) continue;
      const node = row.querySelector('.session-title');
      const badge = node.querySelector('.cloud-badge');
      node.replaceChildren(...(badge ? [badge] : []), document.createTextNode(title));
      node.title = title;
    }
    this.hook('onTitleChanged', sessionId, title);
  }

  // Control+Alt (Command+Option on macOS) with a digit opens the entity at that position.
  handleShortcut(event, mac) {
    const modifiers = mac ? event.metaKey && event.altKey : event.ctrlKey && event.altKey;
    const digit = /^Digit([1-9])$/.exec(event.code ?? '')?.[1] ?? (/^[1-9]$/.test(event.key) ? event.key : null);
    if (!modifiers || !digit) return false;
    const entity = this.state.entities[Number(digit) - 1];
    if (!entity) return false;
    event.preventDefault();
    this.switchToAgent(entity.id);
    return true;
  }
}
