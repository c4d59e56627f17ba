// The run controls above the composer: the work-mode select, the plan questions and plan
// approval panel, the clarification panel, the goal strip and the plan document preview. The
// page never moves a plan or goal itself; it sends the user's choice and applies the work state
// that comes back or is pushed.

import { t } from '../i18n/index.js';
import { toViewMessages } from '../chat/message-html.js';
import { createQuestionForm } from './question-form.js';
import { createPlanApprovalForm } from './plan-approval.js';
import { drawGoalStrip } from './goal-strip.js';
import { UserInputPanel } from './user-input-panel.js';
import {
  goalReportMessage, goalViewModel, isGoalActive, isGoalRunning, isWorkStateFrame, normalizeWorkMode, pendingClarification,
  planDocumentPreview, planInputAnswers, planPreviewMessage,
} from './work-state.js';

const errorText = (error) => (error instanceof Error ? error.message : String(error ?? ''));
const replyState = (reply) => (reply && typeof reply === 'object' && reply.state && typeof reply.state === 'object' ? reply.state : reply);
const REPORT_HIGHLIGHT_MS = 1600;

export class RunControls {
  // deps: client, state (page-wide conversation state), runtime (ChatRuntime), messages
  // (MessageList), elements {goalStrip, planPanel, userInputPanel, inputRow, container, select},
  // setStatus, showConfirm, newId.
  constructor({ client, state, runtime, messages, elements, setStatus, showConfirm, newId = () => crypto.randomUUID() }) {
    this.client = client;
    this.state = state;
    this.runtime = runtime;
    this.messages = messages;
    this.elements = elements;
    this.setStatus = setStatus;
    this.showConfirm = showConfirm;
    this.newId = newId;
    this.workStateBySession = new Map();
    this.workStateVersionBySession = new Map();
    this.pendingMode = 'normal';
    this.dismissedGoals = new Set();
    this.planDrafts = new Map();
    this.approvalDrafts = new Map();
    this.planForm = null;
    this.stashedText = new Map();
    this.interactionSession = null;
    this.userInputPanel = new UserInputPanel(elements.userInputPanel, this, { newId });
    runtime.runControls = this;
    messages.mergeHistory = (list, sessionId) => this.mergePlanPreview(list, this.stateOf(sessionId));
  }

  // ---- work states

  stateOf(sessionId) {
    return this.workStateBySession.get(sessionId) ?? null;
  }

  versionOf(sessionId) {
    return this.workStateVersionBySession.get(sessionId) ?? 0;
  }

  hasPendingClarification(sessionId) {
    return Boolean(pendingClarification(this.stateOf(sessionId)));
  }

  isGoalRunning(sessionId) {
    return isGoalRunning(this.stateOf(sessionId)?.goal);
  }

  currentWorkState() {
    return this.stateOf(this.state.currentSession);
  }

  isLocalSession(sessionId = this.state.currentSession) {
    return Boolean(sessionId) && !String(sessionId).startsWith('cloud:') && !this.state.activeCloudChatroom && !this.state.routerActive;
  }

  currentWorkMode() {
    const sessionId = this.state.currentSession;
    if (!sessionId) return normalizeWorkMode(this.pendingMode);
    if (!this.isLocalSession(sessionId)) return 'normal';
    return normalizeWorkMode(this.stateOf(sessionId)?.mode ?? this.pendingMode);
  }

  // What a submission says of the work mode: a paused goal takes a normal message.
  submissionMode(sessionId) {
    const state = sessionId ? this.stateOf(sessionId) : null;
    let mode = this.currentWorkMode();
    if (mode === 'goal' && isGoalActive(state?.goal) && !isGoalRunning(state.goal)) mode = 'normal';
    const fields = { mode };
    if (state?.plan?.id) Object.assign(fields, { planId: state.plan.id, planRevision: state.plan.revision });
    return fields;
  }

  handleWorkStateFrame(frame) {
    if (frame?.type === 'work.state.updated' && isWorkStateFrame(frame.payload)) this.applyWorkState(frame.payload);
  }

