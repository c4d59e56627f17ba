// The project Git popover of the chat toolbar: a trigger with the changed-file count of the
// current project's monitored repositories, and a popover with one section per directory.
// Statuses are polled every 5 s, also while closed, with at most two requests in flight.

import './popover.css';
import { invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { acquirePanelOverlay, releasePanelOverlay } from '../../panel/overlay.js';
import { normalizeWorkspacePath, sameDirectory } from '../../panel/workspace.js';
import {
  GIT_OPERATION_CHANGED, PROJECT_GIT_CHANGED, announceProjectGitChanged, isGitOperationRunning,
} from '../operation-registry.js';
import {
  derivePushDefaults, failureText, loadBranchList, resetBranchData, resetPushTarget,
} from '../actions/index.js';
import { popoverPlacement } from './position.js';
import {
  createRepositoryState, directoryName, projectRepositories, repositoryIdentity, repositoryKey,
  repositorySummary, triggerCountText, triggerLabel, triggerState, triggerSummary,
} from './repositories.js';
import {
  createPopoverShell, createSectionView, createTrigger, drawLineStats, fillSection, labelPopoverShell,
} from './view.js';

export { projectRepositories, repositoryIdentity, repositoryKey } from './repositories.js';

const REFRESH_INTERVAL_MS = 5000;
const MAX_IN_FLIGHT = 2;
const HOVER_OPEN_MS = 180;
const AUTO_CLOSE_MS = 320;
const EDITABLE = 'input, textarea, select, [contenteditable=""], [contenteditable="true"]';

export function createProjectGitPopover({ host, project, contextKey, onOpenChanges, saveMonitoring }) {
  const states = new Map();
  const sections = new Map();
  const queue = new Set();
  let inFlight = 0;
  let currentProject = null;
  let disposed = false;
  let saving = false;
  let pinned = false;
  let overTrigger = false;
  let overPopover = false;
  let syncedContext = null;
  let openedContext = null;
  let hoverTimer = null;
  let closeTimer = null;

  const trigger = createTrigger(host);
  const shell = createPopoverShell();
  labelPopoverShell(shell);

  const popoverContextKey = () => JSON.stringify([contextKey?.() ?? '', project()?.id ?? null]);
  const isOpen = () => !shell.root.hidden;

  function isCurrent(state) {
    if (disposed || popoverContextKey() !== syncedContext) return false;
    if (project()?.id !== state.projectId || currentProject?.id !== state.projectId) return false;
    const record = project(state.projectId);
    return Boolean(record) && repositoryIdentity(record) === state.identity;
  }

  const isReadable = (state) => isCurrent(state) && state.enabled && !state.busy && !isGitOperationRunning(state.directory);
  const isActionable = (state) => isOpen() && popoverContextKey() === openedContext && isReadable(state);

  function projectStates() {
    if (!currentProject) return [];
    return projectRepositories(currentProject)
      .map(({ directory }) => states.get(repositoryKey(currentProject.id, directory)))
      .filter(Boolean);
  }

  function renewVersion(state) {
    state.version += 1;
  }

  // ---- status loading

  function enqueue(state) {
    if (!isReadable(state) || document.hidden) return;
    queue.add(state);
    pump();
  }

  function pump() {
    if (disposed || document.hidden) return;
    for (const state of [...queue]) {
      if (inFlight >= MAX_IN_FLIGHT) return;
      if (state.loading) continue;
      queue.delete(state);
      if (isReadable(state)) loadStatus(state);
    }
  }

  function loadStatus(state) {
    inFlight += 1;
    state.loading = true;
    renewVersion(state);
    const { version, identity } = state;
    const counts = () => isCurrent(state) && state.identity === identity && state.version === version;
    invoke('project_git_status', { cwd: state.directory })
      .then((status) => {
        if (counts()) storeStatus(state, status);
      }, (error) => {
        if (!counts()) return;
        state.error = failureText(error) || t('project_git.operation_failed');
        state.status = undefined;
      })
      .finally(() => {
        inFlight -= 1;
        state.loading = false;
        render();
        if (isCurrent(state) && state.enabled && state.identity !== identity) enqueue(state);
        pump();
      });
  }

  function storeStatus(state, status) {
    const headBranch = status?.head_branch ?? null;
    const branchChanged = state.observedBranch !== undefined && state.observedBranch !== headBranch;
    if (branchChanged) {
      resetPushTarget(state);
      resetBranchData(state);
      state.branchSelection = '';
    }
    state.observedBranch = headBranch;
    state.status = status;
    state.error = '';
    derivePushDefaults(state);
    if (branchChanged) announceProjectGitChanged(state.directory, 'branch');
    if (state.branchExpanded && !state.branches) loadBranchList(actionHooks, state);
  }

  function refreshAll() {
    sync();
    for (const state of projectStates()) enqueue(state);
  }

  // ---- sync

  function resetState(state, identity, repository) {
    state.identity = identity;
    state.enabled = repository.enabled;
    state.directory = repository.directory;
    state.status = undefined;
    state.error = '';
    state.actionMessage = '';
    renewVersion(state);
    resetBranchData(state);
    if (!state.enabled) state.branchExpanded = false;
    if (state.enabled) enqueue(state);
    else queue.delete(state);
  }

  function sync() {
    if (disposed) return;
    const context = popoverContextKey();
    const contextChanged = context !== syncedContext;
    if (contextChanged) {
      hide(false);
      syncedContext = context;
      for (const state of states.values()) {
        renewVersion(state);
        state.expanded = false;
        state.branchExpanded = false;
        resetBranchData(state);
      }
    }
    const previousId = currentProject?.id ?? null;
    currentProject = project() ?? null;
    const projectId = currentProject?.id ?? null;
    const projectChanged = projectId !== previousId;
    const repositories = currentProject ? projectRepositories(currentProject) : [];
    const keys = new Set(repositories.map(({ directory }) => repositoryKey(projectId, directory)));
    for (const [key, state] of states) {
      if (projectChanged && state.projectId === previousId) renewVersion(state);
      if (state.projectId === projectId && !keys.has(key) && state.identity) {
        state.identity = '';
        state.status = undefined;
        resetBranchData(state);
        renewVersion(state);
        queue.delete(state);
      }
    }
    for (const state of queue) if (state.projectId !== projectId) queue.delete(state);
    if (currentProject) {
      const identity = repositoryIdentity(currentProject);
      for (const repository of repositories) {
        const key = repositoryKey(projectId, repository.directory);
        let state = states.get(key);
        if (!state) {
          state = createRepositoryState(projectId, repository.directory, repository.enabled);
          states.set(key, state);
        }
        if (state.identity !== identity || projectChanged || contextChanged) resetState(state, identity, repository);
      }
    }
    render();
  }

  // ---- rendering

  function drawTrigger() {
    if (!currentProject) {
      host.hidden = true;
      return;
    }
    host.hidden = false;
    const projectStatesNow = projectStates();
    const summary = triggerSummary(projectStatesNow);
    const lineText = drawLineStats(trigger.lineStats, summary.stats, summary.monitored > 0,
      Boolean(summary.stats) && !summary.allCounted);
    trigger.count.textContent = triggerCountText(summary);
    trigger.trigger.dataset.count = String(summary.changed);
    trigger.trigger.dataset.state = triggerState(summary);
    trigger.dot.hidden = summary.allKnown && summary.allCounted;
    const label = triggerLabel(summary);
    trigger.trigger.setAttribute('aria-label', [label, lineText].filter(Boolean).join(' · '));
    const repositoryLines = projectStatesNow.map((state) => `${directoryName(state.directory)} · ${repositorySummary(state)}`);
    trigger.trigger.title = [currentProject.name, label, lineText, t('project_git.trigger_hint'), ...repositoryLines]
      .filter(Boolean).join('\n');
  }

  function drawSections() {
    shell.heading.textContent = currentProject.name ?? '';
    const ordered = [];
    const kept = new Set();
    for (const state of projectStates()) {
      const key = repositoryKey(state.projectId, state.directory);
      let view = sections.get(key);
      if (!view) {
        view = createSectionView(state, actionHooks, sectionHooks);
        sections.set(key, view);
      }
      fillSection(view, state, { saving });
      ordered.push(view.root);
      kept.add(key);
    }
    for (const [key, view] of sections) {
      if (!kept.has(key)) view.root.remove();
    }
    ordered.forEach((node, index) => {
      if (shell.list.children[index] !== node) shell.list.insertBefore(node, shell.list.children[index] ?? null);
    });
  }

  function render() {
    if (disposed) return;
    drawTrigger();
    if (isOpen() && currentProject) {
      drawSections();
      position();
    }
  }

  function position() {
    if (!isOpen()) return;
    const anchor = trigger.trigger.getBoundingClientRect();
    const viewport = { width: window.innerWidth, height: window.innerHeight };
    const placement = popoverPlacement(anchor, viewport, shell.root.getBoundingClientRect().height);
    Object.assign(shell.root.style, {
      top: `${placement.top}px`,
      left: `${placement.left}px`,
      width: `${placement.width}px`,
      maxHeight: `${placement.maxHeight}px`,
    });
    shell.root.dataset.placement = placement.below ? 'below' : 'above';
  }

  // ---- open and close

  function clearHoverTimer() {
    clearTimeout(hoverTimer);
    hoverTimer = null;
  }

  function cancelAutoClose() {
    clearTimeout(closeTimer);
    closeTimer = null;
  }

  function setPinned(value) {
    pinned = value;
    shell.root.classList.toggle('is-pinned', pinned);
    if (pinned) cancelAutoClose();
  }

  function show(pin) {
    sync();
    if (!currentProject) return;
    clearHoverTimer();
    cancelAutoClose();
    const wasHidden = !isOpen();
    if (wasHidden) {
      shell.root.hidden = false;
      acquirePanelOverlay();
    }
    openedContext = popoverContextKey();
    setPinned(pin || pinned);
    trigger.trigger.setAttribute('aria-expanded', 'true');
    refreshAll();
    if (wasHidden) for (const state of projectStates()) if (state.branchExpanded) loadBranchList(actionHooks, state);
    position();
  }

  function hide(returnFocus) {
    clearHoverTimer();
    cancelAutoClose();
    const wasOpen = isOpen();
    const focusInside = shell.root.contains(document.activeElement);
    shell.root.hidden = true;
    openedContext = null;
    overPopover = false;
    setPinned(false);
    trigger.trigger.setAttribute('aria-expanded', 'false');
    if (wasOpen) releasePanelOverlay();
    if (returnFocus && focusInside && !host.hidden) trigger.trigger.focus();
  }

  function focusOnField() {
    const active = document.activeElement;
    return Boolean(active) && shell.root.contains(active) && (active.matches(EDITABLE) || active.isContentEditable);
  }

  function keepOpen() {
    if (pinned || overTrigger || overPopover || saving || focusOnField()) return true;
    return projectStates().some((state) => state.busy || isGitOperationRunning(state.directory));
  }

  function scheduleAutoClose() {
    cancelAutoClose();
    if (!isOpen() || keepOpen()) return;
    closeTimer = setTimeout(() => {
      closeTimer = null;
      if (!keepOpen()) hide(false);
    }, AUTO_CLOSE_MS);
  }

  // ---- section hooks

  function openChanges(state) {
    if (!isActionable(state) || !state.status?.root) {
      sync();
      return;
    }
    hide(false);
    onOpenChanges?.({ projectId: state.projectId, directory: state.directory });
  }

  async function saveFlag(state, enabled) {
    if (saving || !isCurrent(state) || !isOpen() || popoverContextKey() !== openedContext) {
      sync();
      return;
    }
    const record = project(state.projectId);
    if (!record) return;
    const { identity } = state;
    const context = popoverContextKey();
    saving = true;
    state.actionMessage = t('project_git.saving');
    render();
    const target = normalizeWorkspacePath(state.directory);
    const repositories = projectRepositories(record).map((repository) => (
      normalizeWorkspacePath(repository.directory) === target ? { ...repository, enabled } : repository));
    try {
      await saveMonitoring(record.id, repositories);
      if (state.identity === identity && popoverContextKey() === context) state.actionMessage = '';
      sync();
    } catch (error) {
      if (isCurrent(state) && popoverContextKey() === context) {
        state.actionMessage = `${t('project_git.monitoring_save_failed')} ${failureText(error)}`;
      }
    } finally {
      saving = false;
      render();
      scheduleAutoClose();
    }
  }

  const sectionHooks = { openChanges, saveFlag, position };
  const actionHooks = {
    isCurrent,
    isActionable,
    contextKey: popoverContextKey,
    render,
    sync,
    scheduleAutoClose,
    pin: () => setPinned(true),
    dequeue: (state) => queue.delete(state),
  };

  // ---- listeners

  const listeners = [];
  const listen = (target, type, handler, options) => {
    target.addEventListener(type, handler, options);
    listeners.push(() => target.removeEventListener(type, handler, options));
  };

  listen(trigger.trigger, 'pointerenter', () => {
    overTrigger = true;
    cancelAutoClose();
    if (isOpen() || hoverTimer) return;
    hoverTimer = setTimeout(() => {
      hoverTimer = null;
      if (overTrigger) show(false);
    }, HOVER_OPEN_MS);
  });
  listen(trigger.trigger, 'pointerleave', () => {
    overTrigger = false;
    clearHoverTimer();
    scheduleAutoClose();
  });
  listen(trigger.trigger, 'click', () => {
    if (isOpen() && pinned) hide(false);
    else show(true);
  });
  listen(trigger.trigger, 'keydown', (event) => {
    if (event.key !== 'ArrowDown' && event.key !== 'Enter') return;
    event.preventDefault();
    show(true);
    const first = isOpen() ? shell.list.querySelector('button:not([disabled])') : null;
    (first ?? trigger.trigger).focus();
  });
  listen(shell.root, 'pointerenter', () => {
    overPopover = true;
    cancelAutoClose();
  });
  listen(shell.root, 'pointerleave', () => {
    overPopover = false;
    scheduleAutoClose();
  });
  listen(document, 'pointerdown', (event) => {
    if (!isOpen() || trigger.trigger.contains(event.target) || shell.root.contains(event.target)) return;
    hide(false);
  }, true);
  listen(document, 'keydown', (event) => {
    if (event.key !== 'Escape' || !isOpen()) return;
    event.preventDefault();
    event.stopPropagation();
    hide(true);
  }, true);
  listen(document, 'focusin', (event) => {
    if (!isOpen()) return;
    if (shell.root.contains(event.target) && keepOpen()) cancelAutoClose();
    else scheduleAutoClose();
  });
  listen(document, 'visibilitychange', () => {
    if (document.hidden) queue.clear();
    else refreshAll();
  });
  listen(document, 'locale-changed', () => {
    labelPopoverShell(shell);
    render();
  });
  listen(document, PROJECT_GIT_CHANGED, (event) => {
    const detail = event.detail;
    if (!detail || typeof detail !== 'object' || typeof detail.directory !== 'string') return;
    sync();
    for (const state of projectStates()) {
      if (!sameDirectory(state.directory, detail.directory)) continue;
      if (detail.reason === 'branch') resetBranchData(state);
      enqueue(state);
    }
  });
  listen(document, GIT_OPERATION_CHANGED, (event) => {
    const directory = event.detail?.directory;
    if (typeof directory !== 'string') return;
    for (const state of states.values()) {
      if (!sameDirectory(state.directory, directory)) continue;
      if (isGitOperationRunning(directory)) {
        renewVersion(state);
        resetBranchData(state);
        queue.delete(state);
      } else {
        enqueue(state);
      }
    }
    render();
    scheduleAutoClose();
  });
  listen(window, 'focus', () => refreshAll());
  listen(window, 'resize', () => position());
  listen(window, 'scroll', () => position(), true);
  const interval = setInterval(refreshAll, REFRESH_INTERVAL_MS);

  sync();

  return {
    sync,
    dispose() {
      if (disposed) return;
      hide(false);
      disposed = true;
      clearInterval(interval);
      queue.clear();
      listeners.forEach((remove) => remove());
      shell.root.remove();
      host.replaceChildren();
      host.hidden = true;
    },
  };
}
