// A column of markers beside the message list, one per user message, for jumping between them.
// The messages come from a source: `userMessages()` -> [{ id, text, node, top }] in order,
// `reveal(id)` -> the message's node in the page and `top(node)` -> where a node lies in the
// list's content. By default it is the list's own children; the message list's source also
// names the messages of turns that left the page.

import { domGeometry, userMessageText } from './turn-window.js';

const markerGap = 14;
const railPadding = 4;

function summaryOf(text, limit) {
  const chars = Array.from(text || '附件消息');
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : chars.join('');
}

export function childMessages(container) {
  const shown = () => [...container.children].filter((node) => node.matches('.message.user[data-message-id]'));
  return {
    userMessages: () => shown().map((node) => ({
      id: node.dataset.messageId, get text() { return userMessageText(node); }, node, top: domGeometry.top(container, node),
    })),
    reveal: (id) => shown().find((node) => node.dataset.messageId === id) ?? null,
    top: (node) => domGeometry.top(container, node),
  };
}

export class UserMessageRail {
  constructor(container, rail, { previewMaxChars = 72, minimumMessages = 2, scrollBehavior = 'smooth', onNavigate = () => {}, source = childMessages(container) } = {}) {
    Object.assign(this, { container, rail, previewMaxChars, minimumMessages, scrollBehavior, onNavigate, source });
    this.layoutFrame = null;
    // Markers are kept by message and summary, so a refresh that changes nothing draws nothing.
    this.markers = new Map();
    this.entryOf = new WeakMap();
    this.highlightTimer = null;
    rail.classList.add('user-message-rail');
    rail.setAttribute('aria-label', '对话快速导航');
    this.list = document.createElement('div');
    this.list.className = 'user-message-rail-list';
    rail.replaceChildren(this.list);
    this.preview = document.createElement('div');
    this.preview.className = 'user-message-rail-preview';
    this.preview.setAttribute('role', 'tooltip');
    this.preview.hidden = true;
    document.body.appendChild(this.preview);
    this.scheduleLayout = () => {
      if (this.layoutFrame !== null) return;
      this.layoutFrame = requestAnimationFrame(() => {
        this.layoutFrame = null;
        this.layout();
        this.updateCurrent();
      });
    };
    this.onWheel = (event) => {
      event.preventDefault();
      container.scrollTop += event.deltaY;
    };
    this.mutations = new MutationObserver(() => this.refresh());
    this.mutations.observe(container, { childList: true, attributes: true, attributeFilter: ['class'] });
    this.resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(this.scheduleLayout) : null;
    container.addEventListener('scroll', this.scheduleLayout, { passive: true });
    window.addEventListener('resize', this.scheduleLayout);
    rail.addEventListener('wheel', this.onWheel, { passive: false });
    this.refresh();
  }

  refresh() {
    this.hidePreview();
    const entries = this.source.userMessages();
    const markers = new Map();
    const list = entries.map((entry, index) => {
      const marker = this.marker(entry, index, markers);
      markers.set(`${marker.dataset.messageId}\u0000${marker.dataset.summary}`, marker);
      return marker;
    });
    this.markers = markers;
    if (list.length !== this.list.children.length || list.some((marker, index) => this.list.children[index] !== marker)) {
      this.list.replaceChildren(...list);
    }
    const hidden = entries.length < this.minimumMessages || this.container.classList.contains('hidden')
      || this.container.classList.contains('share-select-mode');
    this.rail.hidden = hidden;
    if (this.resizes) {
      this.resizes.disconnect();
      this.resizes.observe(this.container);
      entries.forEach((entry) => entry.node && this.resizes.observe(entry.node));
    }
    this.scheduleLayout();
  }

