// The main window's run state per conversation: the replies to chat submissions, the runtime
// snapshot that re-synchronises a conversation, the runtime status with its sidebar badges,
// the title-bar status line and the send button.

import { t, translateServerText } from '../i18n/index.js';
import { matchesRun, normalizeRuntimeSnapshot, runReference, RunStateStore, sendButtonMode } from '../gateway/run-state.js';
import { BoundedMap, BoundedSet } from './bounded.js';
import { defaultApprovalMode, normalizeApprovalMode } from '../approvals/modes.js';

const DEFAULT_LABELS = {
  running: 'chat.thinking',
  waiting_input: 'user_input.waiting',
  awaiting_plan_approval: 'plan.waiting_approval',
  error: 'common.error',
  stopped: 'chat.stop',
};
const BADGE_HIDDEN = new Set([undefined, 'idle', 'completed']);
const OWNED_ATTENTION = new Set(['error', 'waiting_input', 'awaiting_plan_approval']);
const ROUTER_SESSION = '__router__';
const EXTERNAL_PREFIX = 'external:';

const nonBlank = (value) => typeof value === 'string' && value.trim() !== '';

export class ChatRuntime {
  // deps: client, state (page-wide conversation state), messages (MessageList), timeline,
  // progress (ProgressCards), setStatus, showToast, root (document), now.
  constructor({ client, state, messages, timeline, progress, setStatus, showToast, root = document, now = () => Date.now(), store }) {
    this.client = client;
    this.state = state;
    this.messages = messages;
    this.timeline = timeline;
    this.progress = progress;
    this.setStatus = setStatus;
    this.showToast = showToast;
    this.root = root;
    this.now = now;
    this.store = store ?? new RunStateStore({ now });
    this.composer = null;
    this.pendingSubmissions = new Map();
    this.referenceSubmissions = new BoundedMap(64);
    this.handledSubmissionErrors = new BoundedSet(512);
    this.renderedSubmissions = new BoundedSet(512);
    this.runtimeBySession = new Map();
    this.runtimeRequests = new Map();
    this.runtimeLoadedSession = null;
    this.approvalModeBySession = new Map();
    this.pendingApprovalMode = defaultApprovalMode;
    this.queueStripRenderers = new Set();
    // The work-mode, plan, goal and clarification controls, once mounted.
    this.runControls = null;
    this.runControlRenderers = new Set();
  }

  get currentSession() {
    return this.state.currentSession;
  }

  isOpen(sessionId) {
    return Boolean(sessionId) && sessionId === this.state.currentSession;
  }

  // ---- busy state and delivery

  isSessionBusy(sessionId) {
    if (!sessionId) return false;
    return this.state.runningSessions.has(sessionId)
      || Boolean(this.store.active(sessionId))
      || this.runtimeBySession.get(sessionId)?.state === 'running'
      || Boolean(this.runControls?.hasPendingClarification(sessionId));
  }

  isGoalRunning(sessionId) {
    return Boolean(this.runControls?.isGoalRunning(sessionId));
  }

  submissionDelivery(preferSteer = false) {
    const sessionId = this.state.currentSession;
    if (this.runControls?.hasPendingClarification(sessionId)) return 'queue';
    if (this.isGoalRunning(sessionId) || !this.isSessionBusy(sessionId)) return 'new';
    return preferSteer ? 'steer' : 'queue';
  }

  trackSessions(sessions) {
    const shownMode = this.currentApprovalMode;
    for (const session of Array.isArray(sessions) ? sessions : []) {
      if (!session?.id) continue;
      if (session.approvalMode) this.approvalModeBySession.set(session.id, normalizeApprovalMode(session.approvalMode));
      if (typeof session.messageCount === 'number') this.setSessionEmpty(session.id, session.messageCount <= 0);
    }
    // A list that arrives after the session was opened brings its mode to the control.
    if (this.state.currentSession && this.currentApprovalMode !== shownMode) {
      this.pendingApprovalMode = this.currentApprovalMode;
      this.updateSendButton();
    }
  }

  // Without a session: the mode the next new session is created with.
  approvalModeOf(sessionId) {
    if (!sessionId) return this.pendingApprovalMode;
    return normalizeApprovalMode(this.approvalModeBySession.get(sessionId));
  }

  get currentApprovalMode() {
    return this.approvalModeOf(this.state.currentSession);
  }

  setSessionEmpty(sessionId, empty) {
    this.state.setSessionEmpty(sessionId, empty);
  }

