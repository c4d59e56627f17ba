// The plug-ins page in the main window: opening and closing it over the chat area.

import './plugins.css';
import { openUrl } from '../host/index.js';
import { showConfirm } from '../shell/confirm.js';
import { showToast } from '../shell/toast.js';
import { PluginsPage } from './page.js';

export { PluginsPage } from './page.js';

const byId = (id) => document.getElementById(id);

// client: the gateway client. mainArea: the page's place. fillComposer(text): puts a prompt
// into the chat's composer. Returns the hub's interface.
export function mountPluginsPage(client, { mainArea, fillComposer }) {
  const root = byId('plugins-view');
  if (!root) return null;
  // The local integrations' entries; their provider is set by the integrations at start-up.
  let localPlugins = () => [];
  let page = null;
  const area = mainArea.register('plugins', {
    show: () => {
      document.body.classList.add('plugins-open');
      root.classList.remove('hidden');
      page.show();
    },
    hide: () => {
      root.classList.add('hidden');
      document.body.classList.remove('plugins-open');
      page.hide();
    },
    nav: 'plugins',
  });
  page = new PluginsPage(root, {
    api: client,
    localPlugins: () => localPlugins(),
    tryPrompt: (text) => {
      area.close();
      fillComposer(text);
    },
    confirm: showConfirm,
    notify: (kind, title, lines) => showToast(kind, title, lines),
    storage: window.localStorage,
    openExternal: (url) => openUrl(url).catch((error) => console.warn('[Plugins] Could not open the link:', error)),
  });
  byId('plugins-btn')?.addEventListener('click', () => area.toggle());
  document.addEventListener('locale-changed', () => { if (area.isOpen()) page.drawSkeleton(); });
  return {
    open: () => area.open(),
    close: () => area.close(),
    isOpen: () => area.isOpen(),
    setLocalPluginsProvider(provider) {
      localPlugins = typeof provider === 'function' ? provider : () => [];
      page.renderLocal();
    },
    openLocalDetails: (id) => page.openLocalDetails(id, true),
    refreshPluginCards: () => { if (area.isOpen()) page.renderLocal(); },
  };
}