  applyWorkState(state) {
    if (!isWorkStateFrame(state)) return;
    const { sessionId } = state;
    const hadClarification = Boolean(pendingClarification(this.stateOf(sessionId)));
    this.workStateBySession.set(sessionId, state);
    this.workStateVersionBySession.set(sessionId, this.versionOf(sessionId) + 1);
    const clarification = pendingClarification(state);
    if (clarification) {
      this.runtime.setSessionRuntime(sessionId, 'waiting_input', { label: 'user_input.waiting' });
    } else if (hadClarification && this.runtime.runtimeState(sessionId)?.state === 'waiting_input') {
      this.runtime.setSessionRuntime(sessionId, this.runtime.store.active(sessionId) ? 'running' : 'idle');
    }
    if (sessionId !== this.state.currentSession) return;
    const planStatus = clarification ? undefined : state.plan?.status;
    this.applyPlanRuntime(sessionId, state, planStatus);
    if (!clarification) this.applyGoalRuntime(sessionId, state.goal);
    this.renderGoalStrip(state);
    this.runtime.renderQueueStrip();
    if (planStatus === 'awaiting_approval') {
      if (this.messages.stream) this.messages.finishStreamingMessage('');
      this.showPlanPreview(state);
    }
    this.renderWorkMode();
    this.refreshInteractionPanels();
    this.runtime.updateSendButton();
  }

  applyPlanRuntime(sessionId, state, status) {
    const runtime = this.runtime;
    if (status === 'waiting_input' && state.pendingInput) {
      runtime.setSessionRuntime(sessionId, 'waiting_input', { label: 'plan.waiting_choice' });
    } else if (status === 'awaiting_approval') {
      runtime.setSessionRuntime(sessionId, 'awaiting_plan_approval', { label: 'plan.waiting_approval' });
    } else if ((status === 'approved' || status === 'executing') && runtime.isSessionBusy(sessionId)) {
      runtime.setSessionRuntime(sessionId, 'running', { label: 'plan.executing_approved' });
    } else if (status === 'completed') {
      runtime.setSessionRuntime(sessionId, 'completed');
    } else if (status === 'saved' || status === 'cancelled') {
      runtime.setSessionRuntime(sessionId, 'idle');
    }
  }

  applyGoalRuntime(sessionId, goal) {
    if (!goal) return;
    const runtime = this.runtime;
    const rounds = Array.isArray(goal.rounds) ? goal.rounds : [];
    const last = rounds.at(-1);
    if (['running', 'pausing', 'deriving'].includes(goal.status) && last?.status === 'running') {
      runtime.setSessionRuntime(sessionId, 'running', { label: t('goal.running_round', last.round) });
    } else if (goal.status === 'paused') {
      runtime.setSessionRuntime(sessionId, 'idle');
    } else if (goal.status === 'achieved') {
      runtime.setSessionRuntime(sessionId, 'completed');
    } else if (goal.status === 'stopped') {
      runtime.setSessionRuntime(sessionId, 'error', { label: `goal.stop_reason.${goal.stopReason || 'no_progress'}` });
    }
  }

  // Reloads the work state and the clarification messages of a session.
  async refreshWorkState(sessionId) {
    if (!this.client || !sessionId || String(sessionId).startsWith('cloud:')) return;
    const version = this.versionOf(sessionId);
    try {
      const reply = await this.client.getWorkState(sessionId);
      if (this.versionOf(sessionId) === version) this.applyWorkState(replyState(reply));
      if (sessionId === this.state.currentSession) await this.insertClarificationMessages(sessionId);
      this.refreshInteractionPanels();
    } catch (error) {
      console.debug('[UserInput] State recovery unavailable:', error);
    }
  }

  async insertClarificationMessages(sessionId) {
    const page = await this.client.getMessages(sessionId, 20, 0);
    const loaded = await toViewMessages(page?.messages ?? [], this.messages.call);
    if (sessionId !== this.state.currentSession) return;
    const kinds = new Set(['user_input_question', 'user_input_answer', 'user_input_cancelled']);
    const container = this.messages.container;
    for (const message of loaded) {
      if (!kinds.has(message?.metadata?.kind) || !message.id) continue;
      if (this.messages.hasMessage(message.id)) continue;
      const shown = [...container.querySelectorAll('[data-message-id]')];
      const node = this.messages.appendMessage(message);
      if (!node) continue;
      const later = shown.find((other) => Number(other.dataset.messageCreatedAt) > (message.createdAt ?? 0));
      if (later) container.insertBefore(node, later);
    }
  }

