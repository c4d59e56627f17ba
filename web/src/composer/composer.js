// The input box under the message list: text, attachment and reference chips, the send button,
// and the submission that hands all of it to the gateway.

import { invoke, onDragDropEvent, readFile, stat } from '../host/index.js';
import { t } from '../i18n/index.js';
import { isSubmitKey } from '../gateway/run-state.js';
import { escapeHtml, formatFileSize, getFileIconClass, getFileIconLabel, readFileAsBase64 } from '../util/format.js';
import {
  attachmentType, droppedAttachment, hasAttachment, imageMimeType, pasteExtension, pathParts, recordingAttachment, wantsPreview,
} from './attachments.js';
import { errorText, restoredText, submissionContent } from './submission.js';
import { MAX_SESSION_REFERENCES, normalizeSessionReferences, parseSessionReferences } from './references.js';
import { SessionReferenceDrags, referenceIcon } from './reference-drag.js';

const REPEAT_GUARD_MS = 500;
const MAX_INPUT_HEIGHT = 200;
const SEND_ICON = '<svg viewBox="0 0 24 24" width="18" height="18" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><path d="M22 2 11 13"/><path d="M22 2 15 22l-4-9-9-4 20-7z"/></svg>';
const STOP_ICON = '<svg viewBox="0 0 24 24" width="14" height="14" aria-hidden="true"><rect x="5" y="5" width="14" height="14" rx="2" fill="currentColor"/></svg>';

const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

export class Composer {
  // deps: client, state, runtime (ChatRuntime), messages, progress, timeline, setStatus,
  // createSession (makes and opens a conversation for a submission without one),
  // stopRun (stops the open session's run), call, isMac, now.
  constructor(root, deps) {
    this.root = root;
    this.deps = deps;
    this.state = deps.state;
    this.runtime = deps.runtime;
    this.call = deps.call ?? invoke;
    this.now = deps.now ?? (() => Date.now());
    this.attachments = [];
    this.references = [];
    this.sessionDrafts = new Map();
    this.referenceDrafts = new Map();
    this.lastSubmitAt = 0;
    this.shownSession = this.state.currentSession;
    this.elements = {
      container: root.querySelector('.input-container'),
      input: root.getElementById('message-input'),
      send: root.getElementById('send-btn'),
      attachments: root.getElementById('attachment-preview'),
      references: root.getElementById('session-reference-preview'),
      inputArea: root.getElementById('input-area'),
      workspace: root.getElementById('workspace'),
    };
    this.releases = [];
    this.drags = new SessionReferenceDrags(this);
    this.runtime.composer = this;
    this.wire();
    this.renderAttachments();
    this.renderSessionReferences();
  }

  dispose() {
    this.releases.forEach((release) => release());
    this.drags.dispose();
  }

  listen(target, type, handler, options) {
    target.addEventListener(type, handler, options);
    this.releases.push(() => target.removeEventListener(type, handler, options));
  }

  wire() {
    const { input, send, attachments, references } = this.elements;
    this.listen(input, 'keydown', (event) => this.onKeyDown(event));
    this.listen(input, 'input', () => {
      this.autoResizeInput();
      this.runtime.updateSendButton();
    });
    this.listen(input, 'paste', (event) => this.onPaste(event));
    this.listen(send, 'click', () => this.onSendClick());
    this.listen(attachments, 'click', (event) => this.onRemoveAttachment(event));
    this.listen(references, 'click', (event) => this.onRemoveReference(event));
    this.wireFileDrops();
  }

  // ---- payload and the send button

  text() {
    return this.elements.input.value;
  }

  hasPayload() {
    return this.text().trim() !== '' || this.attachments.length > 0 || this.references.length > 0;
  }

  isSendBlocked() {
    return Boolean(this.state.activeCloudChatroom) && this.state.cloudLoggedIn === false;
  }

  renderSendButton(mode, running) {
    const button = this.elements.send;
    const stop = mode === 'stop';
    button.classList.toggle('is-stop', stop);
    button.innerHTML = stop ? STOP_ICON : SEND_ICON;
    const label = stop ? t('chat.stop') : t(running ? 'follow_up.send_queue' : 'chat.send');
    button.title = label;
    button.setAttribute('aria-label', label);
    button.disabled = mode === 'disabled';
    button.dataset.mode = mode;
  }

