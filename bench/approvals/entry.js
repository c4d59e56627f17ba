// The pieces the benchmark drives: the real activity timeline with the approval handler, and
// the real run state with the follow-up queue strip, on a bare copy of the composer markup.
import { ActivityTimelineView } from '../../web/src/chat/activity-timeline.js';
import { ChatRuntime } from '../../web/src/chat/chat-runtime.js';
import { conversationState } from '../../web/src/chat/session-state.js';
import { ApprovalRequests, approvalPrompt } from '../../web/src/approvals/requests.js';
import { t } from '../../web/src/i18n/index.js';
import { FollowUpQueueStrip } from '../../web/src/queue/queue-strip.js';
import '../../web/src/chat/conversation.css';
import '../../web/src/queue/queue.css';

function mount() {
  const container = document.getElementById('messages');
  const timeline = new ActivityTimelineView(container);
  const approvals = new ApprovalRequests({ timeline });
  const client = { sendMessage() {}, isConnected: () => true };
  conversationState.currentSession = 's';
  const runtime = new ChatRuntime({ client, state: conversationState, messages: {}, timeline, setStatus() {}, showToast() {} });
  const strip = new FollowUpQueueStrip(document, { runtime, state: conversationState, client, setStatus() {} });
  return {
    event: (event) => timeline.applyEvent(event, 's'),
    approval: (frame) => approvals.handleApprovalFrame(client, frame),
    queue: (frame) => runtime.handleChatFrame(frame),
    dispose: () => {
      strip.dispose();
      timeline.dispose();
    },
  };
}

// The texts the page shows for a frame's timeline item or approval prompt, for the plain reference.
function shownTexts(frame) {
  if (frame.kind === 'approval') {
    const prompt = approvalPrompt(frame.body.payload);
    return [
      t('activity.approval_required'), prompt.toolName, t('activity.approval_risk'), prompt.risk, t('activity.approval_reason'), prompt.reason,
      t('activity.approval_arguments'), prompt.argsPreview, t('activity.approval_deny'), t('activity.approval_allow'),
    ];
  }
  const { item } = frame.body;
  return item ? [t('activity.kind_approval'), item.title, t('activity.item_waiting')] : [''];
}

window.kestrineBench = { mount, shownTexts };