  // An archived conversation leaves every run record behind.
  forgetSession(sessionId) {
    this.runtimeBySession.delete(sessionId);
    this.store.activeTurnBySession.delete(sessionId);
    this.store.latestTerminalBySession.delete(sessionId);
    this.store.queueStateBySession.delete(sessionId);
    this.leaveRunning(sessionId);
    this.renderRuntimeBadges();
  }

  // ---- runtime status

  setSessionRuntime(sessionId, state, { label, lastError } = {}) {
    if (!sessionId) return;
    if (state === 'idle') {
      this.runtimeBySession.delete(sessionId);
    } else {
      const entry = { state, label: label || DEFAULT_LABELS[state] || 'titlebar.status_ready', updatedAt: this.now() };
      if (lastError !== undefined) entry.lastError = lastError;
      this.runtimeBySession.set(sessionId, entry);
    }
    this.renderRuntimeBadges();
    if (this.isOpen(sessionId)) {
      this.updateSendButton();
      this.updateStatusLine();
    }
  }

  runtimeState(sessionId) {
    return this.runtimeBySession.get(sessionId);
  }

  sessionKeyOfItem(item) {
    const sessionId = item.dataset.sessionId;
    if (sessionId) return sessionId === ROUTER_SESSION ? this.state.routerSessionId ?? ROUTER_SESSION : sessionId;
    if (item.dataset.agentId) return `user-agent:${item.dataset.agentId}`;
    const chatroom = item.dataset.cloudChatroomId;
    return chatroom ? this.state.cloudSessionByChatroom?.get(chatroom) : undefined;
  }

  // An agent card without a state of its own shows the most pressing one of its sessions.
  badgeStateOf(item) {
    const key = this.sessionKeyOfItem(item);
    const own = key ? this.runtimeBySession.get(key) : undefined;
    if (!item.classList.contains('local-agent-card') || !BADGE_HIDDEN.has(own?.state)) return own;
    const agentId = item.dataset.agentId;
    let attention;
    for (const [sessionId, owner] of this.state.sessionOwners) {
      if (owner !== agentId) continue;
      const runtime = this.runtimeBySession.get(sessionId);
      if (runtime?.state === 'running') return runtime;
      if (OWNED_ATTENTION.has(runtime?.state)) attention = runtime;
    }
    return attention ?? own;
  }

  renderRuntimeBadges() {
    const sidebar = this.root.getElementById?.('sidebar') ?? this.root;
    sidebar.querySelectorAll('.session-runtime-badge').forEach((badge) => badge.remove());
    for (const item of sidebar.querySelectorAll('.session-item, .local-agent-card')) {
      const runtime = this.badgeStateOf(item);
      if (!runtime || BADGE_HIDDEN.has(runtime.state)) continue;
      const badge = this.root.createElement('span');
      badge.className = `session-runtime-badge session-runtime-${runtime.state}`;
      badge.title = t(runtime.label);
      if (item.dataset.sessionId === ROUTER_SESSION || item.classList.contains('local-agent-card')) badge.classList.add('is-edge');
      if (getComputedStyle(item).position === 'static') item.style.position = 'relative';
      item.appendChild(badge);
    }
  }

  updateStatusLine() {
    const runtime = this.runtimeBySession.get(this.state.currentSession);
    switch (runtime?.state) {
      case 'running':
        this.setStatus(t('chat.thinking'), 'running');
        break;
      case 'error':
        this.setStatus(t(runtime.label || 'common.error'), 'error');
        break;
      case 'waiting_input':
      case 'awaiting_plan_approval':
        this.setStatus(t(runtime.label), 'ready');
        break;
      default:
        this.setStatus(t('titlebar.status_ready'), 'ready');
    }
  }

  sendButtonMode() {
    const running = this.isSessionBusy(this.state.currentSession);
    return {
      running,
      mode: sendButtonMode({
        running,
        hasPayload: this.composer?.hasPayload() ?? false,
        sendBlocked: this.composer?.isSendBlocked() ?? false,
      }),
    };
  }

  updateSendButton() {
    const { running, mode } = this.sendButtonMode();
    this.composer?.renderSendButton(mode, running);
    this.renderQueueStrip();
    for (const render of this.runControlRenderers) render();
  }

  // Controls beside the send button (the approval mode) redraw with it.
  onRunUiChanged(render) {
    this.runControlRenderers.add(render);
    return () => this.runControlRenderers.delete(render);
  }

