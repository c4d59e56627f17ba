// The pieces the benchmark drives: the real timeline view (reducer included) on a bare list.
import { ActivityTimelineView } from '../../web/src/chat/activity-timeline.js';
import '../../web/src/chat/conversation.css';

function mount(containerId = 'messages') {
  const container = document.getElementById(containerId);
  container.replaceChildren();
  const timeline = new ActivityTimelineView(container);
  return { apply: (event) => timeline.applyEvent(event, 's'), dispose: () => timeline.dispose() };
}

window.kestrineBench = { mount };
