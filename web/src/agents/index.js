// Agent and project editing, archiving and routing assignments, bound to the sidebar.

import './agents.css';
import { open as openDialog } from '../host/dialog.js';
import { archiveEntity } from './archive.js';
import { Assignments } from './assignments.js';
import { EntityEditor } from './editor.js';

export { sameFolder, folderKey, addFolder } from './folders.js';
export { entityRequest } from './payload.js';

const byId = (id) => document.getElementById(id);

// deps: client, state, sidebar() (the Sidebar, once made), mainArea (the editor's place).
export function mountEntityEditing({ client, state, sidebar, mainArea }) {
  const view = byId('agent-edit-view');
  let editor = null;
  const area = mainArea.register('editor', { show: () => editor?.reveal(), hide: () => editor?.conceal() });
  editor = view ? new EntityEditor({
    client,
    state,
    view,
    area,
    pickFolders: (options) => openDialog(options),
    alert: (text) => window.alert(text),
    afterSave: async (createdId) => {
      if (createdId) await sidebar().switchToAgent(createdId);
      await sidebar().loadAgents();
    },
  }) : null;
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
