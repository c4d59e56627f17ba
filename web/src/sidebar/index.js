// The main window's sidebar: the local list with its loaders and pushes, the owner control,
// the width handle and the entity shortcut.

import './sidebar.css';
import { isMac } from '../shell/titlebar.js';
import { mountOwnerControl } from '../owner/index.js';
import { mountEntityEditing } from '../agents/index.js';
import { coalesce } from './coalesce.js';
import { wireSidebarWidth } from './layout.js';
import { Sidebar } from './sidebar.js';

export { Sidebar, isListedSession } from './sidebar.js';

// "session.updated" pushes reload the list at most once per this interval.
export const LIST_RELOAD_INTERVAL_MS = 5000;

// deps: client, state, conversation (the mounted chat view), mainArea, runtime (run-state
// display, optional), makeSessionReferenceDraggable (optional), onTitleChanged(sessionId,
// title) (optional: a pushed title reached the list), groups (optional: onSessionsLoaded,
// appendGroups, beforeSelect).
export function mountSidebar({ client, state, conversation, mainArea, runtime, makeSessionReferenceDraggable, onTitleChanged, groups = {} }) {
  const list = document.getElementById('session-list');
  let owner = null;
  let sidebar = null;
  const editing = mountEntityEditing({ client, state, sidebar: () => sidebar, mainArea });
  sidebar = new Sidebar({
    client,
    state,
    list,
    selectSession: async (sessionId, options) => {
      groups.beforeSelect?.();
      mainArea.showChat();
      if (sessionId) return conversation.selectSession(sessionId, options);
      state.currentSession = null;
      conversation.messageList.showWelcome();
      return undefined;
    },
    trackSessions: (sessions) => runtime?.trackSessions?.(sessions),
    getApprovalMode: () => runtime?.approvalModeOf?.(state.currentSession),
    beforeRender: () => owner?.renderSessionOwner(),
    afterRender: () => {
      editing.assignments.render(list);
      runtime?.renderRuntimeBadges?.();
      owner?.renderSessionOwner();
    },
    makeSessionReferenceDraggable,
    onTitleChanged,
    forgetSession: (sessionId) => runtime?.forgetSession?.(sessionId),
    focusComposer: () => document.getElementById('message-input')?.focus(),
    onEntitiesLoaded: () => state.onEntitiesLoaded?.(),
    onSessionsLoaded: (sessions) => groups.onSessionsLoaded?.(sessions),
    appendGroups: (fragment) => groups.appendGroups?.(fragment),
    loadAssignments: () => editing.assignments.load(),
    editEntity: editing.editEntity,
    archiveEntity: editing.archiveEntity,
  });
  owner = mountOwnerControl({ client, state, sidebar, runtime });
  const reload = coalesce(() => sidebar.loadAgents({ autoSelect: false }), LIST_RELOAD_INTERVAL_MS);
  const releases = [
    client.onSessionUpdated(() => reload()),
    client.onSessionTitleUpdated((sessionId, title) => sidebar.applySessionTitle(sessionId, title)),
  ];
  wireSidebarWidth(document.getElementById('sidebar'), document.getElementById('sidebar-resize-handle'));
  const onKey = (event) => sidebar.handleShortcut(event, isMac());
  document.addEventListener('keydown', onKey);
  document.addEventListener('locale-changed', () => sidebar.render());
  releases.push(() => document.removeEventListener('keydown', onKey));
  return { sidebar, owner, editing, reload, dispose: () => releases.forEach((release) => release?.()) };
}
