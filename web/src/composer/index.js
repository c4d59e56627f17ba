// The composer and the run state of the main window, mounted on the conversation view.

import './composer.css';
import { setStatus, setStatusLineSource } from '../shell/status.js';
import { isMac } from '../shell/titlebar.js';
import { Composer } from './composer.js';
import { mountApprovalModeControl } from '../approvals/index.js';
import { mountQueueStrip } from '../queue/index.js';

export { normalizeSessionReferences, parseSessionReferences, parseSessionReferencePayload, serializeSessionReference } from './references.js';

// conversation: what mountConversation returned. createSession: makes and opens a conversation
// for a message typed while none is open. workingModeSwitch: the promise of the last working-mode
// switch sent to the gateway.
export function mountComposer(root, { client, state, conversation, createSession, workingModeSwitch }) {
  const { runtime } = conversation;
  const composer = new Composer(root, {
    client,
    state,
    runtime,
    messages: conversation.messageList,
    progress: conversation.progressCards,
    timeline: conversation.activityView,
    setStatus,
    createSession,
    workingModeSwitch,
    stopRun: () => runtime.stopCurrentRun(),
    isMac: isMac(),
  });
  const runControls = [
    mountQueueStrip(root, { runtime, state, client, setStatus }),
    mountApprovalModeControl(root, { runtime, state, client, setStatus }),
  ];
  const onFrame = (frame) => runtime.handleChatFrame(frame);
  client.addMessageHandler(onFrame);
  setStatusLineSource(() => runtime.updateStatusLine());
  composer.setComposerEnabled();
  runtime.refreshRunUi();
  return {
    runtime,
    composer,
    dispose() {
      client.removeMessageHandler(onFrame);
      setStatusLineSource(null);
      composer.dispose();
      runControls.forEach((control) => control.dispose());
    },
  };
}
