// The strip of follow-ups waiting in the open session's queue: edit, reorder, steer now,
// delete, resume and clear. The gateway owns the queue; a failed change resyncs from it.

import { t } from '../i18n/index.js';

const BIN_ICON = 'M4 7h16M10 11v6M14 11v6M5 7l1 13h12l1-13M9 7V4h6v3';
const SVG_NS = 'http://www.w3.org/2000/svg';

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function actionButton(action, className, label, content) {
  const button = element('button', `follow-up-queue-action ${className}`.trim());
  button.type = 'button';
  button.dataset.queueAction = action;
  button.title = label;
  button.setAttribute('aria-label', label);
  if (typeof content === 'string') button.textContent = content;
  else button.append(...content);
  return button;
}

function binIcon() {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('aria-hidden', 'true');
  const path = document.createElementNS(SVG_NS, 'path');
  path.setAttribute('d', BIN_ICON);
  svg.appendChild(path);
  return svg;
}

// The strip sits after the goal strip (or the owner control) in the input container.
function stripElement(root) {
  const existing = root.getElementById('follow-up-queue');
  if (existing) return existing;
  const strip = element('div', 'follow-up-queue');
  strip.id = 'follow-up-queue';
  strip.hidden = true;
  const container = root.querySelector('.input-container');
  const after = root.getElementById('goal-strip') ?? root.getElementById('session-owner-control');
  if (after?.parentElement === container) after.after(strip);
  else container.prepend(strip);
  return strip;
}

function header(queue) {
  const { items, paused } = queue;
  const head = element('div', 'follow-up-queue-header');
  head.append(element('span', 'follow-up-queue-title', t('follow_up.queue_title')), element('span', 'follow-up-queue-count', String(items.length)));
  if (paused) {
    head.append(element('span', 'follow-up-queue-paused', t('follow_up.queue_paused')));
    head.append(actionButton('resume', '', t('follow_up.queue_resume'), t('follow_up.queue_resume')));
  }
  if (items.length >= 2) head.append(actionButton('clear', 'is-danger', t('follow_up.queue_clear'), t('follow_up.queue_clear')));
  return head;
}

function row(item, index, count) {
  const line = element('div', 'follow-up-queue-row');
  line.dataset.queueItemId = item.id;
  const input = element('input', 'follow-up-queue-input');
  input.type = 'text';
  input.value = item.input;
  input.dataset.queueInput = item.id;
  input.setAttribute('aria-label', t('follow_up.queue_title'));
  line.append(element('span', 'follow-up-queue-marker', '↳'), input);
  if (count >= 2) {
    const up = actionButton('up', '', t('follow_up.queue_move_up'), '↑');
    const down = actionButton('down', '', t('follow_up.queue_move_down'), '↓');
    up.disabled = index === 0;
    down.disabled = index === count - 1;
    line.append(up, down);
  }
  const steer = actionButton('send-now', 'is-primary has-label', t('follow_up.queue_send_now'), `↪ ${t('follow_up.queue_send_now')}`);
  line.append(steer, actionButton('delete', 'is-danger', t('follow_up.queue_delete'), [binIcon()]));
  return line;
}

export class FollowUpQueueStrip {
  // deps: runtime (ChatRuntime), state, client, setStatus.
  constructor(root, { runtime, state, client, setStatus }) {
    this.root = root;
    this.runtime = runtime;
    this.state = state;
    this.client = client;
    this.setStatus = setStatus;
    this.strip = stripElement(root);
    this.drawn = null;
    this.inputs = [];
    this.releases = [runtime.onQueueChanged(() => this.renderQueueStrip())];
    const onClick = (event) => this.onClick(event);
    const onChange = (event) => this.onChange(event);
    const onLocale = () => this.renderQueueStrip(true);
    this.strip.addEventListener('click', onClick);
    this.strip.addEventListener('change', onChange);
    root.addEventListener('locale-changed', onLocale);
    this.releases.push(() => {
      this.strip.removeEventListener('click', onClick);
      this.strip.removeEventListener('change', onChange);
      root.removeEventListener('locale-changed', onLocale);
    });
    this.renderQueueStrip();
  }

  dispose() {
    this.releases.forEach((release) => release());
  }

  visibleQueue() {
    const sessionId = this.state.currentSession;
    if (!sessionId || this.runtime.isGoalRunning(sessionId)) return null;
    const queue = this.runtime.store.queue(sessionId);
    return queue?.items.length ? queue : null;
  }

