// The repositories of a project as the popover sees them, their keys, the per-repository
// state record and the summaries drawn from it.

import { t } from '../../i18n/index.js';
import { normalizeWorkspacePath } from '../../panel/workspace.js';

const isFilled = (value) => typeof value === 'string' && value.trim() !== '';
const listOf = (value) => (Array.isArray(value) ? value : []);

// The workspace directories in order, each with its monitoring flag; a saved list always
// holds every directory, `gitRepositories` only carries the flags.
export function projectRepositories(project) {
  const flags = new Map();
  for (const item of listOf(project?.gitRepositories)) {
    if (typeof item?.directory !== 'string') continue;
    const key = normalizeWorkspacePath(item.directory);
    if (!flags.has(key)) flags.set(key, item.enabled !== false);
  }
  const seen = new Set();
  const repositories = [];
  for (const directory of [project?.workspace, ...listOf(project?.extraWorkspaces)]) {
    if (!isFilled(directory)) continue;
    const key = normalizeWorkspacePath(directory);
    if (seen.has(key)) continue;
    seen.add(key);
    repositories.push({ directory, enabled: flags.get(key) ?? true });
  }
  return repositories;
}

export function repositoryIdentity(project) {
  const flags = projectRepositories(project).map(({ directory, enabled }) => [normalizeWorkspacePath(directory), enabled]);
  return JSON.stringify([project?.id, flags]);
}

export function repositoryKey(projectId, directory) {
  return JSON.stringify([projectId, normalizeWorkspacePath(directory)]);
}

export function createRepositoryState(projectId, directory, enabled) {
  return {
    projectId,
    directory,
    identity: '',
    enabled,
    version: 0,
    loading: false,
    busy: false,
    expanded: false,
    error: '',
    actionMessage: '',
    commitDraft: '',
    branchExpanded: false,
    branchLoading: false,
    branchVersion: 0,
    branchSelection: '',
    branchDraft: '',
    branchError: '',
    remoteName: 'origin',
    remoteUrl: '',
    remoteDirty: false,
    pushRemoteDirty: false,
    pushBranchDirty: false,
    pushRemote: '',
    pushBranch: '',
    status: undefined,
    branches: undefined,
    observedBranch: undefined,
  };
}

export function directoryName(directory) {
  const trimmed = String(directory ?? '').replace(/[\\/]+$/, '');
  return trimmed.split(/[\\/]/).pop() || trimmed;
}

export function hasRoot(state) {
  return Boolean(state.status?.root);
}

// Monitored, a status with a repository root, and no status error.
export function isReady(state) {
  return state.enabled && hasRoot(state) && !state.error;
}

export function repositorySummary(state) {
  if (!state.enabled) return t('project_git.paused');
  if (state.error) return t('project_git.unavailable');
  if (!state.status) return t('project_git.loading');
  if (!state.status.root) return t('project_git.not_repository');
  const entries = listOf(state.status.entries).length;
  return entries > 0 ? t('project_git.changes', entries) : t('project_git.clean');
}

const isCount = (value) => Number.isSafeInteger(value) && value >= 0;

export function repositoryLineStats(state) {
  if (!isReady(state)) return null;
  const stats = state.status.stats;
  return stats && isCount(stats.additions) && isCount(stats.deletions) ? stats : null;
}

// What the trigger shows for the project's states (in repository order).
export function triggerSummary(states) {
  const monitored = states.filter((state) => state.enabled);
  const known = monitored.filter((state) => !state.error && hasRoot(state));
  const allKnown = monitored.length > 0 && known.length === monitored.length;
  const changed = known.reduce((sum, state) => sum + listOf(state.status.entries).length, 0);
  const counted = monitored.map(repositoryLineStats).filter(Boolean);
  const stats = counted.length === 0 ? null : counted.reduce((sum, item) => ({
    additions: sum.additions + item.additions,
    deletions: sum.deletions + item.deletions,
    binary: sum.binary || item.binary === true,
  }), { additions: 0, deletions: 0, binary: false });
  const allCounted = counted.length === monitored.length;
  const loading = monitored.some((state) => !state.status && !state.error);
  return { monitored: monitored.length, allKnown, changed, stats, allCounted, loading };
}

export function triggerState({ monitored, allKnown, changed, loading }) {
  if (allKnown) return changed > 0 ? 'changed' : 'clean';
  if (loading) return 'loading';
  return monitored > 0 ? 'partial' : 'paused';
}

export function triggerCountText({ allKnown, changed, loading }) {
  if (changed > 0 || allKnown) return String(changed);
  return loading ? '…' : '—';
}

export function triggerLabel({ monitored, allKnown, changed, loading }) {
  if (allKnown || changed > 0) return t('project_git.trigger_label', changed);
  if (monitored > 0) return t(loading ? 'project_git.loading' : 'project_git.partial');
  return t('project_git.paused');
}

export function lineStatsText(stats, shown, partial) {
  if (!shown) return '';
  const parts = [
    stats ? t('project_git.line_stats', stats.additions, stats.deletions) : t('project_git.line_stats_unavailable'),
    partial ? t('project_git.line_stats_partial') : '',
    stats?.binary ? t('project_git.line_stats_binary') : '',
  ];
  return parts.filter(Boolean).join(' · ');
}
