// The repository a changes pane shows, checked against the conversation's workspace, and
// which group of the pane a status entry belongs to.

import { normalizeWorkspacePath } from '../../panel/workspace.js';

// A target carrying the workspace's own spelling of the directory, or null.
export function resolveChangesTarget(target, workspace) {
  if (!target || !workspace || typeof target.directory !== 'string') return null;
  if (target.projectId == null || target.projectId !== workspace.projectId) return null;
  const wanted = normalizeWorkspacePath(target.directory);
  const directory = (workspace.directories ?? []).find((candidate) => normalizeWorkspacePath(candidate) === wanted);
  return directory === undefined ? null : { projectId: target.projectId, directory };
}

export function changesTargetKey(target) {
  return target ? `${target.projectId}\u0000${normalizeWorkspacePath(target.directory)}` : '';
}

// A partly staged file belongs to both groups.
export function entryInGroup(entry, group) {
  if (group === 'staged') return ![' ', '?', '!'].includes(entry.index);
  return entry.index === '?' || ![' ', '!'].includes(entry.worktree);
}

// The letter a row shows: the index side when staged, "?" for an untracked file.
export function entryLetter(entry, group) {
  if (group === 'staged') return entry.index;
  return entry.index === '?' ? '?' : entry.worktree;
}
