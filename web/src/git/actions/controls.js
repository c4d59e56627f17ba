// The action controls of one repository section: branches, commit or push, initialise and
// the remote form. Built once per section and filled in place on every render; every name,
// path and message from Git goes in as text.

import { t } from '../../i18n/index.js';
import { element, setText } from '../../util/dom.js';
import { isGitOperationRunning } from '../operation-registry.js';
import { stagedCount } from './push-defaults.js';
import { listedBranch, loadBranchList, runAction, switchTarget } from './runner.js';

const COMMIT_MESSAGE_LIMIT = 4096;

function submitButton(action) {
  return element('button', 'project-git-button', { type: 'submit', 'data-action': action });
}

function setValue(field, value) {
  if (field.value !== value) field.value = value;
}

function setLabel(node, text) {
  node.setAttribute('aria-label', text);
}

function onSubmit(form, button, run) {
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (!button.disabled) run();
  });
}

function buildBranchOptions(select, state, placeholder) {
  select.replaceChildren(new Option(placeholder, ''));
  const branches = state.branches?.branches ?? [];
  for (const [remote, key] of [[false, 'project_git.branch_local'], [true, 'project_git.branch_remote']]) {
    const members = branches.filter((branch) => Boolean(branch.remote) === remote);
    if (members.length === 0) continue;
    const group = document.createElement('optgroup');
    group.label = t(key);
    for (const branch of members) {
      const text = branch.current ? `${branch.name} · ${t('project_git.branch_current')}` : branch.name;
      group.append(new Option(text, branch.reference));
    }
    select.append(group);
  }
}

function branchPlaceholder(state) {
  if (state.branchLoading) return t('project_git.branch_loading');
  if (state.branches && state.branches.branches.length === 0) return t('project_git.branch_empty');
  return t('project_git.branch_select');
}

function branchMessage(state) {
  if (state.branchError) return state.branchError;
  if (state.branchLoading) return t('project_git.branch_loading');
  if (state.branches && state.branches.branches.length === 0) return t('project_git.branch_empty');
  return t('project_git.branch_hint');
}

function branchTooltip(status) {
  const tracking = status?.upstream
    ? `${status.upstream} · ${t('project_git.ahead_behind', status.ahead ?? 0, status.behind ?? 0)}`
    : t('project_git.local_only');
  return `${t('project_git.branches')} · ${tracking}`;
}

function pushTargetText(state) {
  if (!state.status?.head_branch) return t('project_git.detached');
  if ((state.status.remotes ?? []).length === 0) return t('project_git.no_remote');
  return t('project_git.push_target', state.pushRemote, state.pushBranch);
}

// `popover`: the popover's checks and hooks (see runner.js); `state`: the repository.
export function createActionControls(popover, state) {
  const view = {
    branchButton: element('button', 'project-git-button project-git-branch', { type: 'button', 'data-action': 'branches' }),
    branchLabel: element('span', 'project-git-branch-label'),
    branchValue: element('code', 'project-git-branch-value'),
    branchControls: element('div', 'project-git-branch-controls'),
    switchForm: element('form', 'project-git-branch-form'),
    branchSelect: element('select', 'project-git-branch-select'),
    switchButton: submitButton('branch_switch'),
    createForm: element('form', 'project-git-branch-form'),
    branchName: element('input', 'project-git-branch-name', { type: 'text', autocomplete: 'off' }),
    createButton: submitButton('branch_create'),
    branchMessage: element('div', 'project-git-branch-message', { role: 'status' }),
    toggle: element('button', 'project-git-button project-git-actions-toggle', { type: 'button', 'data-action': 'commit_or_push' }),
    transactions: element('div', 'project-git-transactions'),
    stagedHint: element('div', 'project-git-staged-hint'),
    commitForm: element('form', 'project-git-commit'),
    commitMessage: element('textarea', '', { rows: '2' }),
    commitButton: submitButton('commit'),
    pushForm: element('form', 'project-git-push'),
    pushRemote: element('select'),
    pushBranch: element('input', '', { type: 'text', autocomplete: 'off' }),
    pushTarget: element('div', 'project-git-push-target'),
    pushButton: submitButton('push'),
    initButton: element('button', 'project-git-button', { type: 'button', 'data-action': 'initialize' }),
    remoteForm: element('form', 'project-git-remote-form'),
    remoteName: element('input', '', { type: 'text', autocomplete: 'off' }),
    remoteUrl: element('input', '', { type: 'text', autocomplete: 'off' }),
    remoteButton: submitButton('save_remote'),
    branchSignature: '',
    remoteSignature: '',
  };
  view.commitMessage.maxLength = COMMIT_MESSAGE_LIMIT;
  view.branchButton.append(view.branchLabel, view.branchValue);
  view.switchForm.append(view.branchSelect, view.switchButton);
  view.createForm.append(view.branchName, view.createButton);
  view.branchControls.append(view.switchForm, view.createForm, view.branchMessage);
  view.commitForm.append(view.commitMessage, view.commitButton);
  view.pushForm.append(view.pushRemote, view.pushBranch, view.pushTarget, view.pushButton);
  view.transactions.append(view.stagedHint, view.commitForm, view.pushForm);
  view.remoteForm.append(view.remoteName, view.remoteUrl, view.remoteButton);
  wireControls(view, popover, state);
  return view;
}

