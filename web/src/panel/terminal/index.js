// The side panel's terminal pane kind: one view per pane id, kept while its pane is
// only suspended, disposed (and its shell closed) when the pane is closed or the page unloads.

import { t } from '../../i18n/index.js';
import { PANEL_WORKSPACE_CHANGED } from '../events.js';
import { terminalPaneIcon } from '../icons.js';
import { TerminalPaneView } from './terminal-pane-view.js';

export function createTerminalPaneProvider({ workspace, ready, initialDirectory } = {}) {
  const views = new Map();
  const currentWorkspace = () => workspace?.();
  const isReady = () => ready?.() ?? true;
  const fallbackDirectory = () => initialDirectory?.();

  const onWorkspaceChanged = () => {
    for (const view of views.values()) view.updateWorkspace(currentWorkspace(), isReady());
  };
  const onUnload = () => {
    document.removeEventListener(PANEL_WORKSPACE_CHANGED, onWorkspaceChanged);
    for (const view of views.values()) view.dispose();
    views.clear();
  };
  document.addEventListener(PANEL_WORKSPACE_CHANGED, onWorkspaceChanged);
  window.addEventListener('beforeunload', onUnload);

  function viewOf(pane) {
    let view = views.get(pane.id);
    if (!view) {
      const current = currentWorkspace();
      const directory = current?.directory || fallbackDirectory();
      view = new TerminalPaneView(directory, current?.scopeKey, isReady(), fallbackDirectory);
      views.set(pane.id, view);
    }
    return view;
  }

  return {
    kind: 'terminal',
    icon: terminalPaneIcon,
    titleKey: 'panel.pane_terminal',
    singleton: false,
    showInAddMenu: true,
    title: (pane) => views.get(pane.id)?.title || t('panel.pane_terminal'),
    mount(body, pane) {
      const view = viewOf(pane);
      view.attach(body);
      view.updateWorkspace(currentWorkspace(), isReady());
    },
    unmount(body, pane, reason) {
      const view = views.get(pane.id);
      if (!view) return;
      view.detach();
      if (reason !== 'closed') return;
      view.dispose();
      views.delete(pane.id);
    },
    onVisibilityChange(visible, pane) {
      views.get(pane.id)?.setVisible(visible);
    },
  };
}
