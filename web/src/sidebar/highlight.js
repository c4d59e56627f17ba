// Which sidebar entry reads as active, and which navigation button is marked. A view that
// takes over the chat area (the new-agent editor, the scheduler, the plug-in hub, the
// settings) leaves no entry active.

import { conversationState } from '../chat/session-state.js';

const NAV_BUTTONS = [
  ['new-agent', 'new-session-btn'],
  ['scheduler', 'scheduler-btn'],
  ['plugins', 'plugins-btn'],
  ['settings', 'settings-btn'],
];

let activeNav = null;

function entryIsActive(node, state) {
  const routing = state.routerActive === true;
  const cloudRoom = routing || state.activeCloudChatroom == null ? null : String(state.activeCloudChatroom);
  if (node.classList.contains('router-session-item')) return routing;
  if (node.classList.contains('cloud-agent-card')) return cloudRoom !== null && node.dataset.cloudChatroomId === cloudRoom;
  if (node.classList.contains('agent-session-item')) return node.dataset.sessionId === state.currentSession;
  return !routing && cloudRoom === null && node.dataset.agentId === state.selectedAgentId;
}

// Marks the entries of `list` from the state; the named view, when one is open, wins.
export function applyHighlight(list, state, nav = activeNav) {
  if (!list) return;
  for (const node of list.querySelectorAll('.local-agent-card, .agent-session-item')) {
    node.classList.toggle('active', nav === null && entryIsActive(node, state));
  }
}

export function highlightActiveSession(list = document.getElementById('session-list'), state = conversationState) {
  applyHighlight(list, state);
}

// `name` is "new-agent", "scheduler", "plugins", "settings" or null for none.
export function setActiveNav(name) {
  activeNav = NAV_BUTTONS.some(([key]) => key === name) ? name : null;
  for (const [key, id] of NAV_BUTTONS) document.getElementById(id)?.classList.toggle('active', key === activeNav);
  highlightActiveSession();
}

export const activeNavName = () => activeNav;