function toggleSection(popover, state, field, focusTarget) {
  if (!popover.isActionable(state) || !state.status?.root) {
    popover.sync();
    return;
  }
  state[field] = !state[field];
  const opening = state[field];
  if (opening) popover.pin();
  if (opening && field === 'branchExpanded') loadBranchList(popover, state);
  popover.render();
  if (opening) focusTarget.focus();
}

function wireControls(view, popover, state) {
  const run = (action) => () => runAction(popover, state, action);
  const edit = (field, dirtyFlag) => (event) => {
    state[field] = event.target.value;
    if (dirtyFlag) state[dirtyFlag] = true;
    popover.render();
  };
  view.branchButton.addEventListener('click', () => toggleSection(popover, state, 'branchExpanded', view.branchName));
  view.toggle.addEventListener('click', () => toggleSection(popover, state, 'expanded', view.commitMessage));
  view.branchSelect.addEventListener('change', edit('branchSelection'));
  view.branchName.addEventListener('input', edit('branchDraft'));
  view.commitMessage.addEventListener('input', edit('commitDraft'));
  view.pushRemote.addEventListener('change', edit('pushRemote', 'pushRemoteDirty'));
  view.pushBranch.addEventListener('input', edit('pushBranch', 'pushBranchDirty'));
  view.remoteName.addEventListener('input', edit('remoteName', 'remoteDirty'));
  view.remoteUrl.addEventListener('input', edit('remoteUrl', 'remoteDirty'));
  onSubmit(view.switchForm, view.switchButton, run('switch'));
  onSubmit(view.createForm, view.createButton, run('create'));
  onSubmit(view.commitForm, view.commitButton, run('commit'));
  onSubmit(view.pushForm, view.pushButton, run('push'));
  onSubmit(view.remoteForm, view.remoteButton, run('save_remote'));
  view.initButton.addEventListener('click', run('initialize'));
}

export function fillActionControls(view, state) {
  const ready = state.enabled && Boolean(state.status?.root) && !state.error;
  const busy = state.busy || isGitOperationRunning(state.directory);
  fillBranch(view, state, ready, busy);
  fillTransactions(view, state, ready, busy);
  fillRemote(view, state, ready, busy);
  view.initButton.hidden = !(state.enabled && state.status && !state.status.root && !state.error);
  view.initButton.disabled = busy;
  setText(view.initButton, t('project_git.initialize'));
}

