// The actions of the project Git popover: push defaults, the arguments each action sends,
// one operation per directory through the registry, and the branch list.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../src/host/index.js';
import { setLocale } from '../src/i18n/index.js';
import { beginGitOperation, isGitOperationRunning } from '../src/git/operation-registry.js';
import { actionCall, derivePushDefaults } from '../src/git/actions/index.js';
import { createRepositoryState } from '../src/git/popover/repositories.js';
import { createProjectGitPopover } from '../src/git/popover/index.js';
import { changedEntry, fakeGitHost, gitProject, gitStatus, mountPopover, settle } from './support/git-host-fixture.js';

vi.mock('../src/host/index.js', () => ({ invoke: vi.fn() }));

const remote = (name) => ({ name, url: `/remotes/${name}.git`, push_url: `/remotes/${name}.git` });

describe('push defaults', () => {
  const cases = [
    ['upstream origin/main, remotes origin and upstream', { upstream: 'origin/main', remotes: ['origin', 'upstream'] }, 'origin', 'main'],
    ['the longest remote prefix of the upstream wins', { upstream: 'team/ci/main', remotes: ['team', 'team/ci'] }, 'team/ci', 'main'],
    ['no upstream: origin and the current branch', { upstream: null, remotes: ['backup', 'origin'], head_branch: 'feature' }, 'origin', 'feature'],
    ['no upstream, no origin: the first remote', { upstream: null, remotes: ['backup', 'mirror'], head_branch: 'feature' }, 'backup', 'feature'],
    ['no remotes', { upstream: null, remotes: [] }, '', 'main'],
    ['detached HEAD', { upstream: null, remotes: ['origin'], head_branch: null }, 'origin', ''],
  ];
  it.each(cases)('%s', (_name, { remotes, ...fields }, pushRemote, pushBranch) => {
    const state = createRepositoryState('p1', '/w/a', true);
    state.status = gitStatus({ ...fields, remotes: remotes.map(remote) });
    derivePushDefaults(state);
    expect([state.pushRemote, state.pushBranch]).toEqual([pushRemote, pushBranch]);
  });

  it('keeps a remote the user picked while it exists and falls back once it is gone', () => {
    const state = createRepositoryState('p1', '/w/a', true);
    state.status = gitStatus({ upstream: 'origin/main', remotes: [remote('origin'), remote('backup')] });
    Object.assign(state, { pushRemote: 'backup', pushRemoteDirty: true });
    derivePushDefaults(state);
    expect(state.pushRemote).toBe('backup');
    expect(state.pushBranch).toBe('main');
    state.status = gitStatus({ upstream: 'origin/main', remotes: [remote('origin')] });
    derivePushDefaults(state);
    expect(state.pushRemote).toBe('origin');
  });

  it('fills the remote URL from the remote of that name unless the user edited it', () => {
    const state = createRepositoryState('p1', '/w/a', true);
    state.status = gitStatus({ remotes: [remote('origin')] });
    derivePushDefaults(state);
    expect(state.remoteUrl).toBe('/remotes/origin.git');
    Object.assign(state, { remoteUrl: 'typed', remoteDirty: true });
    derivePushDefaults(state);
    expect(state.remoteUrl).toBe('typed');
  });
});

describe('action arguments', () => {
  it('sends exactly the keys the host reads', () => {
    const state = Object.assign(createRepositoryState('p1', '/w/A', true), {
      branchSelection: 'refs/remotes/origin/feature/x',
      branchDraft: '  topic  ',
      remoteName: ' origin ',
      remoteUrl: ' /srv/git/a.git ',
      pushRemote: 'origin',
      pushBranch: ' release ',
      commitDraft: '  message as typed ',
    });
    expect(actionCall(state, 'switch')).toEqual(['project_git_branch', { cwd: '/w/A', action: 'switch', reference: 'refs/remotes/origin/feature/x' }]);
    expect(actionCall(state, 'create')).toEqual(['project_git_branch', { cwd: '/w/A', action: 'create', name: 'topic' }]);
    expect(actionCall(state, 'initialize')).toEqual(['project_git_configure', { cwd: '/w/A', action: 'init', remote: 'origin', url: '/srv/git/a.git' }]);
    expect(actionCall(state, 'save_remote')).toEqual(['project_git_configure', { cwd: '/w/A', action: 'set_remote', remote: 'origin', url: '/srv/git/a.git' }]);
    expect(actionCall(state, 'push')).toEqual(['project_git_push', { cwd: '/w/A', remote: 'origin', branch: 'release' }]);
    expect(actionCall(state, 'commit')).toEqual(['project_git_change', { cwd: '/w/A', action: 'commit', message: '  message as typed ' }]);
  });
});