  // The follow-up queue strip draws itself from the store; it registers here.
  onQueueChanged(render) {
    this.queueStripRenderers.add(render);
    return () => this.queueStripRenderers.delete(render);
  }

  renderQueueStrip() {
    for (const render of this.queueStripRenderers) render(this.state.currentSession);
  }

  refreshRunUi() {
    this.updateSendButton();
    this.updateStatusLine();
    this.renderRuntimeBadges();
    this.refreshChatRuntime();
  }

  // ---- user messages of submissions

  showUserMessage(submissionId, message) {
    if (this.renderedSubmissions.has(submissionId)) return;
    this.messages.queuedMessages.remember(this.state.currentSession, message);
    this.messages.appendMessage(message);
    this.renderedSubmissions.add(submissionId);
    this.messages.showTypingIndicator();
  }

  renderQueuedSubmission(submissionId, submission) {
    if (!submission || !this.isOpen(submission.sessionId) || this.renderedSubmissions.has(submissionId)) return;
    this.showUserMessage(submissionId, {
      id: `msg-queued-${submissionId}`,
      role: 'user',
      content: submission.displayContent ?? '',
      createdAt: this.now(),
      attachments: submission.attachments ?? [],
      metadata: { submissionId, followUpMode: 'queue', sessionReferences: submission.sessionReferences ?? [] },
    });
  }

  discardSubmission(sessionId, submissionId) {
    this.pendingSubmissions.delete(submissionId);
    this.messages.queuedMessages.forget(sessionId, submissionId);
    const shownId = `msg-${submissionId}`;
    [...this.messages.container.querySelectorAll('[data-message-id]')].find((node) => node.dataset.messageId === shownId)?.remove();
    if (this.store.isSubmissionActive(sessionId, submissionId)) this.store.complete({ sessionId, submissionId });
    this.state.runningSessions.delete(sessionId);
    this.state.streamingSessions.delete(sessionId);
    if (this.isOpen(sessionId)) this.messages.hideTypingIndicator();
    const workState = this.runControls?.stateOf(sessionId);
    if (workState) this.runControls.applyWorkState(workState);
    else this.setSessionRuntime(sessionId, 'idle');
    this.updateSendButton();
  }

  markRunning(sessionId) {
    this.state.runningSessions.add(sessionId);
    this.state.streamingSessions.add(sessionId);
    this.setSessionRuntime(sessionId, 'running', { label: 'chat.thinking' });
  }

  // ---- chat frames

  submissionIdOf(frame) {
    const fromPayload = frame.payload?.submissionId;
    if (nonBlank(fromPayload)) return fromPayload;
    return nonBlank(frame.id) && this.referenceSubmissions.has(frame.id) ? frame.id : undefined;
  }

  handleChatFrame(frame) {
    if (!frame || typeof frame.type !== 'string') return;
    switch (frame.type) {
      case 'chat.accepted':
        this.handleAccepted(frame);
        break;
      case 'chat.start':
        this.handleStart(frame);
        break;
      case 'chat.error':
        this.handleError(frame);
        break;
      case 'chat.queue.updated':
        this.handleQueueUpdated(frame);
        break;
      default:
        break;
    }
  }

  handleAccepted(frame) {
    const payload = frame.payload;
    if (!nonBlank(payload?.sessionId) || !nonBlank(payload.disposition)) return;
    const { sessionId, disposition } = payload;
    const submissionId = this.submissionIdOf(frame);
    if (['started', 'queued', 'steer_pending'].includes(disposition) && this.referenceSubmissions.has(submissionId)) {
      this.handledSubmissionErrors.add(submissionId);
    }
    if (!this.store.applyAccepted({ ...payload, submissionId })) {
      console.debug('[FollowUp] Ignoring stale chat.accepted', payload);
      return;
    }
    const pending = this.pendingSubmissions.get(submissionId);
    if (pending && (disposition === 'queued' || (disposition === 'started' && pending.delivery === 'steer' && payload.queueItem))) {
      pending.delivery = 'queue';
    }
    const open = this.isOpen(sessionId);
    switch (disposition) {
      case 'started':
        if (pending?.delivery === 'queue') this.renderQueuedSubmission(submissionId, pending);
        this.markRunning(sessionId);
        break;
      case 'steer_pending':
        if (submissionId) this.renderedSubmissions.add(submissionId);
        if (open) this.setStatus(t('follow_up.steer_accepted'), 'running');
        break;
      case 'queued':
        if (open) this.setStatus(t('follow_up.queued_accepted'), 'running');
        this.loadChatRuntime(sessionId, true);
        break;
      case 'stale_target':
      case 'unsupported':
        this.refuseSubmission(sessionId, submissionId);
        break;
      case 'goal_active':
        this.discardSubmission(sessionId, submissionId);
        if (this.referenceSubmissions.has(submissionId)) {
          this.runControls?.replaceActiveGoal(sessionId, payload.goalId, this.referenceSubmissions.get(submissionId));
        }
        break;
      default:
        break;
    }
    if (disposition === 'started' || disposition === 'steer_pending') this.pendingSubmissions.delete(submissionId);
    if (open) this.updateSendButton();
  }

