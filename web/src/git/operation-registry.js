// One Git operation per repository directory at a time, shared by every page component
// that changes a repository; directories are compared in their normalised form.

import { normalizeWorkspacePath } from '../panel/workspace.js';

export const GIT_OPERATION_CHANGED = 'kestrine:git-operation-changed';
export const PROJECT_GIT_CHANGED = 'kestrine:project-git-changed';

const runningDirectories = new Set();

export function isGitOperationRunning(directory) {
  return runningDirectories.has(normalizeWorkspacePath(directory));
}

// Gives a release function, or null while another operation holds the directory.
export function beginGitOperation(directory) {
  const key = normalizeWorkspacePath(directory);
  if (runningDirectories.has(key)) return null;
  runningDirectories.add(key);
  announceOperation(directory, true);
  let released = false;
  return () => {
    if (released) return;
    released = true;
    runningDirectories.delete(key);
    announceOperation(directory, false);
  };
}

// `reason` "branch" tells listeners the current branch may have changed.
export function announceProjectGitChanged(directory, reason) {
  const detail = reason === undefined ? { directory } : { directory, reason };
  document.dispatchEvent(new CustomEvent(PROJECT_GIT_CHANGED, { detail }));
}

function announceOperation(directory, busy) {
  document.dispatchEvent(new CustomEvent(GIT_OPERATION_CHANGED, { detail: { directory, busy } }));
}
