// Start-up of the sidebar: the entity and conversation lists, their pushes and the owner
// control, opening the default agent once the lists have loaded.

import { conversationState } from '../chat/session-state.js';
import { markEntitiesLoaded } from '../panel/startup.js';
import { mountSidebar } from '../sidebar/index.js';

// Resolves once the first load (and the default agent's opening) has finished.
export async function startEntityList(client, { conversation, mainArea, runtime, makeSessionReferenceDraggable, sidebarGroups } = {}) {
  const state = conversationState;
  state.onEntitiesLoaded = markEntitiesLoaded;
  const mounted = mountSidebar({ client, state, conversation, mainArea, runtime, makeSessionReferenceDraggable, groups: sidebarGroups });
  if (window.__kestrinePanel) window.__kestrinePanel.reloadEntities = () => mounted.sidebar.loadAgents({ autoSelect: false });
  window.__kestrineSidebar = mounted;
  await mounted.sidebar.loadAgents();
  return mounted;
}
