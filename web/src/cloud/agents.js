// Cloud agents: the sidebar's cloud list, the cloud group of the local list, opening a
// cloud conversation as a local session that carries its chat room, and archiving it.

import { t } from '../i18n/index.js';
import { escapeHtml } from '../util/format.js';
import { element, textElement } from '../util/dom.js';
import { renderAgentIcon, defaultAgentIcon } from '../icons/index.js';
import { showConfirm } from '../shell/confirm.js';
import { clearArtifacts } from '../panel/artifacts/index.js';
import { safeColour } from '../plugins/model.js';
import { leaveRouterConversation } from '../router/view-state.js';
import { cloudState, DEFAULT_CLOUD_AGENT_NAME } from './state.js';

const byId = (id) => document.getElementById(id);
const listOf = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : []);

// Rebuilds the chat room maps from a sidebar load's sessions.
export function indexCloudSessions(sessions) {
  cloudState.sessionByChatroom.clear();
  cloudState.chatroomBySession.clear();
  for (const session of listOf(sessions)) {
    const room = session.cloudChatroomId;
    if (room === null || room === undefined || room === '') continue;
    cloudState.sessionByChatroom.set(room, {
      sessionId: session.id,
      agentName: session.cloudAgentName || DEFAULT_CLOUD_AGENT_NAME,
      title: session.title || session.cloudAgentName || t('app.new_session'),
    });
    cloudState.chatroomBySession.set(session.id, room);
  }
}

// The cloud agents followed by the chat rooms no listed agent has any longer.
export function cloudListEntries(agents = cloudState.agents, sessionByChatroom = cloudState.sessionByChatroom) {
  const entries = [...agents];
  const rooms = new Set(agents.map((agent) => agent.chatroomId));
  for (const [chatroomId, known] of sessionByChatroom) {
    if (!rooms.has(chatroomId)) entries.push({ agentId: 0, appId: 0, name: known.agentName, description: '', chatroomId });
  }
  return entries;
}

function avatar(entry, size) {
  const colour = entry.color ? safeColour(entry.color, '') : '';
  const style = colour ? ` style="color:${escapeHtml(colour)}"` : '';
  return `<span class="agent-avatar"${style}>${renderAgentIcon(entry.icon || defaultAgentIcon, size)}</span>`;
}

// A conversation whose last run ended shows as idle once it is opened again.
export function settleFinishedRun(runtime, sessionId) {
  const shown = runtime?.runtimeBySession?.get(sessionId)?.state;
  if (shown === 'completed' || shown === 'stopped') runtime.setSessionRuntime(sessionId, 'idle');
  else runtime?.refreshRunUi?.();
}

// An opened cloud conversation loses its unread mark and the dots of its cloud card and row.
function clearUnread(state, sessionId, chatroomId) {
  state.unreadSessions?.delete(sessionId);
  const marked = [...document.querySelectorAll('.cloud-agent-card[data-cloud-chatroom-id], .session-item[data-session-id]')]
    .filter((node) => node.dataset.sessionId === sessionId || node.dataset.cloudChatroomId === String(chatroomId));
  for (const node of marked) node.querySelectorAll('.unread-badge').forEach((badge) => badge.remove());
}

// deps: client, state, messages (the message list), composer(), sidebar(), runtime,
// mainArea (shows the chat), account (CloudAccount), makeSessionReferenceDraggable,
// renderOwner(), hideInteractionPanels(), renderWorkMode().
export class CloudAgents {
  constructor(deps) {
    this.deps = deps;
    this.client = deps.client ?? null;
    this.list = byId('sidebar-agent-list');
  }

  mount() {
    if (!this.list) return;
    this.list.innerHTML = `<div id="agent-list-login-prompt" class="agent-list-login-prompt"><p data-i18n-html="sidebar.agent_login_text"></p><button type="button" id="agent-list-login-btn" class="btn btn-primary" data-i18n="sidebar.agent_login_btn"></button></div>`;
    this.translatePrompt();
    byId('agent-list-login-btn').addEventListener('click', () => this.showSignIn());
    this.list.addEventListener('click', (event) => {
      if (event.target.closest('.agent-login-link')) {
        event.preventDefault();
        this.showSignIn();
      }
    });
    this.list.addEventListener('dblclick', (event) => {
      const item = event.target.closest('.sidebar-agent-item');
      const entry = item && this.shownEntries?.[Number(item.dataset.index)];
      if (entry) this.startCloudChat(entry.appId, entry.name, entry.chatroomId);
    });
    document.addEventListener('locale-changed', () => this.translatePrompt());
  }

