// The plug-in hub lists the local integrations (the Office add-ins and the Chrome extension);
// this joins the hub's card interface to the integrations' entries.

import { configureLocalIntegrations, initChromeExtension, renderOfficeAddins } from '../integrations/local-addins.js';

export function hubEntry(entry) {
  return {
    ...entry,
    kind: entry.id === 'conn-chrome' ? 'browser' : 'office',
    showGear: typeof entry.onConfigure === 'function',
    details: typeof entry.details === 'string' ? () => entry.details : undefined,
  };
}

// plugins: the hub's interface; settings: the settings view's.
export function startLocalIntegrations({ plugins, settings }) {
  const refreshPluginCards = () => plugins.refreshPluginCards();
  configureLocalIntegrations({ refreshPluginCards, openLocalDetails: (id) => plugins.openLocalDetails(id), openSettings: (tab) => settings?.openSettings(tab) });
  plugins.setLocalPluginsProvider(() => renderOfficeAddins().map(hubEntry));
  // The extension's state arrives later; start-up does not wait for the host's answer.
  initChromeExtension(refreshPluginCards).catch((error) => console.warn('[Plugins] Chrome extension state unknown:', error));
}
