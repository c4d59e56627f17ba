// The browser pane kind of the side panel and the integration through which the agent
// opens browser panes for the open conversation.

import { t } from '../i18n/index.js';
import { browserPaneIcon } from '../panel/icons.js';
import { BrowserPane } from './browser-pane.js';
import { viewLabelOf } from './tabs.js';
import './browser.css';

export { startBrowserBridge } from './agent-bridge.js';

// session: the open conversation's id (a function). The provider also finds its panes by
// view label for the agent bridge.
export function createBrowserPaneProvider({ session } = {}) {
  const panes = new Map();
  const paneOf = (pane) => {
    let view = panes.get(pane.id);
    if (!view) {
      view = new BrowserPane({ label: viewLabelOf(pane.id), sessionId: session?.() ?? null });
      panes.set(pane.id, view);
    }
    return view;
  };
  return {
    kind: 'browser',
    icon: browserPaneIcon,
    titleKey: 'panel.pane_browser',
    singleton: false,
    showInAddMenu: true,
    title: (pane) => panes.get(pane.id)?.title ?? t('panel.pane_browser'),
    mount(body, pane) {
      paneOf(pane).attach(body);
    },
    unmount(body, pane, reason) {
      panes.get(pane.id)?.dispose(reason);
      if (reason === 'closed') panes.delete(pane.id);
    },
    onVisibilityChange(visible, pane) {
      setTimeout(() => panes.get(pane.id)?.setVisible(visible)
        .catch((error) => console.warn('[Browser] Cannot show the browser view:', error)), 0);
    },
    paneByLabel: (label) => [...panes.values()].find((view) => view.label === label) ?? null,
  };
}

// scope, activate(kind), syncScope and expand come from the side panel; provider is the
// browser pane provider. openTab resolves with the new tab's view label, or null.
export function createBrowserIntegration({ scope, activate, syncScope, expand, provider }) {
  return {
    async openTab(sessionId, url) {
      syncScope();
      if (scope() !== sessionId) return null;
      const pane = activate('browser');
      if (!pane) return null;
      expand();
      const view = provider.paneByLabel(viewLabelOf(pane.id));
      if (!view) return null;
      await view.setVisible(true);
      if (url) await view.navigate(url);
      return view.label;
    },
    paneByLabel: (label) => provider.paneByLabel(label),
  };
}