  onSendClick() {
    const { mode } = this.runtime.sendButtonMode();
    if (mode === 'stop') {
      if (this.now() - this.lastSubmitAt < REPEAT_GUARD_MS) return;
      this.deps.stopRun?.();
    } else if (mode === 'send' || mode === 'queue') {
      this.submitComposer();
    }
  }

  onKeyDown(event) {
    if (!isSubmitKey(event)) return;
    event.preventDefault();
    const steerKey = this.deps.isMac ? event.metaKey : event.ctrlKey;
    this.submitComposer({ preferSteer: steerKey });
  }

  autoResizeInput() {
    const { input } = this.elements;
    input.style.height = 'auto';
    const height = Math.min(input.scrollHeight, MAX_INPUT_HEIGHT);
    input.style.height = `${height}px`;
    input.style.overflowY = input.scrollHeight > MAX_INPUT_HEIGHT ? 'auto' : 'hidden';
  }

  focus() {
    this.elements.input.focus();
  }

  setText(text) {
    this.elements.input.value = text;
    this.autoResizeInput();
  }

  // ---- the cloud sign-in gate

  setComposerEnabled() {
    const blocked = this.isSendBlocked();
    this.elements.input.disabled = blocked;
    // The voice controls mark their own unavailability with a class; this gate is the attribute.
    for (const id of ['mic-btn', 'voice-mode-btn']) {
      const button = this.root.getElementById(id);
      if (button) button.disabled = blocked;
    }
    this.elements.input.placeholder = t(blocked ? 'chat.cloud_login_hint' : 'chat.input_placeholder');
    if (blocked) this.elements.send.disabled = true;
    else this.runtime.updateSendButton();
  }

  acceptsDrops() {
    const { input, inputArea } = this.elements;
    const planOpen = this.root.getElementById('plan-interaction')?.classList.contains('active');
    return !planOpen && !input.disabled && Boolean(inputArea) && !inputArea.classList.contains('hidden');
  }

  // ---- submitting

  submitComposer({ preferSteer = false } = {}) {
    if (this.now() - this.lastSubmitAt < REPEAT_GUARD_MS) return;
    const sessionId = this.state.currentSession;
    const text = this.text().trim();
    const references = normalizeSessionReferences([], this.references, sessionId);
    const displayContent = text || (references.length ? t('chat.session_reference_default_prompt') : '');
    if (!displayContent && !this.attachments.length) return;
    this.lastSubmitAt = this.now();
    let delivery = this.runtime.submissionDelivery(preferSteer);
    if (references.length && this.state.activeCloudChatroom && delivery === 'steer') delivery = 'queue';
    const submissionId = crypto.randomUUID();
    const active = sessionId ? this.runtime.store.active(sessionId) : null;
    this.deps.cancelSpeech?.();
    const recordings = this.attachments.filter((item) => item.type === 'recording');
    const sent = this.attachments.filter((item) => item.type !== 'recording').map(({ path, name, size, ext }) => ({ path, name, size, ext }));
    const shown = this.attachments.map(({ name, ext, size, thumbnailUrl }) => ({ name, ext, size, thumbnailUrl }));
    this.clearComposer(sessionId);
    if (sessionId) {
      this.runtime.pendingSubmissions.set(submissionId, {
        sessionId, delivery, displayContent, attachments: shown.length ? shown : undefined, sessionReferences: references, rendered: delivery === 'new',
      });
    }
    if (delivery === 'new' && sessionId) this.beginNewRun(sessionId, submissionId, displayContent, shown, references);
    this.runtime.updateSendButton();
    this.runtime.updateStatusLine();
    const submission = {
      content: submissionContent(displayContent, recordings),
      displayContent,
      attachments: sent,
      messageAttachments: shown,
      sessionReferences: references,
      submissionId,
      delivery,
      targetSessionId: sessionId ?? undefined,
      targetTurnId: active?.turnId,
      targetRunId: active?.runId,
      source: this.state.activeCloudChatroom ? 'cloud' : 'local',
      chatroomId: this.state.activeCloudChatroom ?? undefined,
      agentId: this.state.selectedAgentId ?? undefined,
      approvalMode: this.runtime.approvalModeOf(sessionId),
      ...(this.runtime.runControls?.submissionMode(sessionId) ?? { mode: 'normal' }),
    };
    return nextTurn().then(() => this.dispatchSubmission(submission));
  }

