// Agent and project editing, archiving and routing assignments, bound to the sidebar.

import './agents.css';
import { open as openDialog } from '../host/dialog.js';
import { closeSettings } from '../settings/view.js';
import { setActiveNav } from '../sidebar/highlight.js';
import { archiveEntity } from './archive.js';
import { Assignments } from './assignments.js';
import { EntityEditor } from './editor.js';

export { sameFolder, folderKey, addFolder } from './folders.js';
export { entityRequest } from './payload.js';

const byId = (id) => document.getElementById(id);

function showChat(state, shown) {
  byId('messages-shell')?.classList.toggle('hidden', !shown);
  byId('input-area')?.classList.toggle('hidden', !shown || state.routerActive);
}

// deps: client, state, sidebar() (the Sidebar, once made).
export function mountEntityEditing({ client, state, sidebar }) {
  const view = byId('agent-edit-view');
  const editor = view ? new EntityEditor({
    client,
    state,
    view,
    pickFolders: (options) => openDialog(options),
    alert: (text) => window.alert(text),
    onOpen: (creating) => {
      document.dispatchEvent(new CustomEvent('kestrine:close-middle-views', { detail: { except: 'editor', restoreChat: false } }));
      closeSettings();
      byId('plugins-view')?.classList.add('hidden');
      showChat(state, false);
      setActiveNav(creating ? 'new-agent' : null);
    },
    onClose: () => {
      showChat(state, true);
      setActiveNav(null);
    },
    afterSave: async (createdId) => {
      if (createdId) await sidebar().switchToAgent(createdId);
      await sidebar().loadAgents();
    },
  }) : null;
  document.addEventListener('kestrine:close-middle-views', (event) => {
    if (event.detail?.except !== 'editor') editor?.close();
  });
  byId('new-session-btn')?.addEventListener('click', () => editor?.open(null));
  const assignments = new Assignments({
    client,
    state,
    get sidebar() { return sidebar(); },
    markExternal: (sessionId) => state.externalSessions.add(sessionId),
    closeEditor: () => editor?.close(),
    showLocalList: () => byId('mode-chat-btn')?.click(),
  });
  client?.onRouterAssignmentsChanged?.(() => assignments.refreshAssignments());
  return {
    editor,
    assignments,
    editEntity: (entityId) => editor?.open(entityId),
    archiveEntity: (entityId) => archiveEntity({ client, state, sidebar: sidebar() }, entityId),
  };
}