  // A steer or follow-up the gateway would not take gives the typed text back.
  refuseSubmission(sessionId, submissionId) {
    const submission = this.referenceSubmissions.get(submissionId);
    this.pendingSubmissions.delete(submissionId);
    if (submission) this.composer?.restoreDraft(submission, submission.targetSessionId ?? sessionId);
    if (this.isOpen(sessionId)) this.setStatus(t('follow_up.queue_update_failed'), 'error');
  }

  handleStart(frame) {
    const payload = frame.payload;
    if (!payload || !nonBlank(payload.sessionId) || !nonBlank(payload.turnId)) return;
    const { sessionId } = payload;
    const submissionId = this.submissionIdOf(frame);
    const remembered = this.referenceSubmissions.get(submissionId);
    if (remembered) this.handledSubmissionErrors.add(submissionId);
    const parsed = this.composer?.parseSessionReferences({ sessionReferences: payload.sessionReferences }) ?? [];
    const sessionReferences = parsed.length ? parsed : remembered?.sessionReferences ?? [];
    const asksInput = nonBlank(payload.userInputRequestId);
    const input = typeof payload.input === 'string' ? payload.input : '';
    let queuedMessage;
    if (submissionId?.startsWith(EXTERNAL_PREFIX)) {
      this.state.externalSessions.add(sessionId);
      if (!asksInput && input.trim()) {
        queuedMessage = this.messages.queuedMessages.remember(sessionId, this.startedUserMessage(payload, submissionId, input, sessionReferences));
        this.state.markNonEmpty(sessionId);
      }
    }
    this.store.observeTurnStarted(runReference({ ...payload, submissionId }));
    const pending = this.pendingSubmissions.get(submissionId);
    if (pending?.delivery === 'queue') {
      this.renderQueuedSubmission(submissionId, pending);
    } else if (!pending && !asksInput && !this.renderedSubmissions.has(submissionId) && input.trim() && this.isOpen(sessionId)) {
      this.showUserMessage(submissionId ?? payload.turnId, queuedMessage ?? this.startedUserMessage(payload, submissionId, input, sessionReferences));
    }
    this.pendingSubmissions.delete(submissionId);
    this.markRunning(sessionId);
    if (asksInput) this.runControls?.refreshWorkState(sessionId);
  }

  // The user's message of a run started from elsewhere, as the message list shows it.
  startedUserMessage(payload, submissionId, input, sessionReferences) {
    return {
      id: `msg-queued-${submissionId ?? payload.turnId}`,
      role: 'user',
      content: input,
      createdAt: this.now(),
      attachments: [],
      metadata: { turnId: payload.turnId, submissionId, followUpMode: 'queue', sessionReferences },
    };
  }

  // Errors inside a started run come through the run's own events.
  handleError(frame) {
    const payload = frame.payload ?? {};
    const submissionId = this.submissionIdOf(frame);
    if (!submissionId || this.handledSubmissionErrors.has(submissionId) || nonBlank(payload.runId)) return;
    const submission = this.referenceSubmissions.get(submissionId);
    const pending = this.pendingSubmissions.get(submissionId);
    if (!submission && !pending) return;
    this.referenceSubmissions.delete(submissionId);
    const sessionId = submission?.targetSessionId ?? pending.sessionId;
    const delivery = submission?.delivery ?? pending.delivery;
    if (delivery === 'new') this.discardSubmission(sessionId, submissionId);
    else this.pendingSubmissions.delete(submissionId);
    if (submission) this.composer?.restoreDraft(submission, sessionId);
    const message = nonBlank(payload.message) ? translateServerText(payload.message) : t('server.request_failed');
    if (delivery === 'new') this.setSessionRuntime(sessionId, 'error', { label: 'common.error', lastError: message });
    if (this.isOpen(sessionId)) this.setStatus(message, 'error');
    this.showToast('error', t('chat.gateway_refused'), [message]);
  }

