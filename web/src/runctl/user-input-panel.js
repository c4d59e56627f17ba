// The clarification panel: the question form of the open session's pending request, its
// drafts per session and request, and the resolve and cancel requests.

import { t } from '../i18n/index.js';
import { createQuestionForm } from './question-form.js';
import { isSameUserInputRequest, submissionFor, userInputAnswers } from './work-state.js';

const errorText = (error) => (error instanceof Error ? error.message : String(error ?? ''));

export class UserInputPanel {
  // controls: the RunControls that own the work states.
  constructor(section, controls, { newId = () => crypto.randomUUID() } = {}) {
    this.section = section;
    this.controls = controls;
    this.newId = newId;
    this.drafts = new Map();
    this.form = null;
    this.shown = null;
  }

  draftOf(sessionId, requestId) {
    const key = `${sessionId}\u0000${requestId}`;
    if (!this.drafts.has(key)) this.drafts.set(key, { answers: {}, busy: false, error: null });
    return { key, draft: this.drafts.get(key) };
  }

  get isOpen() {
    return Boolean(this.form);
  }

  reconcile(sessionId, request) {
    if (!request || request.sessionId && request.sessionId !== sessionId) {
      this.dispose();
      return;
    }
    const shown = this.shown;
    if (this.form && shown?.sessionId === sessionId && shown.request.id === request.id && shown.request.updatedAt === request.updatedAt) {
      this.form.update();
      return;
    }
    this.dispose();
    const { key, draft } = this.draftOf(sessionId, request.id);
    draft.busy = false;
    this.shown = { sessionId, request, key, draft };
    this.form = createQuestionForm(this.section, {
      request,
      draft,
      title: t('user_input.title'),
      submitLabel: t('user_input.submit'),
      cancelLabel: t('user_input.cancel'),
      onSubmit: () => this.send('resolve'),
      onCancel: () => this.send('cancel'),
    });
  }

  async send(kind) {
    const shown = this.shown;
    if (!shown || shown.draft.busy) return;
    const { sessionId, request, key, draft } = shown;
    const { client } = this.controls;
    draft.error = null;
    if (!client) {
      draft.error = t('app.gateway_not_connected');
      this.form?.update();
      return;
    }
    const version = this.controls.versionOf(sessionId);
    draft.busy = true;
    this.form?.update();
    try {
      let reply;
      if (kind === 'resolve') {
        const answers = userInputAnswers(request, draft);
        reply = await client.resolveUserInput(sessionId, request.id, answers, submissionFor(draft, answers, this.newId));
      } else {
        reply = await client.cancelUserInput(sessionId, request.id);
      }
      this.drafts.delete(key);
      const unchanged = this.controls.versionOf(sessionId) === version
        && isSameUserInputRequest(this.controls.stateOf(sessionId), request);
      if (this.shown === shown) this.dispose();
      if (unchanged && reply?.state) this.controls.applyWorkState(reply.state);
      this.controls.refreshWorkState(sessionId);
    } catch (error) {
      draft.busy = false;
      draft.error = errorText(error) || t('common.unknown_error');
      if (this.shown === shown) this.form?.update();
    }
  }

  dispose() {
    this.form?.dispose();
    this.form = null;
    this.shown = null;
  }
}
