// The plug-ins page in the main window: opening and closing it over the chat area.

import './plugins.css';
import { openUrl } from '../host/index.js';
import { showConfirm } from '../shell/confirm.js';
import { showToast } from '../shell/toast.js';
import { restoreRouterView } from '../router/view-state.js';
import { setActiveNav } from '../sidebar/highlight.js';
import { PluginsPage } from './page.js';

export { PluginsPage } from './page.js';

const byId = (id) => document.getElementById(id);
let page = null;
// The local integrations' entries; their provider is set by the integrations at start-up.
let localPlugins = () => [];
const closeOthers = [];

export function setLocalPluginsProvider(provider) {
  localPlugins = typeof provider === 'function' ? provider : () => [];
  page?.renderLocal();
}

// Views that share the chat area register how they close without giving the chat back.
export function onPluginsOpening(close) {
  closeOthers.push(close);
}

export function pluginsPageOpen() {
  return document.body.classList.contains('plugins-open');
}

function tryPrompt(text) {
  closePluginsPage();
  const input = byId('message-input');
  if (!input || input.disabled) return;
  input.value = text;
  input.dispatchEvent(new Event('input', { bubbles: true }));
  input.focus();
}

function ensurePage(client) {
  if (page) return page;
  const root = byId('plugins-view');
  if (!root) return null;
  page = new PluginsPage(root, {
    api: client,
    localPlugins: () => localPlugins(),
    tryPrompt,
    confirm: showConfirm,
    notify: (kind, title, lines) => showToast(kind, title, lines),
    storage: window.localStorage,
    openExternal: (url) => openUrl(url).catch((error) => console.warn('[Plugins] Could not open the link:', error)),
  });
  return page;
}

export function openPluginsPage(client = window.__gatewayClient) {
  if (pluginsPageOpen()) {
    closePluginsPage();
    return;
  }
  const opened = ensurePage(client);
  if (!opened) return;
  for (const close of closeOthers) close();
  document.dispatchEvent(new CustomEvent('kestrine:close-middle-views', { detail: { except: 'plugins', restoreChat: false } }));
  document.body.classList.add('plugins-open');
  byId('messages')?.classList.add('hidden');
  byId('input-area')?.classList.add('hidden');
  byId('router-bind-area')?.classList.add('hidden');
  byId('plugins-view')?.classList.remove('hidden');
  setActiveNav('plugins');
  opened.show();
}

export function closePluginsPage({ restoreChat = true } = {}) {
  if (!pluginsPageOpen()) return;
  byId('plugins-view')?.classList.add('hidden');
  document.body.classList.remove('plugins-open');
  setActiveNav(null);
  page?.hide();
  if (!restoreChat) return;
  byId('messages')?.classList.remove('hidden');
  byId('input-area')?.classList.remove('hidden');
  restoreRouterView();
}

export function openLocalPluginDetails(id) {
  page?.openLocalDetails(id, true);
}

export function refreshPluginCards() {
  if (pluginsPageOpen()) page?.renderLocal();
}

export function mountPluginsPage(client) {
  const button = byId('plugins-btn');
  button?.addEventListener('click', () => openPluginsPage(client));
  document.addEventListener('kestrine:close-middle-views', (event) => {
    if (event.detail?.except !== 'plugins') closePluginsPage({ restoreChat: event.detail?.restoreChat !== false });
  });
  ensurePage(client);
  window.__kestrinePlugins = { open: () => openPluginsPage(client), close: closePluginsPage, refreshPluginCards, setLocalPluginsProvider, page: () => page };
  document.addEventListener('locale-changed', () => { if (pluginsPageOpen()) page?.drawSkeleton(); });
  return { openPluginsPage, closePluginsPage };
}
