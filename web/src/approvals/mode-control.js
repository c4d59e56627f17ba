// The approval-mode menu beside the send button: shows the open session's mode and changes it,
// saving the choice with the gateway and rolling it back visibly when that fails.

import { t } from '../i18n/index.js';
import { approvalModes, normalizeApprovalMode } from './modes.js';

const OPTION_ICONS = { ask: '✋', risk_based: '◈', full_access: '!' };
const SVG_NS = 'http://www.w3.org/2000/svg';

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function icon(className, paths) {
  const svg = document.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('width', '14');
  svg.setAttribute('height', '14');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('class', className);
  for (const d of paths) {
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('d', d);
    svg.appendChild(path);
  }
  return svg;
}

const translated = (node, key) => {
  node.dataset.i18n = key;
  node.textContent = t(key);
  return node;
};

// The mode controls sit between the message line and the send button.
function modeControlsContainer(root) {
  const existing = root.querySelector('.input-mode-controls');
  if (existing) return existing;
  const container = element('div', 'input-mode-controls');
  const send = root.getElementById('send-btn');
  const before = root.getElementById('mic-btn') ?? send;
  before.parentElement.insertBefore(container, before);
  return container;
}

function buildControl() {
  const control = element('div', 'approval-mode-control');
  control.id = 'approval-mode-control';
  const trigger = element('button', 'approval-mode-trigger');
  trigger.id = 'approval-mode-trigger';
  trigger.type = 'button';
  trigger.setAttribute('aria-haspopup', 'listbox');
  trigger.setAttribute('aria-controls', 'approval-mode-menu');
  trigger.setAttribute('aria-expanded', 'false');
  const label = element('span', 'approval-mode-label');
  label.id = 'approval-mode-label';
  trigger.append(icon('approval-mode-shield', ['M12 3l7 3v5c0 4.5-3 8.4-7 10-4-1.6-7-5.5-7-10V6z']), label, icon('approval-mode-chevron', ['M6 9l6 6 6-6']));
  const menu = element('div', 'approval-mode-menu');
  menu.id = 'approval-mode-menu';
  menu.setAttribute('role', 'listbox');
  menu.hidden = true;
  const header = element('div', 'approval-mode-menu-header');
  header.append(translated(element('div', 'approval-mode-menu-title'), 'approval.menu_title'), translated(element('div', 'approval-mode-menu-note'), 'approval.learn_more'));
  menu.appendChild(header);
  for (const mode of approvalModes) {
    const option = element('button', `approval-mode-option${mode === 'full_access' ? ' approval-mode-option-full' : ''}`);
    option.type = 'button';
    option.setAttribute('role', 'option');
    option.dataset.approvalMode = mode;
    const text = element('span', 'approval-mode-option-text');
    text.append(translated(element('span', 'approval-mode-option-title'), `approval.${mode}.title`), translated(element('span', 'approval-mode-option-description'), `approval.${mode}.description`));
    option.append(element('span', 'approval-mode-option-icon', OPTION_ICONS[mode]), text, element('span', 'approval-mode-option-check', '✓'));
    menu.appendChild(option);
  }
  control.append(trigger, menu);
  return { control, trigger, label, menu };
}

export class ApprovalModeControl {
  // deps: runtime (ChatRuntime), state, client, setStatus.
  constructor(root, { runtime, state, client, setStatus }) {
    this.root = root;
    this.runtime = runtime;
    this.state = state;
    this.client = client;
    this.setStatus = setStatus;
    this.elements = buildControl();
    modeControlsContainer(root).appendChild(this.elements.control);
    this.releases = [];
    this.wire();
    this.releases.push(runtime.onRunUiChanged(() => this.renderApprovalMode()));
    this.renderApprovalMode();
  }

  dispose() {
    this.releases.forEach((release) => release());
    this.elements.control.remove();
  }

  listen(target, type, handler) {
    target.addEventListener(type, handler);
    this.releases.push(() => target.removeEventListener(type, handler));
  }