  translatePrompt() {
    const text = this.list?.querySelector('[data-i18n-html="sidebar.agent_login_text"]');
    if (text) text.innerHTML = t('sidebar.agent_login_text');
    const button = byId('agent-list-login-btn');
    if (button) button.textContent = t('sidebar.agent_login_btn');
  }

  showSignIn() {
    this.deps.account.showDialog();
    byId('kestrine-modal-username')?.focus();
  }

  clearItems() {
    this.list?.querySelectorAll('.sidebar-agent-item, .sidebar-note').forEach((node) => node.remove());
  }

  async loadCloudAgents() {
    if (!this.client || !this.list) return;
    const prompt = byId('agent-list-login-prompt');
    if (!cloudState.loggedIn) {
      prompt?.classList.remove('hidden');
      this.clearItems();
      return;
    }
    prompt?.classList.add('hidden');
    this.clearItems();
    this.list.append(textElement('div', 'sidebar-note', t('common.loading')));
    try {
      cloudState.agents = listOf(await this.client.kestrineAgents());
      this.renderCloudAgents();
    } catch (error) {
      console.warn('[Cloud] Loading the cloud agents failed:', error);
      this.clearItems();
      this.list.append(textElement('div', 'sidebar-note', t('common.load_failed')));
    }
  }

  renderCloudAgents() {
    if (!this.list) return;
    this.clearItems();
    const entries = cloudListEntries();
    this.shownEntries = entries;
    if (!entries.length) {
      this.list.append(textElement('div', 'sidebar-note', t('cloud.no_agents')));
      return;
    }
    const html = entries.map((entry, index) => `<div class="sidebar-agent-item" data-index="${index}" data-chatroom-id="${escapeHtml(entry.chatroomId ?? '')}" title="${escapeHtml(entry.description || entry.name)}">${avatar(entry, 20)}<span class="agent-name">${escapeHtml(entry.name)}</span></div>`).join('');
    this.list.insertAdjacentHTML('beforeend', html);
  }

  // The cloud group of the local list, drawn after the entity sections.
  appendCloudGroup(target) {
    if (!cloudState.sessionByChatroom.size) return;
    target.append(textElement('div', 'sidebar-group-label cloud-group-label', `☁️ ${t('cloud.agent_group')}`));
    for (const [chatroomId, known] of cloudState.sessionByChatroom) {
      const agent = cloudState.agents.find((item) => item.chatroomId === chatroomId);
      const name = agent?.name ?? known.agentName;
      const card = document.createElement('div');
      card.className = `local-agent-card cloud-agent-card${chatroomId === this.deps.state.activeCloudChatroom ? ' active' : ''}`;
      card.dataset.cloudChatroomId = String(chatroomId);
      card.dataset.sessionId = known.sessionId;
      card.innerHTML = `<span class="agent-card-icon cloud-agent-icon" style="background:rgba(115,115,115,0.12);color:#737373">${renderAgentIcon(defaultAgentIcon, 22)}</span>
        <span class="agent-card-text"><span class="agent-card-name">${escapeHtml(name)} <span class="agent-cloud-badge">☁️</span></span>${agent?.description ? `<span class="agent-card-desc">${escapeHtml(agent.description)}</span>` : ''}</span>
        <button type="button" class="cloud-archive-btn" title="${escapeHtml(t('agent.delete_btn'))}">×</button>`;
      card.addEventListener('click', (event) => {
        if (event.target.closest('.cloud-archive-btn')) {
          event.stopPropagation();
          this.archiveCloudSession(known.sessionId, name);
          return;
        }
        if (chatroomId === this.deps.state.activeCloudChatroom && !this.deps.state.routerActive) return;
        this.startCloudChat(agent?.appId ?? 0, name, chatroomId);
      });
      card.addEventListener('contextmenu', (event) => {
        event.preventDefault();
        this.archiveCloudSession(known.sessionId, name);
      });
      if (this.deps.state.unreadSessions?.has(known.sessionId)) card.append(element('span', 'unread-badge'));
      this.deps.makeSessionReferenceDraggable?.(card, { sessionId: known.sessionId, title: known.title, sourceName: name });
      target.append(card);
    }
  }