  // A submission sent again as a new normal run (after the goal it met was suspended).
  resubmit(previous, sessionId) {
    const submissionId = crypto.randomUUID();
    const submission = {
      ...previous, submissionId, delivery: 'new', mode: 'normal', targetSessionId: sessionId, targetTurnId: undefined, targetRunId: undefined,
    };
    delete submission.planId;
    delete submission.planRevision;
    this.runtime.pendingSubmissions.set(submissionId, {
      sessionId, delivery: 'new', displayContent: submission.displayContent, attachments: submission.messageAttachments,
      sessionReferences: submission.sessionReferences, rendered: sessionId === this.state.currentSession,
    });
    if (sessionId === this.state.currentSession) {
      this.beginNewRun(sessionId, submissionId, submission.displayContent, submission.messageAttachments ?? [], submission.sessionReferences ?? []);
    }
    return this.dispatchSubmission(submission);
  }

  clearComposer(sessionId) {
    this.releasePreviews(this.attachments.filter((item) => item.type !== 'image'));
    this.attachments = [];
    this.references = [];
    if (sessionId) this.referenceDrafts.delete(sessionId);
    this.setText('');
    this.renderAttachments();
    this.renderSessionReferences();
  }

  // The user's message shows at once with the typing indicator.
  beginNewRun(sessionId, submissionId, displayContent, shown, references) {
    this.state.suppressedProgressSessions.delete(sessionId);
    this.runtime.store.beginOptimistic(sessionId, submissionId);
    this.runtime.markRunning(sessionId);
    this.runtime.showUserMessage(submissionId, {
      id: `msg-${submissionId}`,
      role: 'user',
      content: displayContent,
      createdAt: this.now(),
      attachments: shown,
      metadata: { submissionId, sessionReferences: references },
    });
  }

  async dispatchSubmission(submission) {
    const { submissionId, delivery } = submission;
    let sessionId = submission.targetSessionId;
    try {
      if (!sessionId) {
        sessionId = await this.createSessionForSubmit();
        submission.targetSessionId = sessionId;
      }
      if (!this.runtime.pendingSubmissions.has(submissionId)) {
        this.runtime.pendingSubmissions.set(submissionId, {
          sessionId, delivery, displayContent: submission.displayContent, attachments: submission.messageAttachments,
          sessionReferences: submission.sessionReferences, rendered: false,
        });
      }
      if (delivery === 'new') this.startRun(sessionId, submission);
      if (!this.deps.client?.isConnected?.()) throw new Error('Gateway 未连接');
      // A local run takes its models from the working mode: a switch still on its way is
      // waited for, and one that failed fails the send with its error.
      if (submission.source === 'local') await this.deps.workingModeSwitch?.();
      this.runtime.referenceSubmissions.set(submissionId, { ...submission });
      await this.deps.client.submitChat(submission.content, sessionId, submission.attachments.length ? submission.attachments : undefined, {
        source: submission.source,
        chatroomId: submission.chatroomId,
        agentId: submission.agentId,
        approvalMode: submission.approvalMode,
        mode: submission.mode,
        planId: submission.planId,
        planRevision: submission.planRevision,
        delivery,
        targetTurnId: submission.targetTurnId,
        targetRunId: submission.targetRunId,
        submissionId,
        fallback: delivery === 'steer' ? 'queue' : undefined,
        sessionReferences: submission.sessionReferences.map((reference) => ({ sessionId: reference.sessionId })),
      });
    } catch (error) {
      this.failSubmission(sessionId, submission, errorText(error));
    } finally {
      if (sessionId && sessionId === this.state.currentSession) {
        this.runtime.updateSendButton();
        this.runtime.updateStatusLine();
      }
    }
  }

  startRun(sessionId, submission) {
    const { submissionId } = submission;
    this.state.markNonEmpty(sessionId);
    this.state.suppressedProgressSessions.delete(sessionId);
    if (!this.runtime.store.active(sessionId)) this.runtime.store.beginOptimistic(sessionId, submissionId);
    this.runtime.markRunning(sessionId);
    if (sessionId !== this.state.currentSession) return;
    this.deps.progress?.forget();
    const pending = this.runtime.pendingSubmissions.get(submissionId);
    if (pending && !pending.rendered) {
      pending.rendered = true;
      this.runtime.showUserMessage(submissionId, {
        id: `msg-${submissionId}`,
        role: 'user',
        content: submission.displayContent,
        createdAt: this.now(),
        attachments: submission.messageAttachments,
        metadata: { submissionId, sessionReferences: submission.sessionReferences },
      });
    }
  }

