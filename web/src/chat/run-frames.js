// Feeds a running turn's frames into the open conversation: agent events into the timeline,
// tokens into the streamed answer, tool progress into the card of runs without a timeline.

import { t } from '../i18n/index.js';
import { runReference } from '../gateway/run-state.js';
import { signalCompletion } from '../runctl/completion.js';
import { toolCommandText, toolDisplay, toolResultSummary } from './labels.js';

function progressRow(payload) {
  const { icon, text } = toolDisplay(payload.tool, payload.args);
  return { icon, text, detail: toolResultSummary(payload.tool, payload.args, payload.result), command: toolCommandText(payload.tool, payload.args) };
}

// Cloud runs report the cloud's session id, and an event without one belongs to the open
// conversation while it streams.
function withTargetSession(event, state) {
  const open = state.currentSession;
  const openStreams = Boolean(open) && state.streamingSessions.has(open);
  if (event?.sessionId && event.sessionId !== open && state.activeCloudChatroom && openStreams) {
    console.debug('[handleGatewayProgress] Cloud sessionId corrected, rendering to current session');
    return { ...event, sessionId: open };
  }
  if (event && !event.sessionId && openStreams) return { ...event, sessionId: open };
  return event;
}

// A run of a local agent ended: its conversation list may have changed (new titles, order).
function tellAgentRunFinished(state, agentId, agentRunFinished) {
  if (!agentId || state.activeCloudChatroom || state.routerActive) return;
  agentRunFinished(agentId);
}

// A session that is not shown keeps its streamed text and progress rows until it is opened;
// its completion clears both, so nothing of this run leaks into the next one.
function routeBackgroundProgress(payload, { timeline, messages, progress, state, runtime, signal, agentRunFinished }) {
  const { sessionId, type } = payload;
  if (type === 'complete') {
    const final = runtime.completeRun(payload);
    timeline.collapseAfterOutput(sessionId, payload.turnId);
    messages.dropSessionStream(sessionId);
    progress.bySession.delete(sessionId);
    messages.markSessionUnread(sessionId);
    tellAgentRunFinished(state, state.sessionOwners.get(sessionId), agentRunFinished);
    signal(final);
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

// Thinking, tool and token frames of the open conversation's run.
function routeOpenProgress(payload, { timeline, messages, progress }) {
  const { sessionId } = payload;
  const stepsInTimeline = timeline.hasRunningTurn(sessionId);
  switch (payload.type) {
    case 'thinking':
      if (!stepsInTimeline && payload.thinking) messages.showTypingIndicator();
      break;
    case 'iteration':
      if (!stepsInTimeline) messages.showTypingIndicator();
      break;
    case 'tool_start':
      if (stepsInTimeline) break;
      messages.showTypingToolHint(t('activity.working'));
      progress.setProgressTitle(t('activity.working'));
      break;
    case 'tool_result': {
      if (stepsInTimeline || !payload.tool) break;
      const { icon, text, detail, command } = progressRow(payload);
      progress.addProgressItem(icon, text, detail, command);
      break;
    }
    case 'stream_reset':
      if (!messages.stream?.provisional) break;
      messages.dropSessionStream(sessionId);
      messages.discardStreamingMessage();
      messages.showTypingIndicator();
      break;
    case 'token':
      if (!payload.token) break;
      messages.hideTypingIndicator();
      // The buffer lets the answer so far come back when the user leaves and reopens the session.
      messages.bufferSessionStream(sessionId, payload.token, payload.provisional === true);
      messages.appendStreamToken(payload.token, payload.provisional === true);
      break;
    default:
      break;
  }
}

// The end of the open conversation's run; a plan that waits for approval shows its document.
function finishOpenRun(payload, { timeline, messages, progress, runtime }) {
  const { sessionId } = payload;
  const follow = messages.isNearBottom();
  messages.hideTypingIndicator();
  const final = runtime.completeRun(payload);
  if (payload.status === 'awaiting_plan_approval') {
    messages.finishStreamingMessage('', true, payload.turnId);
    const controls = runtime.runControls;
    const workState = controls?.stateOf(sessionId);
    if (workState) controls.showPlanPreview(workState, payload.turnId);
  } else {
    messages.finishStreamingMessage(payload.output, false, payload.turnId);
  }
  messages.dropSessionStream(sessionId);
  progress.completeProgressCard();
  timeline.collapseAfterOutput(sessionId, payload.turnId);
  if (follow) messages.scrollToBottom();
  return final;
}

// runtime (ChatRuntime): tells frames of the active run from late ones and keeps the runtime
// status; frames it does not recognise change nothing but the timeline. signal(finalState):
// the completion signal of a finished run. agentRunFinished(agentId): a run of that local
// agent ended.
export function routeRunFrames({ client, timeline, messages, progress, state, runtime, signal = signalCompletion, agentRunFinished = () => {} }) {
  const isOpen = (sessionId) => sessionId && sessionId === state.currentSession;
  const offEvent = client.onAgentEvent((event) => {
    const reference = runReference(event);
    if (event.type === 'turn.started') runtime.observeTurnStarted(reference);
    const active = runtime.store.matchesActive(reference);
    // The timeline's activity takes the place of the placeholders, the live card and the dots.
    if (active && isOpen(event.sessionId) && (event.type === 'turn.started' || event.type?.startsWith('item.'))) {
      messages.clearEmptyStates();
      progress.forget();
      messages.hideTypingIndicator();
    }
    const turn = timeline.applyEvent(event, state.currentSession);
    if (event.sessionId) progress.bySession.delete(event.sessionId);
    if (active) runtime.applyTurnState(event, reference, turn);
  });
  const offProgress = client.onProgress((event) => {
    const payload = withTargetSession(event, state);
    if (!runtime.acceptsProgress(payload)) {
      if (payload?.type === 'complete' && payload.sessionId) timeline.collapseAfterOutput(payload.sessionId, payload.turnId);
      return;
    }
    const sessionId = payload?.sessionId;
    if (!isOpen(sessionId)) {
      if (sessionId) routeBackgroundProgress(payload, { timeline, messages, progress, state, runtime, signal, agentRunFinished });
      return;
    }
    if (payload.type === 'complete') {
      const final = finishOpenRun(payload, { timeline, messages, progress, runtime });
      tellAgentRunFinished(state, state.selectedAgentId, agentRunFinished);
      signal(final);
    } else {
      state.runningSessions.add(sessionId);
      routeOpenProgress(payload, { timeline, messages, progress });
    }
  });
  return () => {
    offEvent?.();
    offProgress?.();
  };
}