  handleQueueUpdated(frame) {
    const sessionId = frame.payload?.sessionId;
    if (!nonBlank(sessionId)) return;
    this.store.applyQueueUpdate(sessionId, frame.payload);
    if (this.isOpen(sessionId)) this.renderQueueStrip();
  }

  // ---- streamed events of runs

  observeTurnStarted(reference) {
    this.store.observeTurnStarted(reference);
    const pending = this.pendingSubmissions.get(reference.submissionId);
    if (pending?.delivery !== 'queue') return;
    this.renderQueuedSubmission(reference.submissionId, pending);
    this.pendingSubmissions.delete(reference.submissionId);
  }

  // Only label changes redraw, so a stream of tokens does not redraw the sidebar each time.
  noteRunning(sessionId, label) {
    const current = this.runtimeBySession.get(sessionId);
    if (current?.state === 'running' && current.label === label) return;
    this.setSessionRuntime(sessionId, 'running', { label });
  }

  leaveRunning(sessionId) {
    this.state.runningSessions.delete(sessionId);
    this.state.streamingSessions.delete(sessionId);
  }

  // An agent event of the active run: its turn's state becomes the session's runtime status.
  applyTurnState(event, reference, turn) {
    const { sessionId } = reference;
    if (['turn.completed', 'turn.failed', 'turn.interrupted'].includes(event.type)) this.store.complete(reference);
    const summary = nonBlank(event.summary) ? event.summary : undefined;
    switch (turn?.status) {
      case 'completed':
        this.leaveRunning(sessionId);
        this.setSessionRuntime(sessionId, 'completed');
        break;
      case 'failed':
        this.leaveRunning(sessionId);
        this.setSessionRuntime(sessionId, 'error', { label: summary ?? 'activity.failed_short', lastError: summary });
        break;
      case 'interrupted':
        this.leaveRunning(sessionId);
        this.state.suppressedProgressSessions.delete(sessionId);
        this.setSessionRuntime(sessionId, 'stopped', { label: summary ?? 'activity.interrupted_short' });
        break;
      default:
        this.state.runningSessions.add(sessionId);
        this.state.streamingSessions.add(sessionId);
        this.noteRunning(sessionId, nonBlank(event.item?.title) ? event.item.title : 'activity.working');
        return;
    }
    if (this.isOpen(sessionId)) this.messages.hideTypingIndicator();
    this.updateSendButton();
    this.updateStatusLine();
  }

  // Progress of a run that is not the session's active one (or, for the end, the one that
  // ended last) is dropped; a suppressed session waits for its end.
  acceptsProgress(event) {
    const sessionId = event?.sessionId ?? this.state.currentSession;
    if (this.state.suppressedProgressSessions.has(sessionId)) {
      if (event?.type !== 'complete') return false;
      this.state.suppressedProgressSessions.delete(sessionId);
    }
    const reference = runReference({ ...event, sessionId });
    const known = event?.type === 'complete' ? this.store.matchesActiveOrLatestTerminal(reference) : this.store.matchesActive(reference);
    if (!known) {
      console.debug('[FollowUp] Ignoring event from a retired or unknown run', event);
      return false;
    }
    if (event.type !== 'complete') this.noteRunning(sessionId, event.type === 'tool_start' ? 'activity.working' : 'chat.thinking');
    return true;
  }

  completeRun(event) {
    const sessionId = event.sessionId ?? this.state.currentSession;
    this.store.complete(runReference({ ...event, sessionId }));
    const final = event.status === 'failed' ? 'error'
      : (['waiting_input', 'awaiting_plan_approval'].includes(event.status) ? event.status : 'completed');
    this.leaveRunning(sessionId);
    this.setSessionRuntime(sessionId, final);
    this.updateSendButton();
    this.updateStatusLine();
    return final;
  }

  // ---- stopping the open session's run