function fillBranch(view, state, ready, busy) {
  const value = ready ? state.status.head_branch || state.status.branch || t('project_git.detached') : '';
  view.branchButton.hidden = !ready;
  view.branchButton.disabled = !ready || busy;
  view.branchButton.setAttribute('aria-expanded', String(state.branchExpanded));
  view.branchButton.title = ready ? branchTooltip(state.status) : '';
  setLabel(view.branchButton, `${t('project_git.branches')} · ${value}`);
  setText(view.branchLabel, t('project_git.current_branch'));
  setText(view.branchValue, value);

  view.branchControls.hidden = !(ready && state.branchExpanded);
  const placeholder = branchPlaceholder(state);
  const signature = JSON.stringify([state.branches ?? null, t('project_git.branch_local'),
    t('project_git.branch_remote'), t('project_git.branch_current'), placeholder]);
  if (signature !== view.branchSignature) {
    view.branchSignature = signature;
    buildBranchOptions(view.branchSelect, state, placeholder);
  }
  setValue(view.branchSelect, listedBranch(state, state.branchSelection) ? state.branchSelection : '');
  const branchCount = state.branches?.branches.length ?? 0;
  view.branchSelect.disabled = !ready || busy || state.branchLoading || branchCount === 0;
  setLabel(view.branchSelect, t('project_git.branch_select'));
  setText(view.switchButton, t('project_git.branch_switch'));
  view.switchButton.disabled = !(ready && !busy && !state.branchLoading && switchTarget(state));
  setValue(view.branchName, state.branchDraft);
  view.branchName.disabled = !ready || busy;
  view.branchName.placeholder = t('project_git.branch_name');
  setLabel(view.branchName, t('project_git.branch_name'));
  setText(view.createButton, t('project_git.branch_create'));
  view.createButton.disabled = !(ready && !busy && state.branchDraft.trim() !== '');
  setText(view.branchMessage, branchMessage(state));
}

function fillTransactions(view, state, ready, busy) {
  view.toggle.hidden = !ready;
  view.toggle.disabled = busy;
  view.toggle.setAttribute('aria-expanded', String(state.expanded));
  setText(view.toggle, t('project_git.commit_or_push'));
  view.transactions.hidden = !(ready && state.expanded);

  const staged = stagedCount(state.status);
  setText(view.stagedHint, staged > 0 ? t('project_git.staged_count', staged) : t('project_git.stage_before_commit'));
  setValue(view.commitMessage, state.commitDraft);
  view.commitMessage.placeholder = t('project_git.commit_message');
  setLabel(view.commitMessage, t('project_git.commit_message'));
  view.commitMessage.disabled = busy;
  setText(view.commitButton, t('project_git.commit'));
  view.commitButton.disabled = busy || !ready || state.commitDraft.trim() === '' || staged === 0;

  const names = (state.status?.remotes ?? []).map((remote) => remote.name);
  const signature = JSON.stringify(names);
  if (signature !== view.remoteSignature) {
    view.remoteSignature = signature;
    view.pushRemote.replaceChildren(...names.map((name) => new Option(name, name)));
  }
  setValue(view.pushRemote, state.pushRemote);
  setLabel(view.pushRemote, t('project_git.push_remote'));
  view.pushRemote.disabled = busy;
  if (!state.pushBranchDirty) setValue(view.pushBranch, state.pushBranch);
  view.pushBranch.placeholder = t('project_git.push_branch');
  setLabel(view.pushBranch, t('project_git.push_branch'));
  view.pushBranch.disabled = busy;
  setText(view.pushTarget, pushTargetText(state));
  setText(view.pushButton, t('project_git.push'));
  view.pushButton.disabled = busy || !ready || !state.pushRemote || state.pushBranch.trim() === ''
    || !state.status?.head_branch;
}

function fillRemote(view, state, ready, busy) {
  view.remoteForm.hidden = !ready;
  setValue(view.remoteName, state.remoteName);
  view.remoteName.placeholder = t('project_git.remote_name');
  setLabel(view.remoteName, t('project_git.remote_name'));
  view.remoteName.disabled = busy;
  if (!state.remoteDirty && document.activeElement !== view.remoteUrl) setValue(view.remoteUrl, state.remoteUrl);
  view.remoteUrl.placeholder = t('project_git.remote_url');
  setLabel(view.remoteUrl, t('project_git.remote_url'));
  view.remoteUrl.disabled = busy;
  setText(view.remoteButton, t('project_git.save_remote'));
  view.remoteButton.disabled = busy || !ready || state.remoteName.trim() === '' || state.remoteUrl.trim() === '';
}
