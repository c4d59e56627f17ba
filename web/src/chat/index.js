// The conversation view of the main window: the activity timeline, the message list and the
// progress card on the chat's message container, fed by the gateway client.

import './conversation.css';
import '../icons/agent-icons.css';
import { bindCodeCopy } from '../markdown/index.js';
import { ActivityTimelineView } from './activity-timeline.js';
import { MessageList } from './message-list.js';
import { ProgressCards } from './progress-card.js';
import { routeRunFrames } from './run-frames.js';
import { ChatRuntime } from './chat-runtime.js';
import { setStatus } from '../shell/status.js';
import { showToast } from '../shell/toast.js';
import { conversationState } from './session-state.js';
import { UserMessageRail } from './user-message-rail.js';
import { openPreviewWindow } from '../viewer/index.js';
import { leaveRouterConversation } from '../router/view-state.js';
import { installApprovalRequests } from '../approvals/requests.js';

export { conversationState };
export { findSchedulerRunMessage } from './history.js';

// The rail stands beside the list in the messages shell; the page markup may already hold it.
function railElement(container) {
  const existing = document.getElementById('user-message-rail');
  if (existing) return existing;
  const rail = document.createElement('nav');
  rail.id = 'user-message-rail';
  container.parentElement.insertBefore(rail, container);
  return rail;
}

// deps.client: the connected GatewayClient. deps.mainArea: the area the chat shares with the
// views over it. deps.routeRunFrames (default true): feed live run frames and approvals here.
export function mountConversation(root = document, deps = {}) {
  const container = root.getElementById ? root.getElementById('messages') : root.querySelector('#messages');
  const { client } = deps;
  const state = deps.state ?? conversationState;
  const timeline = new ActivityTimelineView(container, { openSession: () => state.currentSession });
  let messages;
  const progress = new ProgressCards(container, {
    scrollToEnd: () => messages?.scrollToBottom(),
    currentSession: () => state.currentSession,
  });
  messages = new MessageList(container, { client, timeline, progress, state });
  const releases = [bindCodeCopy(container)];
  const rail = railElement(container);
  const railView = new UserMessageRail(container, rail, { onNavigate: () => messages.pauseChatAutoFollow(1400), source: messages.userMessages() });
  const onUnload = () => railView.destroy();
  window.addEventListener('beforeunload', onUnload);
  releases.push(() => window.removeEventListener('beforeunload', onUnload), () => railView.destroy());
  const runtime = new ChatRuntime({ client, state, messages, timeline, progress, setStatus, showToast: (kind, text) => showToast(kind, text) });
  const runFinishedListeners = new Set();
  const agentRunFinished = (agentId) => runFinishedListeners.forEach((listener) => listener(agentId));
  if (client && deps.routeRunFrames !== false) {
    releases.push(routeRunFrames({ client, timeline, messages, progress, state, runtime, agentRunFinished }));
    releases.push(installApprovalRequests({ client, timeline }).release);
  }
  if (client?.onSessionUpdated) releases.push(client.onSessionUpdated((sessionId) => messages.refreshSession(sessionId)));
  // Opening a conversation takes the chat area back from the views over it and leaves the
  // router conversation. The composer keeps each conversation's draft and redraws the run
  // controls on a switch.
  const selectSession = (sessionId, options) => {
    deps.mainArea?.showChat();
    leaveRouterConversation(state, deps.mainArea);
    if (sessionId) runtime.pendingApprovalMode = runtime.approvalModeOf(sessionId);
    const loading = messages.selectSession(sessionId, options);
    runtime.composer?.syncSession();
    return loading;
  };
  const onSelect = (event) => selectSession(event.detail?.sessionId);
  document.addEventListener('kestrine:select-session', onSelect);
  releases.push(() => document.removeEventListener('kestrine:select-session', onSelect));
  const onLocale = () => timeline.redrawShown();
  document.addEventListener('locale-changed', onLocale);
  releases.push(() => document.removeEventListener('locale-changed', onLocale));
  const onPreview = (event) => {
    const filePath = event.detail?.filePath;
    if (filePath) openPreviewWindow(filePath).catch((error) => console.warn('[Preview] Could not open the preview window:', error));
  };
  document.addEventListener('kestrine:open-preview', onPreview);
  releases.push(() => document.removeEventListener('kestrine:open-preview', onPreview));
  return {
    activityView: timeline,
    runtime,
    messageList: messages,
    progressCards: progress,
    userMessageRail: railView,
    selectSession,
    // listener(agentId): a run of a local agent ended; returns its release.
    onAgentRunFinished(listener) {
      runFinishedListeners.add(listener);
      return () => runFinishedListeners.delete(listener);
    },
    dispose() {
      releases.forEach((release) => release?.());
      messages.dispose();
      timeline.dispose();
    },
  };
}