  // ---- panels

  refreshInteractionPanels() {
    const sessionId = this.state.currentSession;
    if (!this.isLocalSession(sessionId)) {
      this.hideInteractionPanels();
      return;
    }
    const state = this.stateOf(sessionId);
    const clarification = pendingClarification(state);
    if (clarification) {
      this.closePlanForm();
      this.userInputPanel.reconcile(sessionId, clarification);
    } else {
      this.userInputPanel.reconcile(sessionId, null);
      const status = state?.plan?.status;
      if (status === 'waiting_input' && state.pendingInput) this.showPlanInputForm(sessionId, state);
      else if (status === 'awaiting_approval') this.showPlanApprovalForm(sessionId, state);
      else this.closePlanForm();
    }
    this.showSection(this.elements.userInputPanel, this.userInputPanel.isOpen);
    this.showSection(this.elements.planPanel, Boolean(this.planForm));
    this.setInteractionActive(sessionId, this.userInputPanel.isOpen || Boolean(this.planForm));
  }

  hideInteractionPanels() {
    this.userInputPanel.dispose();
    this.closePlanForm();
    this.showSection(this.elements.userInputPanel, false);
    this.showSection(this.elements.planPanel, false);
    if (this.interactionSession) this.setInteractionActive(this.interactionSession, false);
  }

  showSection(section, open) {
    section.hidden = !open;
    section.classList.toggle('active', open);
  }

  // While a panel is open the composer row steps aside; its text waits for the panel to close.
  setInteractionActive(sessionId, active) {
    const { inputRow, container } = this.elements;
    const composer = this.runtime.composer;
    if (active) {
      if (!this.stashedText.has(sessionId)) {
        this.stashedText.set(sessionId, composer?.text() ?? '');
        composer?.setText('');
      }
      this.interactionSession = sessionId;
      this.messages.hideTypingIndicator();
    } else if (this.interactionSession === sessionId || this.stashedText.has(sessionId)) {
      const stored = this.stashedText.get(sessionId);
      this.stashedText.delete(sessionId);
      if (sessionId !== this.state.currentSession) {
        if (composer && stored && !composer.sessionDrafts.get(sessionId)?.trim()) composer.sessionDrafts.set(sessionId, stored);
      } else if (composer && stored && !composer.text().trim()) {
        composer.setText(stored);
      }
      composer?.autoResizeInput?.();
      if (this.interactionSession === sessionId) this.interactionSession = null;
    }
    inputRow?.classList.toggle('plan-interaction-active', active);
    container?.classList.toggle('plan-interaction-active', active);
  }

  closePlanForm() {
    this.planForm?.dispose();
    this.planForm = null;
  }

  showPlanInputForm(sessionId, state) {
    const request = state.pendingInput;
    const key = `${sessionId}:${request.id}`;
    if (this.planForm?.key === key) {
      this.planForm.update?.();
      return;
    }
    this.closePlanForm();
    if (!this.planDrafts.has(key)) this.planDrafts.set(key, { answers: {}, busy: false, error: null });
    const draft = this.planDrafts.get(key);
    draft.busy = false;
    const form = createQuestionForm(this.elements.planPanel, {
      request,
      draft,
      title: t('plan.confirm_options'),
      submitLabel: t('plan.submit_all'),
      onSubmit: () => this.resolvePlanInput(sessionId, state.plan.id, request, key, draft, form),
    });
    this.planForm = { key, update: () => form.update(), dispose: () => form.dispose() };
  }

  async resolvePlanInput(sessionId, planId, request, key, draft, form) {
    if (!this.client) {
      draft.error = t('app.gateway_not_connected');
      form.update();
      return;
    }
    const version = this.versionOf(sessionId);
    draft.busy = true;
    draft.error = null;
    form.update();
    try {
      const reply = await this.client.resolvePlanInput(sessionId, planId, request.id, planInputAnswers(request, draft), this.newId());
      this.planDrafts.delete(key);
      const state = replyState(reply);
      if (this.versionOf(sessionId) === version && this.stateOf(sessionId)?.pendingInput?.id === request.id) this.applyWorkState(state);
    } catch (error) {
      draft.busy = false;
      draft.error = errorText(error);
      form.update();
    }
  }

