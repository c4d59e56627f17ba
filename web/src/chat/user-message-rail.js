// A column of markers beside the message list, one per user message, for jumping between them.

const markerGap = 14;
const railPadding = 4;

function summaryOf(message, limit) {
  const text = message.querySelector('.message-bubble .markdown-body')?.textContent
    || [...message.querySelectorAll('.msg-attach-name')].map((node) => node.textContent).join(' ');
  const summary = String(text ?? '').replace(/\s+/g, ' ').trim() || '附件消息';
  const chars = Array.from(summary);
  return chars.length > limit ? `${chars.slice(0, limit).join('')}…` : summary;
}

export class UserMessageRail {
  constructor(container, rail, { previewMaxChars = 72, minimumMessages = 2, scrollBehavior = 'smooth', onNavigate = () => {} } = {}) {
    Object.assign(this, { container, rail, previewMaxChars, minimumMessages, scrollBehavior, onNavigate });
    this.layoutFrame = null;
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

  messages() {
    return [...this.container.children].filter((node) => node.matches('.message.user[data-message-id]'));
  }

  refresh() {
    this.hidePreview();
    const messages = this.messages();
    this.list.replaceChildren(...messages.map((message, index) => this.marker(message, index)));
    const hidden = messages.length < this.minimumMessages || this.container.classList.contains('hidden')
      || this.container.classList.contains('share-select-mode');
    this.rail.hidden = hidden;
    if (this.resizes) {
      this.resizes.disconnect();
      this.resizes.observe(this.container);
      messages.forEach((message) => this.resizes.observe(message));
    }
    this.scheduleLayout();
  }

  marker(message, index) {
    const summary = summaryOf(message, this.previewMaxChars);
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'user-message-rail-marker';
    button.dataset.messageId = message.dataset.messageId || `user-message-${index}`;
    button.dataset.messageIndex = String(index);
    button.dataset.summary = summary;
    button.setAttribute('aria-label', summary);
    button.innerHTML = '<span class="user-message-rail-dot"></span>';
    button.addEventListener('click', () => this.jump(message));
    button.addEventListener('pointerenter', () => this.showPreview(button));
    button.addEventListener('focus', () => this.showPreview(button));
    button.addEventListener('pointerleave', () => this.hidePreview());
    button.addEventListener('blur', () => this.hidePreview());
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
    const messages = this.messages();
    const list = this.container;
    let index = -1;
    if (messages.length) {
      if (y === undefined && list.scrollHeight - list.scrollTop - list.clientHeight <= 12) {
        index = messages.length - 1;
      } else {
        const probe = y ?? list.scrollTop + list.clientHeight * 0.28;
        index = 0;
        messages.forEach((message, position) => {
          if (message.offsetTop - list.offsetTop <= probe) index = position;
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

  jump(message) {
    this.onNavigate();
    const top = Math.max(0, message.offsetTop - this.container.offsetTop - 16);
    this.container.scrollTo({ top, behavior: this.scrollBehavior });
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
