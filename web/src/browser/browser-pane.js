// One browser pane: a toolbar (back, forward, reload, address) over the place where the
// host lays the native browser view. The view follows the place's size and position, and
// hides while the pane is hidden or a page overlay covers the panel.

import { invoke } from '../host/index.js';
import { t } from '../i18n/index.js';
import { PANE_TITLE_CHANGED } from '../panel/events.js';
import { isPanelOverlayOpen, onPanelOverlayChange } from '../panel/overlay.js';
import { forgetTab, onTabChange, registerTab } from './tabs.js';

const BLANK = 'about:blank';
const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// What the user typed as an address: a scheme-less text becomes https.
export function addressOf(text) {
  const value = String(text ?? '').trim();
  if (value === '') return BLANK;
  return SCHEME.test(value) ? value : `https://${value}`;
}

// The tab text: the page title, else the address's host, else the kind's name; marked while
// the agent has taken the pane over.
export function browserTabTitle(tab) {
  let text = tab?.title || '';
  if (!text && tab?.url) {
    try {
      text = new URL(tab.url).host;
    } catch {
      text = '';
    }
  }
  text ||= t('panel.pane_browser');
  return tab?.takenOver ? `🔴 ${text}` : text;
}

function button(className, titleKey, glyph, onClick) {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = `browser-pane-btn ${className}`;
  element.title = t(titleKey);
  element.textContent = glyph;
  element.addEventListener('click', onClick);
  return element;
}

export class BrowserPane {
  constructor({ label, sessionId, url = BLANK, call = invoke }) {
    this.label = label;
    this.call = call;
    this.tab = registerTab(label, sessionId);
    this.startUrl = url;
    this.visible = false;
    this.created = null;
    this.root = this.build();
    this.stopWatching = onTabChange((tab) => { if (tab.label === label) this.showTab(tab); });
    this.stopOverlay = onPanelOverlayChange(() => this.syncVisibility());
    this.resize = new ResizeObserver(() => this.syncBounds());
    this.resize.observe(this.viewport);
  }

  build() {
    const root = document.createElement('div');
    root.className = 'browser-pane';
    const bar = document.createElement('div');
    bar.className = 'browser-pane-toolbar';
    this.address = document.createElement('input');
    this.address.className = 'browser-pane-address';
    this.address.placeholder = t('browser.address_placeholder');
    this.address.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') this.navigate(this.address.value).catch(() => {});
    });
    bar.append(
      button('browser-back', 'browser.back', '‹', () => this.step('browser_view_back')),
      button('browser-forward', 'browser.forward', '›', () => this.step('browser_view_forward')),
      button('browser-reload', 'browser.reload', '⟳', () => this.step('browser_view_reload')),
      this.address,
    );
    this.viewport = document.createElement('div');
    this.viewport.className = 'browser-pane-viewport';
    root.append(bar, this.viewport);
    return root;
  }

  attach(body) {
    body.append(this.root);
    this.showTab(this.tab);
  }

  detach() {
    this.root.remove();
  }

  rect() {
    const box = this.viewport.getBoundingClientRect();
    return { x: Math.round(box.left), y: Math.round(box.top), width: Math.round(box.width), height: Math.round(box.height) };
  }

  // Resolves once the native view exists (made at the first showing).
  ensureView() {
    this.created ??= this.call('browser_view_create', { label: this.label, url: this.startUrl, ...this.rect() })
      .catch((error) => {
        this.created = null;
        throw error;
      });
    return this.created;
  }

  async navigate(text) {
    await this.ensureView();
    await this.call('browser_view_navigate', { label: this.label, url: addressOf(text) });
  }

  step(command) {
    if (!this.created) return;
    this.call(command, { label: this.label }).catch((error) => console.warn('[Browser] View step failed:', error));
  }

  syncBounds() {
    if (!this.created || !this.visible) return;
    this.call('browser_view_set_bounds', { label: this.label, ...this.rect() }).catch(() => {});
  }

  // Shows or hides the native view; resolves once the host has done it.
  async setVisible(visible) {
    this.visible = visible;
    await this.syncVisibility();
  }

  async syncVisibility() {
    const shown = this.visible && !isPanelOverlayOpen();
    if (shown) {
      const created = this.created === null;
      await this.ensureView();
      if (!created) await this.call('browser_view_set_bounds', { label: this.label, ...this.rect() });
    } else if (!this.created) {
      return;
    }
    await this.call('browser_view_set_visible', { label: this.label, visible: shown });
  }

  showTab(tab) {
    if (document.activeElement !== this.address) this.address.value = tab.url === BLANK ? '' : tab.url;
    const title = browserTabTitle(tab);
    if (title === this.title) return;
    this.title = title;
    document.dispatchEvent(new CustomEvent(PANE_TITLE_CHANGED));
  }

  // A suspended pane keeps its view out of sight; a closed one closes it.
  dispose(reason) {
    this.detach();
    if (reason !== 'closed') {
      this.setVisible(false).catch(() => {});
      return;
    }
    this.stopWatching();
    this.stopOverlay();
    this.resize.disconnect();
    forgetTab(this.label);
    if (this.created) this.call('browser_view_close', { label: this.label }).catch(() => {});
  }
}