  showPlanApprovalForm(sessionId, state) {
    const { plan } = state;
    const key = `${sessionId}:${plan.id}:${plan.revision}`;
    if (this.planForm?.key === key) return;
    this.closePlanForm();
    if (!this.approvalDrafts.has(key)) this.approvalDrafts.set(key, { choice: null, instruction: '' });
    const form = createPlanApprovalForm(this.elements.planPanel, {
      plan,
      draft: this.approvalDrafts.get(key),
      onPrimary: (choice, instruction) => this.planAction(sessionId, plan, key, choice, instruction),
      onCancel: () => this.planAction(sessionId, plan, key, 'cancel'),
    });
    this.planForm = { key, dispose: () => form.dispose() };
  }

  async planAction(sessionId, plan, key, choice, instruction) {
    const client = this.client;
    try {
      if (!client) throw new Error(t('app.gateway_not_connected'));
      let reply;
      if (choice === 'execute') reply = await client.approvePlan(sessionId, plan.id, plan.revision, this.newId());
      else if (choice === 'revise') reply = await client.revisePlan(sessionId, plan.id, instruction, this.newId());
      else if (choice === 'save') reply = await client.savePlan(sessionId, plan.id);
      else reply = await client.cancelPlan(sessionId, plan.id);
      this.approvalDrafts.delete(key);
      this.applyWorkState(replyState(reply));
      if (choice === 'execute') this.runtime.setSessionRuntime(sessionId, 'running', { label: 'plan.executing_approved' });
      if (choice === 'revise') this.runtime.setSessionRuntime(sessionId, 'running', { label: 'plan.revising' });
    } catch (error) {
      this.setStatus(errorText(error), 'error');
    }
  }

  // ---- plan preview

  showPlanPreview(state, turnId) {
    const preview = planDocumentPreview(state);
    if (!preview) return;
    this.messages.container.querySelectorAll('.plan-document-preview').forEach((node) => node.remove());
    this.messages.appendMessage(planPreviewMessage(preview, turnId));
  }

  // A loaded history shows the current preview in place of stored ones, and a plan that waits
  // for approval shows its preview even when none was stored.
  mergePlanPreview(messages, state) {
    const preview = planDocumentPreview(state);
    if (!preview) return messages;
    const isPreview = (message) => message?.metadata?.kind === 'plan_document_preview' || message?.metadata?.planDocumentPreview === true;
    const stored = messages.filter(isPreview);
    if (!stored.length && state.plan.status !== 'awaiting_approval') return messages;
    const turnId = stored.at(-1)?.metadata?.turnId;
    return [...messages.filter((message) => !isPreview(message)), planPreviewMessage(preview, turnId)]
      .sort((a, b) => (a.createdAt ?? 0) - (b.createdAt ?? 0));
  }

  // ---- work-mode select

  renderWorkMode() {
    const select = this.elements.select;
    if (!select) return;
    const sessionId = this.state.currentSession;
    const local = !sessionId || this.isLocalSession(sessionId);
    const state = this.stateOf(sessionId);
    const planWaits = ['waiting_input', 'awaiting_approval'].includes(state?.plan?.status);
    select.value = local ? this.currentWorkMode() : 'normal';
    select.disabled = !local || planWaits || Boolean(pendingClarification(state));
    const title = local ? t('goal.mode_title') : t('plan.local_only');
    select.title = title;
    select.closest('label')?.setAttribute('title', title);
    for (const option of select.options) option.textContent = t(`plan.mode_${option.value}`);
  }

