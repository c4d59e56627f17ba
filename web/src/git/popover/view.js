// The DOM of the project Git popover: the toolbar trigger, the popover shell and one section
// per repository. Built once and updated in place; paths, branch names and texts from Git
// are always set as text.

import { t } from '../../i18n/index.js';
import { element, setText } from '../../util/dom.js';
import { isGitOperationRunning } from '../operation-registry.js';
import { createActionControls, fillActionControls } from '../actions/index.js';
import { directoryName, isReady, lineStatsText, repositoryLineStats, repositorySummary } from './repositories.js';

const BRANCH_ICON = '<svg viewBox="0 0 24 24" width="15" height="15" fill="none" stroke="currentColor" '
  + 'stroke-width="2" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">'
  + '<circle cx="6" cy="5" r="2"/><circle cx="6" cy="19" r="2"/><line x1="6" y1="7" x2="6" y2="17"/>'
  + '<circle cx="18" cy="6" r="2"/><path d="M18 8c0 6-6 6-12 9"/></svg>';

function createLineStats() {
  const node = element('span', 'project-git-line-stats', { role: 'img' });
  node.append(
    element('span', 'project-git-line-additions'),
    element('span', 'project-git-line-deletions'),
    element('span', 'project-git-line-unknown'),
  );
  return node;
}

// Gives the text it drew, for the labels around it.
export function drawLineStats(node, stats, shown, partial) {
  const text = lineStatsText(stats, shown, partial);
  const [additions, deletions, unknown] = node.children;
  node.hidden = !shown;
  let state = 'known';
  if (!shown) state = 'hidden';
  else if (!stats) state = 'unknown';
  else if (partial) state = 'partial';
  node.dataset.state = state;
  node.dataset.binary = String(stats?.binary === true);
  node.title = text;
  node.setAttribute('aria-label', text);
  setText(additions, stats ? `+${stats.additions}` : '');
  setText(deletions, stats ? `\u2212${stats.deletions}` : '');
  setText(unknown, stats ? '' : '—');
  additions.hidden = !stats;
  deletions.hidden = !stats;
  unknown.hidden = Boolean(stats);
  return text;
}

export function createTrigger(host) {
  host.classList.add('project-git-workspace');
  const trigger = element('button', 'project-git-trigger', { type: 'button', 'aria-haspopup': 'dialog', 'aria-expanded': 'false' });
  const icon = element('span', 'project-git-trigger-icon');
  icon.innerHTML = BRANCH_ICON;
  const label = element('span', 'project-git-trigger-label');
  label.textContent = 'Git';
  const count = element('span', 'project-git-count');
  const lineStats = createLineStats();
  const dot = element('span', 'project-git-trigger-status');
  trigger.append(icon, label, count, lineStats, dot);
  host.replaceChildren(trigger);
  return { trigger, count, lineStats, dot };
}

export function createPopoverShell() {
  const root = element('div', 'project-git-popover');
  root.hidden = true;
  const dialog = element('section', 'project-git-dialog', { role: 'dialog', 'aria-modal': 'false' });
  const header = element('header', 'project-git-dialog-header');
  const heading = element('h2');
  header.append(heading);
  const list = element('div', 'project-git-repositories');
  dialog.append(header, list);
  root.append(dialog);
  document.body.append(root);
  return { root, dialog, heading, list };
}

export function labelPopoverShell(shell) {
  shell.dialog.setAttribute('aria-label', t('project_git.title'));
  shell.list.setAttribute('aria-label', t('project_git.repositories'));
}

// `hooks`: openChanges(state), saveFlag(state, enabled), position(); `popover` is lent to
// the action controls.
export function createSectionView(state, popover, hooks) {
  const view = {
    root: element('section', 'project-git-repository'),
    name: element('strong', 'project-git-repository-name'),
    changes: element('button', 'project-git-button project-git-change-link', { type: 'button', 'data-action': 'open_changes' }),
    changesLabel: element('span', 'project-git-change-label'),
    changesSummary: element('span', 'project-git-change-summary'),
    status: element('span', 'project-git-repository-status'),
    lineStats: createLineStats(),
    settings: element('details', 'project-git-settings'),
    settingsSummary: element('summary'),
    monitor: element('label', 'project-git-monitor'),
    checkbox: element('input', '', { type: 'checkbox' }),
    monitorLabel: element('span', 'project-git-monitor-label'),
    notification: element('div', 'project-git-notification', { role: 'status' }),
    actions: createActionControls(popover, state),
  };
  const { actions } = view;
  view.changesSummary.append(view.status, view.lineStats);
  view.changes.append(view.changesLabel, view.changesSummary);
  view.monitor.append(view.checkbox, view.monitorLabel);
  view.settings.append(view.settingsSummary, view.monitor, actions.remoteForm);
  view.root.append(
    view.name, view.changes,
    actions.branchButton, actions.branchControls,
    actions.toggle, actions.transactions,
    actions.initButton,
    view.settings, view.notification,
  );
  view.changes.addEventListener('click', () => hooks.openChanges(state));
  view.checkbox.addEventListener('change', () => hooks.saveFlag(state, view.checkbox.checked));
  view.settings.addEventListener('toggle', () => hooks.position());
  return view;
}

export function fillSection(view, state, { saving }) {
  const ready = isReady(state);
  const busy = state.busy || isGitOperationRunning(state.directory);
  const summary = repositorySummary(state);
  view.root.dataset.directory = state.directory;
  setText(view.name, directoryName(state.directory));
  view.name.title = state.directory;

  setText(view.changesLabel, t('project_git.open_changes'));
  setText(view.status, summary);
  const lineText = drawLineStats(view.lineStats, repositoryLineStats(state), ready, false);
  view.changes.disabled = !ready || busy;
  view.changes.setAttribute('aria-label', [t('project_git.open_changes'), summary, lineText].filter(Boolean).join(' · '));
  view.changes.title = lineText;

  fillActionControls(view.actions, state);

  setText(view.settingsSummary, t('project_git.repository_settings'));
  view.checkbox.checked = state.enabled;
  view.checkbox.disabled = saving;
  view.checkbox.setAttribute('aria-label', `${t('project_git.monitoring')} ${state.directory}`);
  setText(view.monitorLabel, t('project_git.monitoring'));

  const notice = busy ? t('project_git.working') : state.error || state.actionMessage;
  setText(view.notification, notice);
  view.notification.hidden = !notice;
}