  // `taken`: the markers this refresh placed already, which a repeated message must not reuse.
  marker(entry, index, taken) {
    const id = entry.id || `user-message-${index}`;
    const summary = summaryOf(entry.text, this.previewMaxChars);
    const key = `${id}\u0000${summary}`;
    let button = taken.has(key) ? null : this.markers.get(key);
    if (!button) {
      button = document.createElement('button');
      button.type = 'button';
      button.className = 'user-message-rail-marker';
      button.dataset.messageId = id;
      button.dataset.summary = summary;
      button.setAttribute('aria-label', summary);
      button.innerHTML = '<span class="user-message-rail-dot"></span>';
      button.addEventListener('click', () => this.jump(button));
      button.addEventListener('pointerenter', () => this.showPreview(button));
      button.addEventListener('focus', () => this.showPreview(button));
      button.addEventListener('pointerleave', () => this.hidePreview());
      button.addEventListener('blur', () => this.hidePreview());
    }
    button.dataset.messageIndex = String(index);
    this.entryOf.set(button, entry);
    return button;
  }

  layout() {
    const markers = [...this.list.children];
    const available = Math.max(0, this.list.clientHeight - 2 * railPadding);
    const span = Math.min(available, Math.max(0, markers.length - 1) * markerGap);
    const start = railPadding + (available - span) / 2;
    markers.forEach((marker, index) => {
      const offset = markers.length > 1 ? (span * index) / (markers.length - 1) : span / 2;
      marker.style.top = `${start + offset}px`;
    });
  }

  updateCurrent(y) {
    const entries = this.source.userMessages();
    const list = this.container;
    let index = -1;
    if (entries.length) {
      if (y === undefined && list.scrollHeight - list.scrollTop - list.clientHeight <= 12) {
        index = entries.length - 1;
      } else {
        const probe = y ?? list.scrollTop + list.clientHeight * 0.28;
        index = 0;
        entries.forEach((entry, position) => {
          if (entry.top <= probe) index = position;
        });
      }
    }
    [...this.list.children].forEach((marker, position) => {
      marker.classList.toggle('is-current', position === index);
      if (position === index) marker.setAttribute('aria-current', 'location');
      else marker.removeAttribute('aria-current');
    });
    return index;
  }

  // A message of a turn that left the page is brought back first, and the view jumps to it
  // at once: a smooth scroll would bring back every turn on the way.
  jump(marker) {
    const entry = this.entryOf.get(marker);
    if (!entry) return;
    this.onNavigate();
    const shown = entry.node?.isConnected;
    const message = shown ? entry.node : this.source.reveal(entry.id);
    if (!message) return;
    const top = Math.max(0, this.source.top(message) - 16);
    this.container.scrollTo({ top, behavior: shown ? this.scrollBehavior : 'instant' });
    this.updateCurrent(top + 1);
    this.hidePreview();
    message.classList.remove('conversation-index-target');
    void message.offsetWidth;
    message.classList.add('conversation-index-target');
    clearTimeout(this.highlightTimer);
    this.highlightTimer = setTimeout(() => message.classList.remove('conversation-index-target'), 900);
  }

  showPreview(marker) {
    this.preview.textContent = marker.dataset.summary;
    this.preview.hidden = false;
    const box = marker.getBoundingClientRect();
    const bounds = this.container.getBoundingClientRect();
    const height = this.preview.offsetHeight;
    const centred = box.top + box.height / 2 - height / 2;
    const top = Math.max(bounds.top + 8, Math.min(centred, bounds.bottom - 8 - height));
    Object.assign(this.preview.style, { position: 'fixed', left: `${box.right + 10}px`, top: `${top}px` });
  }

  hidePreview() {
    this.preview.hidden = true;
  }

  destroy() {
    this.mutations.disconnect();
    this.resizes?.disconnect();
    this.container.removeEventListener('scroll', this.scheduleLayout);
    window.removeEventListener('resize', this.scheduleLayout);
    this.rail.removeEventListener('wheel', this.onWheel);
    if (this.layoutFrame !== null) cancelAnimationFrame(this.layoutFrame);
    clearTimeout(this.highlightTimer);
    this.preview.remove();
    this.list.remove();
  }
}
