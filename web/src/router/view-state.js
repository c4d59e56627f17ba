// While the router conversation is open its composer stays hidden and the binding prompt
// returns; views that give the chat area back call this.

import { conversationState } from '../chat/session-state.js';

let showBindArea = () => {};

export function setBindAreaOpener(open) {
  showBindArea = open;
}

export function restoreRouterView() {
  if (!conversationState.routerActive) return;
  document.getElementById('input-area')?.classList.add('hidden');
  showBindArea();
}
