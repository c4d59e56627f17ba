// The project Git popover against a fake host: the status queue, stale replies, the
// trigger's summary, the monitoring save and names from Git shown as text.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke } from '../src/host/index.js';
import { setLocale } from '../src/i18n/index.js';
import { createProjectGitPopover, projectRepositories } from '../src/git/popover/index.js';
import { changedEntry, fakeGitHost, gitProject, gitStatus, mountPopover, settle } from './support/git-host-fixture.js';

vi.mock('../src/host/index.js', () => ({ invoke: vi.fn() }));

let popover;
let gitHost;

const project = gitProject;

function setup(projects, options) {
  const mounted = mountPopover(createProjectGitPopover, projects, options);
  popover = mounted.popover;
  return mounted;
}

const trigger = () => document.querySelector('.project-git-trigger');
const sections = () => [...document.querySelectorAll('.project-git-repository')];
const summaryOf = (section) => section.querySelector('.project-git-repository-status').textContent;

async function answerStatuses(reply = () => gitStatus()) {
  while (gitHost.pending('project_git_status').length > 0) await gitHost.answerAll('project_git_status', reply);
}

beforeEach(() => {
  vi.useFakeTimers();
  setLocale('en');
  gitHost = fakeGitHost(invoke);
});

afterEach(() => {
  popover?.dispose();
  popover = null;
  document.body.replaceChildren();
  vi.useRealTimers();
  invoke.mockReset();
});

describe('status queue', () => {
  it('keeps at most two status requests in flight, also for the 5-second refresh', async () => {
    const directories = ['/w/a', '/w/b', '/w/c', '/w/d', '/w/e'];
    setup([project('p1', directories)]);
    expect(gitHost.pending('project_git_status').map((call) => call.args)).toEqual([{ cwd: '/w/a' }, { cwd: '/w/b' }]);
    await answerStatuses();
    expect(gitHost.calls.map((call) => call.args.cwd)).toEqual(directories);
    expect(gitHost.peak()).toBe(2);

    vi.advanceTimersByTime(5000);
    expect(gitHost.open()).toHaveLength(2);
    vi.advanceTimersByTime(5000);
    expect(gitHost.open()).toHaveLength(2);
    await answerStatuses();
    expect(gitHost.peak()).toBe(2);
    expect(new Set(gitHost.calls.slice(5).map((call) => call.args.cwd))).toEqual(new Set(directories));
  });

  it('polls nothing while the document is hidden and refreshes when it shows again', async () => {
    setup([project('p1', ['/w/a'])]);
    await answerStatuses();
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(15_000);
    expect(gitHost.calls).toHaveLength(1);
    hidden.mockReturnValue(false);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(gitHost.pending('project_git_status')).toHaveLength(1);
    hidden.mockRestore();
  });

  it('drops replies that arrive after the context changed and reloads for the new one', async () => {
    const { world } = setup([project('p1', ['/w/a'])]);
    const stale = gitHost.pending('project_git_status')[0];
    world.context = 'session-2';
    popover.sync();
    stale.resolve(gitStatus({ entries: [changedEntry('stale.txt')] }));
    await settle();
    expect(trigger().dataset.state).toBe('loading');

    vi.advanceTimersByTime(5000);
    await answerStatuses(() => gitStatus({ entries: [changedEntry('one.txt'), changedEntry('two.txt')] }));
    expect(trigger().dataset.count).toBe('2');
    expect(trigger().dataset.state).toBe('changed');
  });

  it('shows one section per directory, however often a directory is spelled', async () => {
    setup([project('p1', ['/w/a', '/w/b/', '/w/b'])]);
    trigger().click();
    await answerStatuses();
    expect(sections().map((section) => section.dataset.directory)).toEqual(['/w/a', '/w/b/']);
    expect(new Set(gitHost.calls.map((call) => call.args.cwd))).toEqual(new Set(['/w/a', '/w/b/']));
  });
});

describe('trigger summary', () => {
  const cases = [
    ['every repository clean', [gitStatus(), gitStatus()], undefined, '0', 'clean'],
    ['one changed, one failing', [gitStatus({ entries: [changedEntry('x')] }), 'fatal: broken'], undefined, '1', 'partial'],
    ['clean and failing', [gitStatus(), 'fatal: broken'], undefined, '—', 'partial'],
    ['a folder without repository', [gitStatus(), gitStatus({ root: null })], undefined, '—', 'partial'],
    ['nothing monitored', [], [{ directory: '/w/a', enabled: false }, { directory: '/w/b', enabled: false }], '—', 'paused'],
  ];
  it.each(cases)('%s', async (_name, replies, flags, count, state) => {
    setup([project('p1', ['/w/a', '/w/b'], flags)]);
    for (const [index, reply] of replies.entries()) {
      const call = gitHost.calls[index];
      if (typeof reply === 'string') call.reject(reply);
      else call.resolve(reply);
    }
    await settle();
    expect(trigger().querySelector('.project-git-count').textContent).toBe(count);
    expect(trigger().dataset.state).toBe(state);
  });

  it('sums the line counts and marks them partial while a repository has none', async () => {
    setup([project('p1', ['/w/a', '/w/b'])]);
    gitHost.calls[0].resolve(gitStatus({ entries: [changedEntry('x')], stats: { additions: 3, deletions: 1, binary: false } }));
    gitHost.calls[1].resolve(gitStatus({ entries: [changedEntry('y')], stats: null }));
    await settle();
    const stats = trigger().querySelector('.project-git-line-stats');
    expect(stats.dataset.state).toBe('partial');
    expect(stats.querySelector('.project-git-line-additions').textContent).toBe('+3');
    expect(stats.querySelector('.project-git-line-deletions').textContent).toBe('\u22121');
    expect(stats.title).toBe('3 lines added, 1 lines deleted · Line counts are unavailable for some repositories');
    expect(trigger().querySelector('.project-git-trigger-status').hidden).toBe(false);
  });
});

