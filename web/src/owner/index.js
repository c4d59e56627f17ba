// The owner control of the open conversation in the composer and the "New Chat" button,
// bound to one ConversationOwnerController.

import { getLocale, t } from '../i18n/index.js';
import { renderAgentIcon } from '../icons/index.js';
import { safeColor } from '../sidebar/color.js';
import { isProject } from '../sidebar/order.js';
import { ConversationOwnerController } from './controller.js';
import { folderIcon } from './icons.js';
import { fillOwnerSelect } from './owners.js';
import { createOwnerPicker } from './picker.js';

export { ConversationOwnerController } from './controller.js';
export { fillOwnerSelect, findDefaultAssistant, listOwnerOptions, resolveOwner } from './owners.js';
export { createOwnerPicker } from './picker.js';

const RENDER_INTERVAL_MS = 500;

const byId = (id) => document.getElementById(id);

function renderSignature(state) {
  const entities = state.entities.map((entity) => `${entity.id}:${entity.name}:${entity.kind ?? 'agent'}:${entity.icon ?? ''}`);
  return [getLocale(), state.selectedAgentId ?? '', ...entities].join('|');
}

// deps: client, state, sidebar (Sidebar), runtime (busy state, optional), isExternal(id).
export function mountOwnerControl({ client, state, sidebar, runtime }) {
  const parts = {
    root: byId('session-owner-control'), trigger: byId('project-context-chip'), label: byId('session-owner-label'),
    select: byId('session-owner-select'), menu: byId('session-owner-menu'), search: byId('session-owner-search'),
    options: byId('session-owner-options'), empty: byId('session-owner-empty'),
    createButton: byId('session-owner-create'), defaultButton: byId('session-owner-default'),
  };
  const controller = new ConversationOwnerController({
    gateway: client,
    getEntities: async () => {
      if (state.entities.length) return state.entities;
      if (!client) throw new Error(t('app.gateway_not_connected'));
      return client.getAgents();
    },
    getApprovalMode: () => runtime?.approvalModeOf?.(state.currentSession),
    activate: async (session, owner) => {
      moveOwner(session.id, owner.id);
      if (sidebar.collapsed.has(owner.id)) sidebar.setAgentCollapsed(owner.id, false);
      await sidebar.switchToAgent(owner.id, session.id);
      await sidebar.loadAgents({ autoSelect: false });
    },
    reconcile: async (session, owner) => {
      moveOwner(session.id, owner.id);
      await sidebar.loadAgents({ autoSelect: false });
    },
    reportError: (error) => {
      console.error('[Owner] Conversation owner change failed:', error);
      window.alert(t('session.owner_failed', error?.message ?? String(error)));
    },
  });

  function moveOwner(sessionId, ownerId) {
    runtime?.trackSessions?.([{ id: sessionId }]);
    const previous = state.sessionOwners.get(sessionId);
    if (previous && previous !== ownerId && sidebar.lastSessionByAgent.get(previous) === sessionId) sidebar.lastSessionByAgent.delete(previous);
    state.sessionOwners.set(sessionId, ownerId);
    sidebar.lastSessionByAgent.set(ownerId, sessionId);
  }

  const selectedEntity = () => state.entities.find((entity) => entity.id === state.selectedAgentId);

  function ownerShown() {
    const session = state.currentSession;
    return Boolean(session) && state.emptySessions.has(session) && !String(session).startsWith('external:')
      && !(runtime?.isSessionBusy?.(session)) && !state.activeCloudChatroom && !state.routerActive && Boolean(selectedEntity());
  }

  const picker = parts.root ? createOwnerPicker(parts, () => byId('new-session-btn')?.click()) : null;
  // Without the entity editor's button the create action has nothing to open.
  if (parts.createButton && !byId('new-session-btn')) parts.createButton.hidden = true;

  function showChip(entity) {
    const icon = byId('project-context-icon');
    if (icon) {
      icon.innerHTML = isProject(entity) ? folderIcon(14) : renderAgentIcon(entity.icon, 14);
      icon.style.color = safeColor(entity.color) ?? '';
    }
    const signature = renderSignature(state);
    if (parts.select.dataset.renderSignature !== signature) {
      fillOwnerSelect(parts.select, state.entities, entity.id, (name) => t('session.owner_project', name), (name) => t('session.owner_agent', name));
      parts.select.dataset.renderSignature = signature;
    }
    parts.trigger.title = t('session.owner_title', entity.name || entity.id);
    parts.root.classList.remove('hidden');
    parts.trigger.classList.remove('hidden');
    picker.sync();
  }

  function hideChip() {
    picker.close();
    parts.root.classList.add('hidden');
    parts.trigger.classList.add('hidden');
    parts.select.replaceChildren();
    delete parts.select.dataset.committedValue;
    delete parts.select.dataset.renderSignature;
    parts.trigger.title = '';
  }

  function renderSessionTitle() {
    const title = byId('chat-session-title');
    if (!title) return;
    const text = sidebar.list.querySelector('.session-item.active .session-title')?.textContent.trim() ?? '';
    if (title.textContent !== text) title.textContent = text;
    title.classList.toggle('hidden', !text);
  }

  function renderSessionOwner() {
    if (parts.root) {
      try {
        if (ownerShown()) showChip(selectedEntity());
        else hideChip();
      } catch (error) {
        console.warn('[Owner] The owner control could not be drawn:', error);
        hideChip();
      }
    }
    renderSessionTitle();
  }

  const newChat = byId('new-chat-btn');
  if (newChat) controller.bindNewConversationButton(newChat);
  if (parts.select) {
    controller.bindOwnerSelect(parts.select, () => (ownerShown() ? state.currentSession : null), () => state.selectionGeneration);
  }
  setInterval(renderSessionOwner, RENDER_INTERVAL_MS);
  return { controller, renderSessionOwner };
}