  // Leaves routing for the cloud conversation and points the page at it.
  enter(sessionId, chatroomId) {
    const { state } = this.deps;
    state.currentSession = sessionId;
    state.activeCloudChatroom = chatroomId;
    state.selectedAgentId = '';
    this.deps.renderOwner?.();
    cloudState.chatroomBySession.set(sessionId, chatroomId);
    leaveRouterConversation(state, this.deps.mainArea);
    this.deps.showLocalList?.();
    this.deps.mainArea.showChat();
    clearUnread(state, sessionId, chatroomId);
    this.deps.composer?.()?.syncSession();
    this.deps.composer?.()?.setComposerEnabled();
  }

  // Each open takes a new selection generation; an open overtaken by a later click stops
  // at its next step, so the last one clicked is what stays shown.
  async startCloudChat(appId, agentName, chatroomId) {
    if (!this.client) return;
    const { state } = this.deps;
    const generation = state.nextGeneration();
    const current = () => state.selectionGeneration === generation;
    try {
      let room = chatroomId;
      if (room === null || room === undefined || room === '') {
        room = (await this.client.kestrineAgentInfo(appId))?.chatroomId;
        if (!current()) return;
        if (room === null || room === undefined || room === '') {
          window.alert(t('cloud.agent_no_room'));
          return;
        }
      }
      const sessions = listOf(await this.client.getSessions());
      if (!current()) return;
      this.deps.runtime?.trackSessions?.(sessions);
      const found = sessions.find((session) => session.cloudChatroomId === room);
      if (state.currentSession && state.currentSession !== found?.id) this.deps.progress?.saveProgressCard(state.currentSession);
      clearArtifacts();
      this.deps.hideInteractionPanels?.();
      if (found) await this.openFound(found, room, agentName, current);
      else await this.openNew(room, agentName, current);
    } catch (error) {
      console.error('[Cloud] Opening the cloud conversation failed:', error);
      if (current()) window.alert(t('cloud.chat_failed', error?.message ?? ''));
    }
  }

  async openFound(session, room, agentName, current) {
    const { messages } = this.deps;
    this.enter(session.id, room);
    settleFinishedRun(this.deps.runtime, session.id);
    let history = listOf(await this.client.getMessages(session.id));
    if (!current()) return;
    if (!history.length) {
      try {
        const now = Date.now();
        history = listOf(await this.client.kestrineChatHistory(room)).map((message, index) => ({
          id: `cloud-${now}-${index}`, role: message.role, content: message.content, createdAt: message.createdAt ?? now,
        }));
      } catch (error) {
        console.warn('[Cloud] Loading the cloud history failed:', error);
        history = [];
      }
      if (!current()) return;
    }
    messages.showWelcome();
    for (const message of history) messages.appendMessage(message);
    messages.restoreSessionProgress?.(session.id);
    this.afterOpen();
  }

  async openNew(room, agentName, current) {
    const session = await this.client.createSession(undefined, room, agentName);
    if (!current()) return;
    if (!session?.id) throw new Error('The gateway returned no conversation');
    this.enter(session.id, room);
    this.deps.messages.showWelcome();
    this.deps.messages.appendMessage({ id: `msg-${Date.now()}`, role: 'assistant', content: `${t('cloud.connected_to_agent')} **${escapeHtml(agentName)}**`, createdAt: Date.now() });
    await this.deps.sidebar?.()?.loadAgents({ autoSelect: false });
    this.afterOpen();
  }

  afterOpen() {
    this.deps.sidebar?.()?.render();
    this.deps.runtime?.refreshRunUi?.();
    this.deps.renderWorkMode?.();
  }

  async archiveCloudSession(sessionId, name) {
    if (!this.client || !sessionId) return;
    if (!(await showConfirm(t('cloud.confirm_archive_session', name)))) return;
    const { state } = this.deps;
    try {
      await this.client.archiveSession(sessionId);
      this.deps.runtime?.forgetSession?.(sessionId);
      const room = cloudState.chatroomBySession.get(sessionId);
      cloudState.chatroomBySession.delete(sessionId);
      if (state.currentSession === sessionId || (room !== undefined && room === state.activeCloudChatroom)) {
        state.currentSession = null;
        state.activeCloudChatroom = null;
        this.deps.composer?.()?.syncSession();
        this.deps.messages.container.replaceChildren();
        clearArtifacts();
        this.deps.runtime?.refreshRunUi?.();
      }
      await this.deps.sidebar?.()?.loadAgents({ autoSelect: false });
    } catch (error) {
      console.error('[Cloud] Archiving the cloud conversation failed:', error);
      await showConfirm(t('agent.archive_failed', error?.message ?? ''));
    }
  }
}