  wire() {
    const { trigger, menu, control } = this.elements;
    this.listen(trigger, 'click', (event) => this.setApprovalMenuOpen(menu.hidden, event.detail === 0));
    this.listen(trigger, 'keydown', (event) => {
      if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
      event.preventDefault();
      this.setApprovalMenuOpen(true, true);
    });
    this.listen(menu, 'keydown', (event) => this.onMenuKey(event));
    this.listen(menu, 'click', (event) => {
      const option = event.target.closest('.approval-mode-option');
      if (!option) return;
      this.setApprovalMenuOpen(false);
      (event.detail === 0 ? trigger : this.root.getElementById('message-input'))?.focus();
      this.changeApprovalMode(option.dataset.approvalMode);
    });
    this.listen(this.root, 'click', (event) => {
      if (!menu.hidden && !control.contains(event.target)) this.setApprovalMenuOpen(false);
    });
    this.listen(this.root, 'locale-changed', () => this.renderApprovalMode());
  }

  options() {
    return [...this.elements.menu.querySelectorAll('.approval-mode-option')];
  }

  onMenuKey(event) {
    const options = this.options();
    if (event.key === 'Escape') {
      event.preventDefault();
      this.setApprovalMenuOpen(false);
      this.elements.trigger.focus();
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const focused = options.indexOf(this.root.activeElement);
    const from = focused < 0 ? 0 : focused;
    const step = event.key === 'ArrowDown' ? 1 : -1;
    options[(from + step + options.length) % options.length].focus();
  }

  isLocalSession() {
    return Boolean(this.state.currentSession) && !this.state.activeCloudChatroom && !this.state.routerActive;
  }

  setApprovalMenuOpen(open, focusSelected = false) {
    const { trigger, menu } = this.elements;
    const opening = open && !trigger.disabled;
    menu.hidden = !opening;
    trigger.setAttribute('aria-expanded', String(opening));
    if (opening && focusSelected) {
      (this.options().find((option) => option.getAttribute('aria-selected') === 'true') ?? this.options()[0]).focus();
    }
  }

  renderApprovalMode() {
    const { trigger, label } = this.elements;
    const mode = this.runtime.currentApprovalMode;
    const titleKey = `approval.${mode}.title`;
    translated(label, titleKey);
    trigger.classList.toggle('is-full-access', mode === 'full_access');
    for (const option of this.options()) option.setAttribute('aria-selected', String(option.dataset.approvalMode === mode));
    const sessionId = this.state.currentSession;
    const busy = this.runtime.isSessionBusy(sessionId);
    const outsideLocal = Boolean(this.state.activeCloudChatroom) || Boolean(this.state.routerActive);
    trigger.disabled = busy || outsideLocal;
    trigger.title = t(busy ? 'approval.running_hint' : (outsideLocal ? 'approval.local_only_hint' : titleKey));
    if (trigger.disabled) this.setApprovalMenuOpen(false);
  }

  async changeApprovalMode(value) {
    const mode = normalizeApprovalMode(value);
    const sessionId = this.state.currentSession;
    const previous = this.runtime.approvalModeOf(sessionId);
    if (mode === previous) return;
    this.runtime.pendingApprovalMode = mode;
    if (!sessionId) {
      this.renderApprovalMode();
      return;
    }
    this.runtime.approvalModeBySession.set(sessionId, mode);
    this.renderApprovalMode();
    try {
      if (!this.client) throw new Error('Gateway not connected');
      const saved = await this.client.setSessionApprovalMode(sessionId, mode);
      this.runtime.approvalModeBySession.set(sessionId, normalizeApprovalMode(saved, mode));
    } catch (error) {
      this.runtime.approvalModeBySession.set(sessionId, previous);
      this.runtime.pendingApprovalMode = previous;
      console.error('[ApprovalMode] Failed to persist session preference:', error);
      this.setStatus(t('approval.update_failed'), 'error');
    }
    if (this.state.currentSession === sessionId) this.renderApprovalMode();
  }
}
