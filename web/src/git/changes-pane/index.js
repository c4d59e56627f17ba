// The side panel's Git changes pane: a singleton pane kind opened from the project Git
// popover. The chosen repository is kept per conversation scope, not per pane.

import { PANEL_WORKSPACE_CHANGED } from '../../panel/events.js';
import { changesPaneIcon } from '../../panel/icons.js';
import { GIT_OPERATION_CHANGED, PROJECT_GIT_CHANGED } from '../operation-registry.js';
import { resolveChangesTarget } from './target.js';
import { ChangesPaneView } from './view.js';
import './changes-pane.css';

export function createChangesPane({ workspace, visible = () => true }) {
  const targets = new Map();
  const views = new Map();
  let disposed = false;

  const scopeKey = () => workspace()?.scopeKey;
  const storedTarget = () => targets.get(scopeKey()) ?? null;
  const eachView = (action) => {
    for (const view of views.values()) action(view);
  };

  const listeners = [
    [PANEL_WORKSPACE_CHANGED, () => eachView((view) => view.syncTarget(storedTarget()))],
    [PROJECT_GIT_CHANGED, (event) => {
      const detail = event.detail;
      if (typeof detail?.directory === 'string') eachView((view) => view.repositoryChanged(detail.directory, detail.reason));
    }],
    [GIT_OPERATION_CHANGED, (event) => {
      const detail = event.detail;
      if (typeof detail?.directory === 'string' && typeof detail.busy === 'boolean') {
        eachView((view) => view.operationChanged(detail.directory, detail.busy));
      }
    }],
    ['visibilitychange', () => eachView((view) => view.visibilityChanged())],
    ['locale-changed', () => eachView((view) => view.localeChanged())],
  ];
  for (const [name, listener] of listeners) document.addEventListener(name, listener);

  const provider = {
    kind: 'changes',
    icon: changesPaneIcon,
    titleKey: 'panel.pane_changes',
    singleton: true,
    showInAddMenu: false,
    mount(body, pane) {
      if (disposed) return;
      views.get(pane.id)?.dispose();
      const view = new ChangesPaneView(body, { scope: scopeKey(), workspace, visible });
      views.set(pane.id, view);
      view.syncTarget(storedTarget());
    },
    unmount(_body, pane) {
      views.get(pane.id)?.dispose();
      views.delete(pane.id);
    },
    onVisibilityChange(isVisible, pane) {
      views.get(pane.id)?.setVisible(isVisible);
    },
  };

  return {
    provider,
    show(target) {
      if (disposed) return;
      const resolved = resolveChangesTarget(target, workspace());
      if (resolved) targets.set(scopeKey(), resolved);
      else targets.delete(scopeKey());
      eachView((view) => view.syncTarget(storedTarget()));
    },
    visibilityChanged() {
      eachView((view) => view.visibilityChanged());
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      for (const [name, listener] of listeners) document.removeEventListener(name, listener);
      eachView((view) => view.dispose());
      views.clear();
      targets.clear();
    },
  };
}
