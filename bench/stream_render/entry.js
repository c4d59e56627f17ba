// The pieces the benchmark drives: the real message list and timeline on a bare list element.
import { ActivityTimelineView } from '../../web/src/chat/activity-timeline.js';
import { MessageList } from '../../web/src/chat/message-list.js';
import { loadHighlighter } from '../../web/src/markdown/index.js';
import { ProgressCards } from '../../web/src/chat/progress-card.js';
import { conversationState } from '../../web/src/chat/session-state.js';
import '../../web/src/chat/conversation.css';

const container = document.getElementById('messages');
const timeline = new ActivityTimelineView(container);
const progress = new ProgressCards(container);
const call = async () => null;
const messages = new MessageList(container, { client: null, timeline, progress, state: conversationState, call });

// Ready once the highlighter is in, as it is after the first code block in the window.
loadHighlighter().then(() => {
  window.kestrineBench = { messages, timeline, container };
});
