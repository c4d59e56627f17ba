// Feeds a running turn's frames into the open conversation: agent events into the timeline,
// tokens into the streamed answer, tool progress into the card of runs without a timeline.

import { t } from '../i18n/index.js';
import { runReference } from '../gateway/run-state.js';
import { toolCommandText, toolDisplay, toolResultSummary } from './labels.js';

function progressRow(payload) {
  const { icon, text } = toolDisplay(payload.tool, payload.args);
  return { icon, text, detail: toolResultSummary(payload.tool, payload.args, payload.result), command: toolCommandText(payload.tool, payload.args) };
}

// A session that is not shown keeps its streamed text and progress rows until it is opened;
// its completion clears both, so nothing of this run leaks into the next one.
function routeBackgroundProgress(payload, { timeline, messages, progress, state, runtime }) {
  const { sessionId, type } = payload;
  if (type === 'complete') {
    runtime.completeRun(payload);
    timeline.collapseAfterOutput(sessionId, payload.turnId);
    messages.dropSessionStream(sessionId);
    progress.bySession.delete(sessionId);
    messages.markSessionUnread(sessionId);
    return;
  }
  state.runningSessions.add(sessionId);
  if (type === 'stream_reset') {
    if (messages.provisionalStreamSessions.has(sessionId)) messages.dropSessionStream(sessionId);
  } else if (type === 'token') {
    if (payload.token) messages.bufferSessionStream(sessionId, payload.token, payload.provisional === true);
  } else if (!timeline.hasRunningTurn(sessionId)) {
    if (type === 'tool_result' && payload.tool) progress.sessionCard(sessionId).items.push(progressRow(payload));
    else if (type === 'tool_start') progress.sessionCard(sessionId).title = t('activity.working');
  }
}

// runtime (ChatRuntime): tells frames of the active run from late ones and keeps the runtime
// status; frames it does not recognise change nothing but the timeline.
export function routeRunFrames({ client, timeline, messages, progress, state, runtime }) {
  const isOpen = (sessionId) => sessionId && sessionId === state.currentSession;
  const offEvent = client.onAgentEvent((event) => {
    const reference = runReference(event);
    if (event.type === 'turn.started') runtime.observeTurnStarted(reference);
    const active = runtime.store.matchesActive(reference);
    const turn = timeline.applyEvent(event, state.currentSession);
    if (active && isOpen(event.sessionId) && event.type === 'turn.started') progress.forget();
    if (active) runtime.applyTurnState(event, reference, turn);
  });
  const offProgress = client.onProgress((payload) => {
    if (!runtime.acceptsProgress(payload)) {
      if (payload?.type === 'complete' && payload.sessionId) timeline.collapseAfterOutput(payload.sessionId, payload.turnId);
      return;
    }
    const sessionId = payload?.sessionId;
    if (!isOpen(sessionId)) {
      if (sessionId) routeBackgroundProgress(payload, { timeline, messages, progress, state, runtime });
      return;
    }
    if (payload.type !== 'complete') state.runningSessions.add(sessionId);
    switch (payload.type) {
      case 'token':
        messages.hideTypingIndicator();
        messages.appendStreamToken(payload.token, payload.provisional === true);
        break;
      case 'tool_start':
        if (!timeline.hasRunningTurn(sessionId)) progress.setProgressTitle(t('activity.working'));
        break;
      case 'tool_result': {
        if (timeline.hasRunningTurn(sessionId) || !payload.tool) break;
        const { icon, text, detail, command } = progressRow(payload);
        progress.addProgressItem(icon, text, detail, command);
        break;
      }
      case 'complete':
        runtime.completeRun(payload);
        messages.dropSessionStream(sessionId);
        messages.hideTypingIndicator();
        messages.finishStreamingMessage(payload.output, false, payload.turnId);
        progress.completeProgressCard();
        timeline.collapseAfterOutput(sessionId, payload.turnId);
        break;
      default:
        break;
    }
  });
  return () => {
    offEvent?.();
    offProgress?.();
  };
}
