// The actions of a repository section and the branch list, one Git operation per
// directory at a time through the page-wide registry.
//
// `popover` is what the popover lends the actions: the checks whether a state is current
// and actionable, its context key, render, sync, pinning, the auto-close and the queue.

import { invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { announceProjectGitChanged, beginGitOperation } from '../operation-registry.js';
import { resetBranchData, resetPushTarget } from './push-defaults.js';

// The host's rejection is its error text; anything else is shown by its string form.
export function failureText(error) {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return error == null ? '' : String(error);
}

const listOf = (value) => (Array.isArray(value) ? value : []);

export function listedBranch(state, reference) {
  return listOf(state.branches?.branches).find((branch) => branch.reference === reference);
}

// The selected branch when switching to it makes sense: listed and not the current one.
export function switchTarget(state) {
  if (!state.branchSelection) return undefined;
  const branch = listedBranch(state, state.branchSelection);
  return branch && !branch.current ? branch : undefined;
}

// Command and arguments of each action, with exactly the keys the host reads.
export function actionCall(state, action) {
  const cwd = state.directory;
  switch (action) {
    case 'switch': return ['project_git_branch', { cwd, action: 'switch', reference: state.branchSelection }];
    case 'create': return ['project_git_branch', { cwd, action: 'create', name: state.branchDraft.trim() }];
    case 'initialize': return ['project_git_configure', { cwd, action: 'init', remote: state.remoteName.trim(), url: state.remoteUrl.trim() }];
    case 'save_remote': return ['project_git_configure', { cwd, action: 'set_remote', remote: state.remoteName.trim(), url: state.remoteUrl.trim() }];
    case 'push': return ['project_git_push', { cwd, remote: state.pushRemote, branch: state.pushBranch.trim() }];
    case 'commit': return ['project_git_change', { cwd, action: 'commit', message: state.commitDraft }];
    default: throw new Error(`Unknown Git action: ${action}`);
  }
}

const changesBranch = (action) => action === 'switch' || action === 'create';

function mayStart(state, action) {
  if (!changesBranch(action)) return true;
  if (!state.status?.root || !state.branchExpanded) return false;
  if (action === 'switch') return !state.branchLoading && switchTarget(state) !== undefined;
  return state.branchDraft.trim() !== '';
}

function applySuccess(state, action, noted) {
  if (changesBranch(action)) {
    resetPushTarget(state);
    state.status = undefined;
    state.observedBranch = undefined;
    state.branchSelection = '';
    state.actionMessage = t(action === 'switch' ? 'project_git.branch_switched' : 'project_git.branch_created');
    if (action === 'create' && state.branchDraft === noted.branchDraft) state.branchDraft = '';
  } else if (action === 'commit') {
    if (state.commitDraft === noted.commitDraft) state.commitDraft = '';
  } else if (action === 'save_remote') {
    state.remoteDirty = false;
    state.actionMessage = t('project_git.remote_saved');
  } else if (action === 'push') {
    state.actionMessage = t('project_git.push_success');
  }
}

export async function runAction(popover, state, action) {
  if (!popover.isActionable(state)) {
    popover.sync();
    return;
  }
  if (!mayStart(state, action)) return;
  const release = beginGitOperation(state.directory);
  if (!release) {
    popover.render();
    return;
  }
  const noted = {
    identity: state.identity,
    context: popover.contextKey(),
    commitDraft: state.commitDraft,
    branchDraft: state.branchDraft,
  };
  const [command, args] = actionCall(state, action);
  const stillCurrent = () => popover.isCurrent(state) && state.identity === noted.identity
    && popover.contextKey() === noted.context;
  state.busy = true;
  state.actionMessage = '';
  state.version += 1;
  popover.dequeue(state);
  if (changesBranch(action)) resetBranchData(state);
  popover.render();
  try {
    await invoke(command, args);
    announceProjectGitChanged(state.directory, changesBranch(action) ? 'branch' : undefined);
    if (stillCurrent()) applySuccess(state, action, noted);
  } catch (error) {
    if (stillCurrent()) state.actionMessage = failureText(error) || t('project_git.operation_failed');
  } finally {
    state.busy = false;
    release();
    if (popover.isCurrent(state)) {
      popover.render();
      popover.scheduleAutoClose();
    }
  }
}

export async function loadBranchList(popover, state) {
  if (!popover.isActionable(state) || !state.branchExpanded || !state.status?.root || state.branchLoading) return;
  state.branchVersion += 1;
  const noted = { version: state.branchVersion, identity: state.identity, context: popover.contextKey() };
  state.branchLoading = true;
  state.branchError = '';
  popover.render();
  const counts = () => popover.isCurrent(state) && state.branchVersion === noted.version
    && state.identity === noted.identity && popover.contextKey() === noted.context;
  try {
    const list = await invoke('project_git_branches', { cwd: state.directory });
    if (counts()) storeBranchList(state, list);
  } catch (error) {
    if (counts()) state.branchError = failureText(error) || t('project_git.operation_failed');
  } finally {
    if (state.branchVersion === noted.version) {
      state.branchLoading = false;
      popover.render();
    }
  }
}

function storeBranchList(state, list) {
  state.branches = { branches: listOf(list?.branches), head_branch: list?.head_branch ?? null };
  if (!listedBranch(state, state.branchSelection)) {
    state.branchSelection = state.branches.branches.find((branch) => branch.current)?.reference ?? '';
  }
  // The branch changed behind our back (a terminal, another program): reload from scratch.
  if (state.status && (state.status.head_branch ?? null) !== state.branches.head_branch) {
    resetPushTarget(state);
    state.status = undefined;
    state.observedBranch = state.branches.head_branch;
    state.version += 1;
    announceProjectGitChanged(state.directory, 'branch');
  }
}
