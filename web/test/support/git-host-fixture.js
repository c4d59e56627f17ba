// A fake host for the Git pages: every command call waits until the test answers it, so
// a test sees what is in flight and can reply in any order. Other commands answer null.

import { vi } from 'vitest';

export function fakeGitHost(invoke) {
  const calls = [];
  let peak = 0;
  const open = () => calls.filter((call) => !call.settled);
  invoke.mockImplementation((command, args) => (!command.startsWith('project_git_') ? Promise.resolve(null) : new Promise((resolve, reject) => {
    const call = { command, args, settled: false };
    call.resolve = (value) => {
      call.settled = true;
      resolve(value);
    };
    call.reject = (error) => {
      call.settled = true;
      reject(error);
    };
    calls.push(call);
    peak = Math.max(peak, open().length);
  })));
  return {
    calls,
    open,
    peak: () => peak,
    pending: (command) => open().filter((call) => call.command === command),
    // Answers every open call of a command with `reply(args)`.
    async answerAll(command, reply) {
      for (const call of open().filter((item) => item.command === command)) call.resolve(reply(call.args));
      await settle();
    },
  };
}

export async function settle() {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}

export function gitStatus(overrides = {}) {
  return {
    root: '/repo',
    branch: 'main',
    head_branch: 'main',
    upstream: null,
    ahead: 0,
    behind: 0,
    remotes: [],
    entries: [],
    stats: { additions: 0, deletions: 0, binary: false },
    ...overrides,
  };
}

export function changedEntry(path, index = ' ', worktree = 'M') {
  return { path, original_path: null, index, worktree, stats: null, staged_stats: null, unstaged_stats: null };
}

export function gitProject(id, directories, gitRepositories) {
  const [workspace, ...extraWorkspaces] = directories;
  return { id, name: `Project ${id}`, workspace, extraWorkspaces, gitRepositories };
}

// Mounts a popover the way the main window does, over a small world of projects that the
// test can change (`world.current`, `world.context`); saving a flag stores it and syncs.
export function mountPopover(create, projects, { current = projects[0].id, context = 'session-1' } = {}) {
  const world = { projects: new Map(projects.map((item) => [item.id, item])), current, context };
  const host = document.createElement('section');
  document.body.append(host);
  const mounted = { world, host, onOpenChanges: vi.fn() };
  mounted.saveMonitoring = vi.fn(async (projectId, repositories) => {
    world.projects.set(projectId, { ...world.projects.get(projectId), gitRepositories: repositories });
    mounted.popover.sync();
  });
  mounted.popover = create({
    host,
    project: (id) => world.projects.get(id ?? world.current) ?? null,
    contextKey: () => world.context,
    onOpenChanges: mounted.onOpenChanges,
    saveMonitoring: mounted.saveMonitoring,
  });
  return mounted;
}
