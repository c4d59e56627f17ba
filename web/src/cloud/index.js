// Start-up of the cloud account and cloud agents in the main window, and the sidebar's
// switch between the local list and the cloud list.

import './cloud.css';
import { setManagedLoginGate } from '../settings/working-mode.js';
import { highlightActiveSession } from '../sidebar/highlight.js';
import { CloudAccount } from './account.js';
import { CloudAgents, indexCloudSessions } from './agents.js';
import { cloudState } from './state.js';

export { cloudState } from './state.js';

const byId = (id) => document.getElementById(id);

// deps: client, state, messages, progress, runtime, composer(), sidebar(), mainArea,
// selectSession(id), makeSessionReferenceDraggable, renderOwner(), hideInteractionPanels(),
// renderWorkMode().
export function mountCloud(deps) {
  const { state } = deps;
  state.cloudChatroomBySession = cloudState.chatroomBySession;
  let agents = null;
  // Switching lists closes the scheduler and the plug-in hub; the entity editor stays.
  const showSidebarList = (mode) => {
    deps.mainArea.close('scheduler');
    deps.mainArea.close('plugins');
    for (const button of document.querySelectorAll('#sidebar-mode-toggle [data-mode]')) button.classList.toggle('active', button.dataset.mode === mode);
    byId('session-list')?.classList.toggle('hidden', mode !== 'agent');
    byId('sidebar-agent-list')?.classList.toggle('hidden', mode !== 'corvane');
    highlightActiveSession(byId('session-list'), state);
    if (mode !== 'corvane') return;
    if (cloudState.agents.length) agents.renderCloudAgents();
    else agents.loadCloudAgents();
  };
  const account = new CloudAccount({
    ...deps,
    storage: window.localStorage,
    loadAgents: () => deps.sidebar()?.loadAgents({ autoSelect: false }),
    loadCloudAgents: () => agents.loadCloudAgents(),
    showLocalList: () => showSidebarList('agent'),
    renderSidebar: () => deps.sidebar()?.render(),
  });
  agents = new CloudAgents({ ...deps, account, showLocalList: () => showSidebarList('agent') });
  account.mount();
  agents.mount();
  for (const button of document.querySelectorAll('#sidebar-mode-toggle [data-mode]')) {
    button.addEventListener('click', () => {
      deps.mainArea.close('settings');
      showSidebarList(button.dataset.mode);
    });
  }
  setManagedLoginGate({
    schedule: (previous) => account.scheduleManagedLoginCheck(previous),
    require: (previous, force) => account.requireManagedLogin(previous, force),
  });
  deps.client.onAuthExpired?.((message) => account.onAuthExpired(message));
  return {
    account,
    agents,
    showSidebarList,
    indexSessions: indexCloudSessions,
    appendCloudGroup: (target) => agents.appendCloudGroup(target),
    refreshCloudStatus: () => account.refreshCloudStatus(),
  };
}