  async changeWorkMode(value) {
    const mode = normalizeWorkMode(value);
    const sessionId = this.state.currentSession;
    if (mode === this.currentWorkMode()) return;
    if (sessionId && !this.isLocalSession(sessionId)) {
      this.renderWorkMode();
      return;
    }
    if (!sessionId) {
      this.pendingMode = mode;
      this.renderWorkMode();
      return;
    }
    try {
      if (!this.client) throw new Error(t('app.gateway_not_connected'));
      const goal = this.stateOf(sessionId)?.goal;
      if (isGoalActive(goal)) {
        if (!(await this.showConfirm(t('goal.confirm_cancel_for_mode')))) {
          this.renderWorkMode();
          return;
        }
        this.applyWorkState(replyState(await this.client.cancelGoal(sessionId, goal.id, this.newId())));
      }
      this.applyWorkState(replyState(await this.client.setWorkMode(sessionId, mode)));
    } catch (error) {
      console.error('[WorkMode] Failed to update:', error);
      this.renderWorkMode();
      this.setStatus(errorText(error), 'error');
    }
  }

  // ---- goals

  renderGoalStrip(state = this.currentWorkState()) {
    const strip = this.elements.goalStrip;
    const goal = state?.goal;
    if (!state || state.sessionId !== this.state.currentSession || !goal || this.dismissedGoals.has(goal.id)) {
      strip.hidden = true;
      strip.replaceChildren();
      return;
    }
    strip.hidden = false;
    drawGoalStrip(strip, goalViewModel(goal), (action, goalId) => this.runGoalAction(action, goalId));
    if (!isGoalActive(goal) && goal.finalReport) this.ensureGoalReport(goal);
  }

  // Once in the view: a history reload that dropped it brings it back with the next state.
  ensureGoalReport(goal) {
    const id = `goal-report-${goal.id}`;
    if (this.messages.hasMessage(id)) return;
    this.messages.appendMessage(goalReportMessage(goal));
  }

  viewGoalReport(goalId) {
    const node = this.messages.revealMessage(`goal-report-${goalId}`);
    if (!node) {
      this.setStatus(t('goal.report_missing'), 'ready');
      return;
    }
    node.scrollIntoView({ behavior: 'smooth', block: 'start' });
    node.classList.add('goal-report-highlight');
    setTimeout(() => node.classList.remove('goal-report-highlight'), REPORT_HIGHLIGHT_MS);
  }

  async runGoalAction(action, goalId) {
    const sessionId = this.state.currentSession;
    const client = this.client;
    if (action === 'view_report') {
      this.viewGoalReport(goalId);
      return;
    }
    if (action === 'dismiss') {
      this.dismissedGoals.add(goalId);
      this.renderGoalStrip();
      try {
        this.applyWorkState(replyState(await client.dismissGoal(sessionId, goalId)));
      } catch (error) {
        console.warn('[Goal] dismiss failed:', error);
      }
      return;
    }
    try {
      let reply;
      if (action === 'pause') reply = await client.pauseGoal(sessionId, goalId);
      else if (action === 'resume') reply = await client.resumeGoal(sessionId, goalId, this.newId());
      else if (action === 'cancel') {
        if (!(await this.showConfirm(t('goal.confirm_cancel')))) return;
        reply = await client.cancelGoal(sessionId, goalId, this.newId());
      } else return;
      this.applyWorkState(replyState(reply));
    } catch (error) {
      console.error('[Goal] action failed:', error);
      this.setStatus(`${t('goal.action_failed')}: ${errorText(error)}`, 'error');
    }
  }

  // After a "goal_active" acceptance: keep the goal and give the text back, or suspend the goal
  // and send the text again as a new normal submission.
  async replaceActiveGoal(sessionId, goalId, submission) {
    const composer = this.runtime.composer;
    const restore = () => composer?.restoreDraft(submission, sessionId);
    if (!(await this.showConfirm(t('goal.confirm_replace')))) {
      restore();
      this.setStatus(t('goal.replaced_restored'), 'ready');
      return;
    }
    try {
      this.applyWorkState(replyState(await this.client.suspendGoal(sessionId, goalId)));
    } catch (error) {
      restore();
      this.setStatus(`${t('goal.action_failed')}: ${errorText(error)}`, 'error');
      return;
    }
    composer?.resubmit(submission, sessionId);
  }

  // ---- page life

  // A conversation was opened: its panels, strip and select follow it.
  syncSession() {
    const sessionId = this.state.currentSession;
    this.hideInteractionPanels();
    this.renderGoalStrip();
    this.renderWorkMode();
    if (sessionId && this.isLocalSession(sessionId)) {
      this.refreshInteractionPanels();
      this.refreshWorkState(sessionId);
    }
  }
}