  // The strip redraws on every send-button refresh, so an unchanged queue keeps its DOM (and
  // a field being edited keeps its text and focus).
  renderQueueStrip(force = false) {
    const queue = this.visibleQueue();
    const layout = queue ? JSON.stringify([this.state.currentSession, queue.paused, queue.items.map(({ id }) => id)]) : null;
    const texts = queue ? queue.items.map(({ input }) => input) : [];
    if (!force && layout === this.drawn?.layout) {
      if (texts.some((input, index) => input !== this.drawn.texts[index])) this.updateTexts(texts);
      return;
    }
    this.drawn = { layout, texts };
    if (!queue) {
      this.strip.hidden = true;
      this.strip.replaceChildren();
      return;
    }
    const editing = this.root.activeElement?.closest?.('.follow-up-queue-input') ? this.root.activeElement : null;
    const draft = editing && { id: editing.dataset.queueInput, value: editing.value, start: editing.selectionStart };
    const { items } = queue;
    const rows = items.map((item, index) => row(item, index, items.length));
    this.inputs = rows.map((line) => line.querySelector('.follow-up-queue-input'));
    this.strip.replaceChildren(header(queue), ...rows);
    this.strip.hidden = false;
    const restored = draft && this.inputs.find((input) => input.dataset.queueInput === draft.id);
    if (restored) {
      restored.value = draft.value;
      restored.focus();
      restored.setSelectionRange?.(draft.start, draft.start);
    }
  }

  // Same items in the same order: only the texts change, and a field being edited keeps its draft.
  updateTexts(texts) {
    this.drawn.texts = texts;
    const editing = this.root.activeElement;
    this.inputs.forEach((input, index) => {
      if (input !== editing && input.value !== texts[index]) input.value = texts[index];
    });
  }

  context() {
    const sessionId = this.state.currentSession;
    return sessionId && this.client ? sessionId : null;
  }

  onChange(event) {
    const input = event.target.closest?.('.follow-up-queue-input');
    const sessionId = this.context();
    if (!input || !sessionId) return;
    this.queueMutation(sessionId, () => this.client.updateQueueItem(sessionId, input.dataset.queueInput, input.value.trim()));
  }

  onClick(event) {
    const button = event.target.closest('.follow-up-queue-action');
    const sessionId = this.context();
    if (!button || button.disabled || !sessionId) return;
    const itemId = button.closest('.follow-up-queue-row')?.dataset.queueItemId;
    switch (button.dataset.queueAction) {
      case 'up':
      case 'down':
        this.moveQueueItem(sessionId, itemId, button.dataset.queueAction === 'up' ? -1 : 1);
        break;
      case 'send-now':
        this.sendNow(sessionId, itemId);
        break;
      case 'delete':
        this.queueMutation(sessionId, () => this.client.deleteQueueItem(sessionId, itemId));
        break;
      case 'resume':
        this.runtime.store.markQueuePaused(sessionId, false);
        this.renderQueueStrip();
        this.queueMutation(sessionId, () => this.client.resumeQueue(sessionId));
        break;
      case 'clear':
        this.queueMutation(sessionId, () => this.client.clearQueue(sessionId));
        break;
      default:
        break;
    }
  }

  // The strip shows the new order at once; the gateway's update or a resync settles it.
  moveQueueItem(sessionId, itemId, step) {
    const { store } = this.runtime;
    const queue = store.queue(sessionId);
    const items = [...(queue?.items ?? [])];
    const index = items.findIndex((item) => item.id === itemId);
    const target = index + step;
    if (index < 0 || target < 0 || target >= items.length) return;
    [items[index], items[target]] = [items[target], items[index]];
    const reordered = items.map((item, position) => ({ ...item, position }));
    store.queueStateBySession.set(sessionId, { ...queue, items: reordered });
    this.renderQueueStrip();
    this.queueMutation(sessionId, () => this.client.reorderQueue(sessionId, reordered.map((item) => item.id)));
  }

  sendNow(sessionId, itemId) {
    const item = this.runtime.store.queue(sessionId)?.items.find((entry) => entry.id === itemId);
    this.queueMutation(sessionId, async () => {
      const reply = await this.client.sendQueueItemNow(sessionId, itemId);
      const submissionId = item?.submissionId ?? itemId;
      if (reply?.ok && reply.disposition === 'steer_pending' && this.state.currentSession === sessionId
        && !this.runtime.renderedSubmissions.has(submissionId)) {
        this.runtime.renderedSubmissions.add(submissionId);
      }
    });
  }

  async queueMutation(sessionId, change) {
    try {
      await change();
    } catch (error) {
      console.error('[FollowUp] Queue mutation failed:', error);
      this.setStatus(t('follow_up.queue_update_failed'), 'error');
      this.runtime.loadChatRuntime(sessionId, true);
    }
  }
}
