// Loads the agents, projects and sessions together and records who owns each session.

import { conversationState } from '../chat/session-state.js';
import { markEntitiesLoaded } from '../panel/startup.js';

// A local update made while the list was on its way is newer than the list.
function withOverrides(entities, state, revisionAtStart) {
  const list = [...entities];
  for (const [id, { revision, entity }] of state.entityOverrides) {
    if (revision <= revisionAtStart) continue;
    const index = list.findIndex((item) => item?.id === id);
    if (index >= 0) list.splice(index, 1, entity);
  }
  return list;
}

export async function loadEntityList(client, state = conversationState) {
  const revisionAtStart = state.entityRevision;
  const [agents, sessions] = await Promise.all([client.getAgents(), client.getSessions()]);
  state.entities = withOverrides(Array.isArray(agents) ? agents : [], state, revisionAtStart);
  state.sessionOwners.clear();
  for (const session of Array.isArray(sessions) ? sessions : []) {
    if (typeof session?.id === 'string' && typeof session.agentId === 'string') state.sessionOwners.set(session.id, session.agentId);
  }
  markEntitiesLoaded();
}

// Start-up runs it without waiting, so the page shows while the lists load.
export function startEntityList(client) {
  if (window.__kestrinePanel) window.__kestrinePanel.reloadEntities = () => loadEntityList(client);
  loadEntityList(client).catch((error) => console.error('[Entities] Could not load agents and sessions:', error));
}
