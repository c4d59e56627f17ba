// The conversation view of the main window: the activity timeline, the message list and the
// progress card on the chat's message container, fed by the gateway client.

import './conversation.css';
import '../icons/agent-icons.css';
import { bindCodeCopy } from '../markdown/index.js';
import { ActivityTimelineView } from './activity-timeline.js';
import { MessageList } from './message-list.js';
import { ProgressCards } from './progress-card.js';
import { routeRunFrames } from './run-frames.js';
import { conversationState } from './session-state.js';

export { conversationState };

// deps.client: the connected GatewayClient. deps.routeRunFrames (default true): feed live run
// frames and approvals here until the run-state module takes them over.
export function mountConversation(root = document, deps = {}) {
  const container = root.getElementById ? root.getElementById('messages') : root.querySelector('#messages');
  const { client } = deps;
  const state = deps.state ?? conversationState;
  const timeline = new ActivityTimelineView(container);
  let messages;
  const progress = new ProgressCards(container, {
    scrollToEnd: () => messages?.scrollToBottom(),
    currentSession: () => state.currentSession,
  });
  messages = new MessageList(container, { client, timeline, progress, state });
  const releases = [bindCodeCopy(container)];
  if (client && deps.routeRunFrames !== false) {
    releases.push(routeRunFrames({ client, timeline, messages, progress, state }));
  }
  if (client?.onSessionUpdated) releases.push(client.onSessionUpdated((sessionId) => messages.refreshSession(sessionId)));
  const onSelect = (event) => messages.selectSession(event.detail?.sessionId);
  document.addEventListener('kestrine:select-session', onSelect);
  releases.push(() => document.removeEventListener('kestrine:select-session', onSelect));
  return {
    activityView: timeline,
    messageList: messages,
    progressCards: progress,
    selectSession: (sessionId) => messages.selectSession(sessionId),
    dispose() {
      releases.forEach((release) => release?.());
      messages.dispose();
      timeline.dispose();
    },
  };
}