  // The stop shows at once; the run's later frames match the retired run and change nothing.
  async stopCurrentRun() {
    const sessionId = this.state.currentSession;
    if (!sessionId || !this.client) return;
    const retired = this.store.retireForStop(sessionId);
    if (this.composer) this.composer.lastSubmitAt = 0;
    this.leaveRunning(sessionId);
    this.messages.dropSessionStream?.(sessionId);
    this.setSessionRuntime(sessionId, 'stopped', { label: 'chat.stop' });
    const queued = (this.store.queue(sessionId)?.items.length ?? 0) > 0;
    if (queued) this.store.markQueuePaused(sessionId, true);
    this.messages.hideTypingIndicator();
    const note = queued ? t('follow_up.stop_hint') : t('activity.interrupted_short');
    this.messages.appendMessage({ id: `msg-stop-${this.now()}`, role: 'assistant', content: `⏹️ ${note}`, createdAt: this.now() });
    this.progress?.completeProgressCard();
    this.timeline.collapseAfterOutput(sessionId, retired?.turnId);
    this.updateSendButton();
    this.updateStatusLine();
    try {
      const reply = await this.client.stopTask(sessionId, retired?.turnId, retired?.runId, retired?.submissionId);
      if (reply?.matched === true) return;
      console.warn('[UI] Gateway did not match the requested active turn; refreshing runtime');
      this.setStatus(t('follow_up.queue_update_failed'), 'error');
    } catch (error) {
      const text = error instanceof Error ? error.message : String(error);
      console.error('[UI] Stop request failed after retry:', error);
      this.setSessionRuntime(sessionId, 'error', { label: 'common.error', lastError: text });
      if (this.isOpen(sessionId)) {
        this.messages.appendMessage({ id: `msg-stop-error-${this.now()}`, role: 'assistant', content: `停止请求未送达 Gateway：${text}`, createdAt: this.now() });
      }
    }
    this.loadChatRuntime(sessionId, true);
  }

  // ---- runtime snapshot

  loadChatRuntime(sessionId, force = false) {
    if (!sessionId || !this.client?.isConnected?.()) return Promise.resolve();
    const inFlight = this.runtimeRequests.get(sessionId);
    if (inFlight && !force) return inFlight.promise;
    const request = { requestedAt: this.now(), runningBefore: this.timeline.captureRunningTurnIds(sessionId) };
    request.promise = this.client.getChatRuntime(sessionId)
      .then((reply) => {
        if (this.runtimeRequests.get(sessionId) === request) this.applySnapshot(sessionId, reply, request);
      })
      .catch((error) => console.debug('[FollowUp] Runtime snapshot unavailable:', error))
      .finally(() => {
        if (this.runtimeRequests.get(sessionId) === request) this.runtimeRequests.delete(sessionId);
      });
    this.runtimeRequests.set(sessionId, request);
    return request.promise;
  }

  applySnapshot(sessionId, reply, { requestedAt, runningBefore }) {
    const snapshot = normalizeRuntimeSnapshot(reply, sessionId);
    const local = this.store.active(sessionId);
    if (local && local.startedAt >= requestedAt) {
      snapshot.activeTurn = { ...local };
    } else if (snapshot.activeTurn && typeof snapshot.activeTurn === 'object') {
      const reference = runReference({ ...snapshot.activeTurn, sessionId });
      const isActive = this.store.matchesActive(reference);
      const endedRun = !isActive && matchesRun(this.store.latestTerminalBySession.get(sessionId), reference);
      const shownFinished = reference.turnId && this.timeline.isTerminalTurn(sessionId, reference.turnId);
      if (endedRun || shownFinished) snapshot.activeTurn = isActive || !local ? null : { ...local };
    }
    this.store.applyRuntimeSnapshot(snapshot);
    const active = this.store.active(sessionId);
    this.timeline.reconcileRuntime(sessionId, active?.turnId, requestedAt, runningBefore);
    if (this.runControls?.hasPendingClarification(sessionId)) {
      this.setSessionRuntime(sessionId, 'waiting_input', { label: 'user_input.waiting' });
    } else if (active) {
      this.state.runningSessions.add(sessionId);
      this.setSessionRuntime(sessionId, 'running', { label: 'chat.thinking' });
    } else {
      this.state.runningSessions.delete(sessionId);
      this.state.streamingSessions.delete(sessionId);
      if (this.runtimeBySession.get(sessionId)?.state === 'running') this.setSessionRuntime(sessionId, 'idle');
    }
    if (this.isOpen(sessionId)) this.updateSendButton();
  }

  refreshChatRuntime(force = false) {
    this.renderQueueStrip();
    const sessionId = this.state.currentSession;
    if (!sessionId) {
      this.runtimeLoadedSession = null;
      return;
    }
    if (!force && this.runtimeLoadedSession === sessionId) return;
    this.runtimeLoadedSession = sessionId;
    this.loadChatRuntime(sessionId, force);
  }
}
