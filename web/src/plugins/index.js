// The plug-ins page in the main window: opening and closing it over the chat area.

import './plugins.css';
import { openUrl } from '../host/index.js';
import { showConfirm } from '../shell/confirm.js';
import { showToast } from '../shell/toast.js';
import { PluginsPage } from './page.js';

export { PluginsPage } from './page.js';

const byId = (id) => document.getElementById(id);
let page = null;
// The local integrations' entries; their provider is set by the integrations at start-up.
let localPlugins = () => [];
// The page's place in the main area, once mounted.
let area = null;

export function setLocalPluginsProvider(provider) {
  localPlugins = typeof provider === 'function' ? provider : () => [];
  page?.renderLocal();
}

export function pluginsPageOpen() {
  return area?.isOpen() ?? false;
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

// The hub button: opens the page over the chat, or closes it when it is open.
export function openPluginsPage() {
  if (page) area?.toggle();
}

export function closePluginsPage() {
  area?.close();
}

// Shown and hidden by the main area, which takes care of the chat.
function showPage() {
  document.body.classList.add('plugins-open');
  byId('plugins-view')?.classList.remove('hidden');
  page?.show();
}

function hidePage() {
  byId('plugins-view')?.classList.add('hidden');
  document.body.classList.remove('plugins-open');
  page?.hide();
}

export function openLocalPluginDetails(id) {
  page?.openLocalDetails(id, true);
}

export function refreshPluginCards() {
  if (pluginsPageOpen()) page?.renderLocal();
}

export function mountPluginsPage(client, { mainArea }) {
  area = mainArea.register('plugins', { show: showPage, hide: hidePage, nav: 'plugins' });
  const button = byId('plugins-btn');
  button?.addEventListener('click', () => openPluginsPage());
  ensurePage(client);
  document.addEventListener('locale-changed', () => { if (pluginsPageOpen()) page?.drawSkeleton(); });
  return { openPluginsPage, closePluginsPage };
}