describe('monitoring switch', () => {
  it('saves the full list with the flag changed, pauses that directory and reloads the others', async () => {
    const { saveMonitoring } = setup([project('p1', ['/w/a', '/w/b', '/w/c'])]);
    trigger().click();
    await answerStatuses(() => gitStatus({ entries: [changedEntry('x')] }));
    expect(trigger().dataset.count).toBe('3');
    const before = gitHost.calls.length;

    const checkbox = sections()[1].querySelector('.project-git-monitor input');
    checkbox.checked = false;
    checkbox.dispatchEvent(new Event('change'));
    await settle();
    expect(saveMonitoring).toHaveBeenCalledWith('p1', [
      { directory: '/w/a', enabled: true },
      { directory: '/w/b', enabled: false },
      { directory: '/w/c', enabled: true },
    ]);
    expect(summaryOf(sections()[1])).toBe('Monitoring paused');
    await answerStatuses(() => gitStatus({ entries: [changedEntry('x')] }));
    expect(gitHost.calls.slice(before).map((call) => call.args.cwd).sort()).toEqual(['/w/a', '/w/c']);
    expect(trigger().dataset.count).toBe('2');
  });

  it('shows why a save failed and keeps the stored flag', async () => {
    const { saveMonitoring } = setup([project('p1', ['/w/a'])]);
    saveMonitoring.mockRejectedValueOnce(new Error('Service connection unavailable. Please try again.'));
    trigger().click();
    await answerStatuses();
    const checkbox = sections()[0].querySelector('.project-git-monitor input');
    checkbox.checked = false;
    checkbox.dispatchEvent(new Event('change'));
    await settle();
    expect(sections()[0].querySelector('.project-git-notification').textContent)
      .toBe('Unable to save monitoring settings Service connection unavailable. Please try again.');
    expect(checkbox.checked).toBe(true);
  });

  it('keeps the first flag of a directory saved twice and monitors unknown ones', () => {
    const record = project('p1', ['/w/a', '/w/b'], [{ directory: '/w/a/', enabled: false }, { directory: '/w/a', enabled: true }]);
    expect(projectRepositories(record)).toEqual([{ directory: '/w/a', enabled: false }, { directory: '/w/b', enabled: true }]);
  });
});

describe('open and close', () => {
  it('opens on a long hover only, closes after the pointer leaves, and holds the overlay meanwhile', async () => {
    const { isPanelOverlayOpen } = await import('../src/panel/overlay.js');
    setup([project('p1', ['/w/a'])]);
    const popoverElement = document.querySelector('.project-git-popover');
    trigger().dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(150);
    trigger().dispatchEvent(new Event('pointerleave'));
    vi.advanceTimersByTime(500);
    expect(popoverElement.hidden).toBe(true);

    trigger().dispatchEvent(new Event('pointerenter'));
    vi.advanceTimersByTime(200);
    expect(popoverElement.hidden).toBe(false);
    expect(isPanelOverlayOpen()).toBe(true);
    trigger().dispatchEvent(new Event('pointerleave'));
    vi.advanceTimersByTime(319);
    expect(popoverElement.hidden).toBe(false);
    vi.advanceTimersByTime(1);
    expect(popoverElement.hidden).toBe(true);
    expect(isPanelOverlayOpen()).toBe(false);
  });

  it('pins on click, closes on a second click, on Escape and on a press outside', () => {
    const { world } = setup([project('p1', ['/w/a'])]);
    const popoverElement = document.querySelector('.project-git-popover');
    trigger().click();
    expect(trigger().getAttribute('aria-expanded')).toBe('true');
    trigger().click();
    expect(popoverElement.hidden).toBe(true);
    trigger().click();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(popoverElement.hidden).toBe(true);
    trigger().click();
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    expect(popoverElement.hidden).toBe(true);
    trigger().click();
    world.context = 'session-2';
    popover.sync();
    expect(popoverElement.hidden).toBe(true);
  });

  it('hides the trigger without a project and empties the host on dispose', () => {
    const { world, host } = setup([project('p1', ['/w/a'])]);
    expect(host.hidden).toBe(false);
    world.current = 'none';
    popover.sync();
    expect(host.hidden).toBe(true);
    popover.dispose();
    expect(host.childElementCount).toBe(0);
    expect(document.querySelector('.project-git-popover')).toBeNull();
  });
});

describe('names from Git', () => {
  it('are shown as text, never as markup', async () => {
    const hostile = '<img src=x onerror="window.__pwned=1">';
    setup([project('p1', [`/w/${hostile}`, '/w/b'])]);
    trigger().click();
    gitHost.calls[0].resolve(gitStatus({ head_branch: hostile, branch: hostile, entries: [changedEntry(hostile)] }));
    gitHost.calls[1].reject(`fatal: ${hostile}`);
    await settle();
    expect(document.querySelector('img')).toBeNull();
    expect(sections()[0].querySelector('.project-git-repository-name').textContent).toBe(hostile);
    expect(sections()[0].querySelector('.project-git-branch-value').textContent).toBe(hostile);
    expect(sections()[1].querySelector('.project-git-notification').textContent).toBe(`fatal: ${hostile}`);
    expect(trigger().title).toContain(hostile);
  });
});