  failSubmission(sessionId, submission, message) {
    const { submissionId, delivery } = submission;
    if (sessionId) {
      if (delivery === 'new' && this.runtime.store.isSubmissionActive(sessionId, submissionId)) {
        this.runtime.store.complete({ sessionId, submissionId });
      }
      this.state.streamingSessions.delete(sessionId);
      this.state.runningSessions.delete(sessionId);
      this.runtime.setSessionRuntime(sessionId, 'error', { label: 'common.error', lastError: message });
    }
    if (sessionId && sessionId === this.state.currentSession) {
      const { messages } = this.deps;
      messages.hideTypingIndicator();
      this.runtime.updateStatusLine();
      messages.appendMessage({ id: `msg-error-${submissionId}`, role: 'assistant', content: `抱歉，发生了错误：${message}`, createdAt: this.now() });
      if (delivery === 'new') this.deps.progress?.completeProgressCard();
      this.deps.timeline?.collapseAfterOutput(sessionId);
    }
    this.runtime.pendingSubmissions.delete(submissionId);
    this.runtime.referenceSubmissions.delete(submissionId);
    if (delivery !== 'new') this.restoreDraft(submission, sessionId);
    else this.restoreSessionReferences(submission, sessionId);
  }

  async createSessionForSubmit() {
    const session = await this.deps.createSession();
    if (!session?.id) throw new Error('Unable to create a session');
    this.runtime.trackSessions([session]);
    if (this.state.currentSession !== session.id) {
      this.root.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: session.id } }));
    }
    this.syncSession();
    this.runtime.refreshRunUi();
    return session.id;
  }

  // ---- drafts per session

  // Called whenever the open conversation may have changed: the left one keeps its draft.
  syncSession() {
    const next = this.state.currentSession;
    if (next === this.shownSession) return;
    const previous = this.shownSession;
    if (previous) {
      if (this.text().trim()) this.sessionDrafts.set(previous, this.text());
      else this.sessionDrafts.delete(previous);
      this.saveSessionReferences(previous);
    }
    this.shownSession = next;
    this.setText(next ? this.sessionDrafts.get(next) ?? '' : '');
    this.loadSessionReferences(next);
    this.runtime.refreshRunUi();
  }

  saveSessionReferences(sessionId) {
    if (!sessionId) return;
    if (this.references.length) this.referenceDrafts.set(sessionId, [...this.references]);
    else this.referenceDrafts.delete(sessionId);
  }

  loadSessionReferences(sessionId) {
    this.references = sessionId ? normalizeSessionReferences([], this.referenceDrafts.get(sessionId) ?? [], sessionId) : [];
    this.renderSessionReferences();
  }

  restoreSessionReferences(submission, sessionId) {
    const references = submission?.sessionReferences ?? [];
    if (!references.length) return;
    if (sessionId && sessionId !== this.state.currentSession) {
      this.referenceDrafts.set(sessionId, normalizeSessionReferences(this.referenceDrafts.get(sessionId) ?? [], references, sessionId));
      return;
    }
    this.references = normalizeSessionReferences(this.references, references, this.state.currentSession);
    this.renderSessionReferences();
  }

  // A draft given back can be sent again at once: the repeat guard is for the first send only.
  restoreDraft(submission, sessionId) {
    this.lastSubmitAt = 0;
    const content = submission?.displayContent ?? '';
    if (sessionId && sessionId !== this.state.currentSession) {
      this.sessionDrafts.set(sessionId, restoredText(this.sessionDrafts.get(sessionId) ?? '', content));
    } else {
      this.setText(restoredText(this.text(), content));
      const previews = new Map((submission?.messageAttachments ?? []).map((item) => [item.name, item.thumbnailUrl]));
      for (const attachment of submission?.attachments ?? []) {
        const restored = { ...attachment, type: attachmentType(attachment.ext) };
        if (previews.get(attachment.name)) restored.thumbnailUrl = previews.get(attachment.name);
        if (!hasAttachment(this.attachments, restored)) this.attachments.push(restored);
      }
      this.renderAttachments();
    }
    this.restoreSessionReferences(submission, sessionId);
  }

  parseSessionReferences(metadata) {
    return parseSessionReferences(metadata);
  }

  // ---- attachments

  addAttachment(attachment) {
    if (hasAttachment(this.attachments, attachment)) return false;
    this.attachments.push(attachment);
    return true;
  }

  releasePreviews(list) {
    for (const item of list) {
      if (item.thumbnailUrl?.startsWith('blob:')) URL.revokeObjectURL(item.thumbnailUrl);
    }
  }

  attachmentTooltip(attachment) {
    if (attachment.type === 'recording') {
      const lines = [attachment.name, `录制 · ${attachment.size} 步`];
      if (attachment.startUrl) lines.push(attachment.startUrl);
      return lines.join('\n');
    }
    return `${attachment.name}\n${attachment.ext === 'folder' ? '文件夹' : formatFileSize(attachment.size)}`;
  }

  renderAttachments() {
    const area = this.elements.attachments;
    if (!this.attachments.length) {
      area.replaceChildren();
      area.classList.add('hidden');
      this.runtime.updateSendButton();
      return;
    }
    area.classList.remove('hidden');
    area.innerHTML = this.attachments.map((attachment, index) => {
      const classes = ['attachment-item'];
      if (attachment.thumbnailUrl) classes.push('has-thumb');
      if (attachment.type === 'recording') classes.push('is-recording');
      const visual = attachment.thumbnailUrl
        ? `<img class="attachment-thumb" src="${escapeHtml(attachment.thumbnailUrl)}" alt="">`
        : `<span class="attachment-icon ${getFileIconClass(attachment.ext)}">${escapeHtml(getFileIconLabel(attachment.ext))}</span>`;
      const sub = attachment.type === 'recording' ? `<span class="attachment-sub">${escapeHtml(`${attachment.size} 步`)}</span>` : '';
      return `<div class="${classes.join(' ')}" data-index="${index}" title="${escapeHtml(this.attachmentTooltip(attachment))}">${visual}`
        + `<span class="attachment-name">${escapeHtml(attachment.name)}</span>${sub}`
        + `<button type="button" class="attachment-remove" data-index="${index}" title="${escapeHtml(t('common.remove'))}">×</button></div>`;
    }).join('');
    this.runtime.updateSendButton();
  }

  onRemoveAttachment(event) {
    const button = event.target.closest('.attachment-remove');
    if (!button) return;
    const [removed] = this.attachments.splice(Number(button.dataset.index), 1);
    if (removed) this.releasePreviews([removed]);
    this.renderAttachments();
  }

  attachRecording(recording) {
    const attachment = recordingAttachment(recording);
    if (this.addAttachment(attachment)) this.renderAttachments();
    this.focus();
    this.deps.focusWindow?.();
    this.deps.setStatus(t('recording.forwarded'), 'running');
  }

  // ---- pasted images

  onPaste(event) {
    const items = [...(event.clipboardData?.items ?? [])].filter((item) => item.kind === 'file' && item.type.startsWith('image/'));
    if (!items.length) return;
    event.preventDefault();
    return this.attachPastedImages(items.map((item) => item.getAsFile()).filter(Boolean));
  }

  async attachPastedImages(files) {
    for (const file of files) {
      const ext = pasteExtension(file.type);
      try {
        const dataBase64 = await readFileAsBase64(file);
        const path = await this.call('save_temp_image', { dataBase64, ext });
        const name = pathParts(path).name || `paste.${ext}`;
        this.addAttachment({ path, name, size: file.size, ext: `.${ext}`, type: 'image', thumbnailUrl: URL.createObjectURL(file) });
      } catch (error) {
        console.error('[Paste] Failed to save clipboard image:', error);
      }
    }
    this.renderAttachments();
    this.focus();
  }

  // ---- dropped files

  wireFileDrops() {
    let depth = 0;
    const { workspace, container } = this.elements;
    const hasFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');
    if (workspace) {
      this.listen(workspace, 'dragenter', (event) => {
        if (!hasFiles(event)) return;
        depth += 1;
        container.classList.add('drag-over');
      });
      this.listen(workspace, 'dragleave', (event) => {
        if (!hasFiles(event)) return;
        depth = Math.max(0, depth - 1);
        if (depth === 0) container.classList.remove('drag-over');
      });
      this.listen(workspace, 'dragover', (event) => {
        if (hasFiles(event) && event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
      });
    }
    // A drop anywhere else must never navigate the page.
    this.listen(this.root, 'dragover', (event) => event.preventDefault());
    this.listen(this.root, 'drop', (event) => {
      event.preventDefault();
      depth = 0;
      container.classList.remove('drag-over');
    });
    const subscribe = this.deps.onDragDrop ?? onDragDropEvent;
    subscribe((event) => this.onNativeDragDrop(event))
      .then((unlisten) => this.releases.push(() => unlisten()))
      .catch((error) => console.debug('[DragDrop] File drops are not available:', error));
  }

  onNativeDragDrop(event) {
    if (this.drags.isDragging()) return;
    const { container } = this.elements;
    if (event.type === 'enter' || event.type === 'over') container.classList.add('drag-over');
    else container.classList.remove('drag-over');
    if (event.type === 'drop') return this.attachDroppedPaths(event.paths);
  }

  async fileInfo(path) {
    try {
      const info = await this.call('file_stat', { filePath: path });
      return { size: Number(info?.size) || 0, isDir: info?.is_dir === true };
    } catch {
      try {
        const info = await stat(path);
        return { size: Number(info?.size) || 0, isDir: info?.isDirectory === true };
      } catch (error) {
        console.warn('[DragDrop] Get file size failed:', error);
        return { size: 0, isDir: false };
      }
    }
  }

  async previewOf(attachment) {
    try {
      const bytes = await readFile(attachment.path);
      return URL.createObjectURL(new Blob([bytes], { type: imageMimeType(attachment.ext) }));
    } catch {
      try {
        const result = await this.call('file_read', { filePath: attachment.path });
        return typeof result?.content === 'string' && result.content.startsWith('data:') ? result.content : undefined;
      } catch {
        return undefined;
      }
    }
  }

  async attachDroppedPaths(paths) {
    let added = 0;
    for (const path of paths) {
      if (this.attachments.some((item) => item.path === path)) continue;
      const attachment = droppedAttachment(path, await this.fileInfo(path));
      if (wantsPreview(attachment)) {
        const preview = await this.previewOf(attachment);
        if (preview) attachment.thumbnailUrl = preview;
      }
      if (this.addAttachment(attachment)) added += 1;
    }
    if (!added) return;
    this.renderAttachments();
    this.focus();
  }

  // ---- session references

  addSessionReference(reference) {
    if (reference?.sessionId === this.state.currentSession) {
      this.deps.setStatus(t('chat.session_reference_self'), 'ready');
      return false;
    }
    if (this.references.some((item) => item.sessionId === reference?.sessionId)) return false;
    if (this.references.length >= MAX_SESSION_REFERENCES) {
      this.deps.setStatus(t('chat.session_reference_limit', MAX_SESSION_REFERENCES), 'ready');
      return false;
    }
    const next = normalizeSessionReferences(this.references, [reference], this.state.currentSession);
    if (next.length === this.references.length) return false;
    this.references = next;
    this.renderSessionReferences();
    this.focus();
    return true;
  }

  renderSessionReferences() {
    const area = this.elements.references;
    if (!this.references.length) {
      area.replaceChildren();
      area.classList.add('hidden');
      this.runtime.updateSendButton();
      return;
    }
    area.classList.remove('hidden');
    area.innerHTML = this.references.map((reference, index) => {
      const tooltip = reference.sourceName ? `${reference.sourceName} · ${reference.title}` : reference.title;
      return `<span class="session-reference-chip" title="${escapeHtml(tooltip)}">${referenceIcon(reference, this.state)}`
        + `<span class="session-reference-chip-title">${escapeHtml(reference.title)}</span>`
        + `<button type="button" class="session-reference-chip-remove" data-index="${index}" aria-label="${escapeHtml(t('chat.session_reference_remove', reference.title))}" title="${escapeHtml(t('common.remove'))}">×</button></span>`;
    }).join('');
    this.runtime.updateSendButton();
  }

  onRemoveReference(event) {
    const button = event.target.closest('.session-reference-chip-remove');
    if (!button) return;
    this.references.splice(Number(button.dataset.index), 1);
    this.saveSessionReferences(this.state.currentSession);
    this.renderSessionReferences();
  }

  makeSessionReferenceDraggable(element, reference) {
    this.drags.makeDraggable(element, reference);
  }

  // A conversation was retitled: its chips here and in the references parked with other
  // conversations read the new title.
  applySessionTitle(sessionId, title) {
    const retitle = (references) => {
      let changed = false;
      for (const reference of references) {
        if (reference.sessionId !== sessionId || reference.title === title) continue;
        reference.title = title;
        changed = true;
      }
      return changed;
    };
    for (const parked of this.referenceDrafts.values()) retitle(parked);
    if (retitle(this.references)) this.renderSessionReferences();
  }
}
