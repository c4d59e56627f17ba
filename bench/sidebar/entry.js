// The pieces the benchmark drives: the real sidebar list on a bare list element, with a
// client that answers from memory, and the coalescer of "session.updated" reloads.
import { Sidebar } from '../../web/src/sidebar/sidebar.js';
import { coalesce } from '../../web/src/sidebar/coalesce.js';
import '../../web/src/sidebar/sidebar.css';

function makeState() {
  return {
    entities: [], entityOverrides: new Map(), entityRevision: 0, sessionOwners: new Map(), selectedAgentId: null,
    currentSession: null, selectionGeneration: 0, nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; },
  };
}

function makeClient(agents, sessions, counts) {
  return {
    getAgents: async () => { counts.agents += 1; return agents; },
    getSessions: async () => { counts.sessions += 1; return sessions; },
    listCodingAgentDrivers: async () => [],
  };
}

function mountSidebar(agents, sessions) {
  const list = document.getElementById('session-list');
  const counts = { agents: 0, sessions: 0 };
  const sidebar = new Sidebar({ client: makeClient(agents, sessions, counts), state: makeState(), list, selectSession: async () => {} });
  return { sidebar, counts };
}

window.kestrineBench = { mountSidebar, coalesce, list: () => document.getElementById('session-list') };