describe('actions in the popover', () => {
  let gitHost;
  let mounted;
  const section = () => document.querySelector('.project-git-repository');
  const q = (selector) => section().querySelector(selector);
  const notification = () => q('.project-git-notification').textContent;
  const type = (field, value) => {
    field.value = value;
    field.dispatchEvent(new Event('input'));
  };
  const submit = (form) => form.dispatchEvent(new Event('submit', { cancelable: true }));

  async function openWithStatus(status) {
    mounted = mountPopover(createProjectGitPopover, [gitProject('p1', ['/w/a'])]);
    document.querySelector('.project-git-trigger').click();
    while (gitHost.pending('project_git_status').length) await gitHost.answerAll('project_git_status', () => status);
  }

  beforeEach(() => {
    vi.useFakeTimers();
    setLocale('en');
    gitHost = fakeGitHost(invoke);
  });

  afterEach(() => {
    mounted?.popover.dispose();
    document.body.replaceChildren();
    vi.useRealTimers();
    invoke.mockReset();
  });

  it('keeps commit disabled until something is staged and a message is typed', async () => {
    await openWithStatus(gitStatus({ entries: [changedEntry('a.txt', ' ', 'M')] }));
    q('.project-git-actions-toggle').click();
    type(q('.project-git-commit textarea'), 'Describe it');
    expect(q('.project-git-staged-hint').textContent).toBe('Stage the files you want to commit in Changes first.');
    expect(q('.project-git-commit button').disabled).toBe(true);
    expect(q('.project-git-commit textarea').maxLength).toBe(4096);
  });

  it('runs one operation per directory: none while another holds it, and holds it while running', async () => {
    await openWithStatus(gitStatus({ entries: [changedEntry('a.txt', 'M', ' ')] }));
    q('.project-git-actions-toggle').click();
    type(q('.project-git-commit textarea'), 'Add a');

    const paneRelease = beginGitOperation('/w/a/');
    submit(q('.project-git-commit'));
    await settle();
    expect(gitHost.pending('project_git_change')).toHaveLength(0);
    vi.advanceTimersByTime(5000);
    expect(gitHost.pending('project_git_status')).toHaveLength(0);
    expect(notification()).toBe('Working…');
    paneRelease();
    await gitHost.answerAll('project_git_status', () => gitStatus({ entries: [changedEntry('a.txt', 'M', ' ')] }));

    submit(q('.project-git-commit'));
    await settle();
    expect(gitHost.pending('project_git_change').map((call) => call.args)).toEqual([{ cwd: '/w/a', action: 'commit', message: 'Add a' }]);
    expect(isGitOperationRunning('/w/a')).toBe(true);
    expect(beginGitOperation('/w/a')).toBeNull();
    expect(q('.project-git-commit textarea').disabled).toBe(true);
    vi.advanceTimersByTime(5000);
    expect(gitHost.pending('project_git_status')).toHaveLength(0);

    await gitHost.answerAll('project_git_change', () => '[main 1234567] Add a');
    expect(isGitOperationRunning('/w/a')).toBe(false);
    expect(gitHost.pending('project_git_status')).toHaveLength(1);
    expect(q('.project-git-commit textarea').value).toBe('');
  });

  it('shows the host failure text unchanged and an empty one as the fallback', async () => {
    await openWithStatus(gitStatus({ upstream: 'origin/main', remotes: [remote('origin')] }));
    q('.project-git-actions-toggle').click();
    const rejection = 'Git authentication failed. Configure credentials or SSH access in the terminal, then retry. <b>denied</b>';
    submit(q('.project-git-push'));
    await settle();
    expect(gitHost.pending('project_git_push').map((call) => call.args)).toEqual([{ cwd: '/w/a', remote: 'origin', branch: 'main' }]);
    gitHost.pending('project_git_push')[0].reject(rejection);
    await settle();
    expect(notification()).toBe(rejection);
    expect(section().querySelector('b')).toBeNull();

    await gitHost.answerAll('project_git_status', () => gitStatus({ upstream: 'origin/main', remotes: [remote('origin')] }));
    submit(q('.project-git-push'));
    await settle();
    gitHost.pending('project_git_push')[0].reject('');
    await settle();
    expect(notification()).toBe('Operation failed');
  });

  it('lists branches as text, keeps Switch off for the current one and switches by reference', async () => {
    const hostile = '<img/src=x/onerror=alert(1)>';
    await openWithStatus(gitStatus({ head_branch: hostile, branch: hostile }));
    const changed = vi.fn();
    document.addEventListener('kestrine:project-git-changed', (event) => changed(event.detail));
    q('.project-git-branch').click();
    expect(gitHost.pending('project_git_branches').map((call) => call.args)).toEqual([{ cwd: '/w/a' }]);
    await gitHost.answerAll('project_git_branches', () => ({
      branches: [
        { name: hostile, reference: `refs/heads/${hostile}`, remote: false, current: true, upstream: null },
        { name: 'main', reference: 'refs/heads/main', remote: false, current: false, upstream: null },
        { name: 'origin/topic', reference: 'refs/remotes/origin/topic', remote: true, current: false, upstream: null },
      ],
      head_branch: hostile,
    }));
    const select = q('.project-git-branch-select');
    expect([...select.querySelectorAll('optgroup')].map((group) => group.label)).toEqual(['Local branches', 'Remote branches']);
    expect(select.options[1].textContent).toBe(`${hostile} · current`);
    expect(document.querySelector('img')).toBeNull();
    const switchButton = q('[data-action="branch_switch"]');
    expect(switchButton.disabled).toBe(true);

    select.value = 'refs/remotes/origin/topic';
    select.dispatchEvent(new Event('change'));
    expect(switchButton.disabled).toBe(false);
    submit(switchButton.form);
    await settle();
    expect(gitHost.pending('project_git_branch').map((call) => call.args))
      .toEqual([{ cwd: '/w/a', action: 'switch', reference: 'refs/remotes/origin/topic' }]);
    await gitHost.answerAll('project_git_branch', () => 'Created local branch topic tracking origin/topic');
    expect(changed).toHaveBeenCalledWith({ directory: '/w/a', reason: 'branch' });
    expect(notification()).toBe('Branch switched');
  });

  it('offers initialise only for a folder without repository, and hides it once one exists', async () => {
    await openWithStatus(gitStatus({ root: null, branch: '', head_branch: null, stats: null }));
    const initialize = q('[data-action="initialize"]');
    expect(initialize.hidden).toBe(false);
    expect(q('.project-git-branch').hidden).toBe(true);
    initialize.click();
    await settle();
    expect(gitHost.pending('project_git_configure').map((call) => call.args))
      .toEqual([{ cwd: '/w/a', action: 'init', remote: 'origin', url: '' }]);
    await gitHost.answerAll('project_git_configure', () => 'Initialized empty Git repository in /w/a/.git/\n');
    await gitHost.answerAll('project_git_status', () => gitStatus());
    expect(initialize.hidden).toBe(true);
    expect(q('.project-git-branch').hidden).toBe(false);
  });

  it('drops a branch list that arrives after the conversation changed', async () => {
    await openWithStatus(gitStatus());
    q('.project-git-branch').click();
    const stale = gitHost.pending('project_git_branches')[0];
    mounted.world.context = 'session-2';
    mounted.popover.sync();
    stale.resolve({ branches: [{ name: 'stale', reference: 'refs/heads/stale', remote: false, current: true, upstream: null }], head_branch: 'stale' });
    await settle();
    document.querySelector('.project-git-trigger').click();
    await gitHost.answerAll('project_git_status', () => gitStatus());
    expect(q('.project-git-branch-select').textContent).not.toContain('stale');
    expect(q('.project-git-branch-controls').hidden).toBe(true);
  });
});
