// Where a push goes unless the user chose otherwise, worked out from each status reply,
// and the resets that send those fields back to their defaults.

const listOf = (value) => (Array.isArray(value) ? value : []);

// The remote whose name and "/" begin the upstream; the longest name wins, so a remote
// "team/ci" beats "team" for the upstream "team/ci/main".
function upstreamRemote(remotes, upstream) {
  if (typeof upstream !== 'string' || upstream === '') return undefined;
  return [...remotes]
    .sort((a, b) => b.name.length - a.name.length)
    .find((remote) => upstream.startsWith(`${remote.name}/`));
}

export function derivePushDefaults(state) {
  const remotes = listOf(state.status?.remotes).filter((remote) => typeof remote?.name === 'string');
  const upstream = state.status?.upstream;
  const tracked = upstreamRemote(remotes, upstream);
  const hasRemote = (name) => remotes.some((remote) => remote.name === name);
  if (!(state.pushRemoteDirty && hasRemote(state.pushRemote))) {
    state.pushRemote = tracked?.name ?? (hasRemote('origin') ? 'origin' : remotes[0]?.name ?? '');
  }
  if (!state.pushBranchDirty) {
    state.pushBranch = tracked && tracked.name === state.pushRemote
      ? upstream.slice(tracked.name.length + 1)
      : state.status?.head_branch ?? '';
  }
  if (!state.remoteDirty) {
    state.remoteUrl = remotes.find((remote) => remote.name === state.remoteName)?.url ?? '';
  }
}

export function resetPushTarget(state) {
  state.pushRemoteDirty = false;
  state.pushBranchDirty = false;
  state.pushRemote = '';
  state.pushBranch = '';
}

// A branch-list reply in flight no longer counts after this.
export function resetBranchData(state) {
  state.branchVersion += 1;
  state.branchLoading = false;
  state.branches = undefined;
  state.branchError = '';
}

export function stagedCount(status) {
  return listOf(status?.entries).filter((entry) => ![' ', '?', '!'].includes(entry.index)).length;
}
