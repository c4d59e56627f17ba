// The changes pane against a fake host: groups, diffs, polling gate, late replies and
// the stage action through the Git operation registry.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeIntersectionObservers } from './support/fake-intersection-observer.js';

vi.mock('../src/host/index.js', () => ({ invoke: vi.fn() }));

const { invoke } = await import('../src/host/index.js');
const { setLocale } = await import('../src/i18n/index.js');
const { createChangesPane } = await import('../src/git/changes-pane/index.js');
const { beginGitOperation } = await import('../src/git/operation-registry.js');

const stats = (additions, deletions, binary = false) => ({ additions, deletions, binary });
const entry = (path, index, worktree, extra = {}) => ({
  path, original_path: null, index, worktree, stats: null, staged_stats: null, unstaged_stats: null, ...extra,
});
const status = (entries, extra = {}) => ({
  root: '/repo', branch: 'main', head_branch: 'main', upstream: null, ahead: 0, behind: 0, remotes: [],
  entries, stats: stats(0, 0), ...extra,
});

// Answers every call through `replies[name](args)`; a command in `held` waits for `release`.
const host = {
  calls: [],
  replies: {},
  held: new Set(),
  waiting: [],
  reset() {
    this.calls = [];
    this.replies = {};
    this.held = new Set();
    this.waiting = [];
  },
  named(name) {
    return this.calls.filter((call) => call.name === name);
  },
  releaseAll() {
    for (const finish of this.waiting.splice(0)) finish();
  },
};

function answerFromHost(name, args) {
  host.calls.push({ name, args });
  const answer = () => {
    const reply = host.replies[name];
    if (!reply) return Promise.resolve(null);
    try {
      return Promise.resolve(reply(args));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  if (!host.held.has(name)) return answer();
  return new Promise((resolve, reject) => host.waiting.push(() => answer().then(resolve, reject)));
}

let workspace;
let panelOpen;
let controller;
let body;
const pane = { id: 'changes-1', kind: 'changes' };
const flush = () => vi.advanceTimersByTimeAsync(0);
const $ = (selector) => body.querySelector(selector);
const $$ = (selector) => [...body.querySelectorAll(selector)];
const rowPaths = () => $$('.changes-file-row').map((row) => row.dataset.path);

function mount({ active = true, target = { projectId: 'p1', directory: '/repo/' } } = {}) {
  controller = createChangesPane({ workspace: () => workspace, visible: () => panelOpen });
  body = document.createElement('div');
  controller.provider.mount(body, pane);
  document.body.append(body);
  if (active) controller.provider.onVisibilityChange(true, pane);
  if (target) controller.show(target);
}

beforeAll(() => setLocale('en'));

beforeEach(() => {
  vi.useFakeTimers();
  host.reset();
  invoke.mockImplementation(answerFromHost);
  workspace = { scopeKey: 'session:s1', projectId: 'p1', directory: '/repo', directories: ['/repo', '/second'] };
  panelOpen = true;
});

afterEach(() => {
  controller?.dispose();
  body?.remove();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('groups and diffs', () => {
  it('shows a partly staged file in both groups with the counts of each side', async () => {
    host.replies.project_git_status = () => status([
      entry('both.txt', 'M', 'M', { staged_stats: stats(1, 0), unstaged_stats: stats(2, 1) }),
      entry('new.txt', '?', '?', { unstaged_stats: stats(3, 0) }),
    ], { stats: stats(6, 1) });
    host.replies.project_git_diff = () => ({ text: '@@ -1 +1,2 @@\n a\n+b\n', truncated: false });
    mount();
    await flush();
    expect(host.named('project_git_status')[0].args).toEqual({ cwd: '/repo' });
    expect($$('.changes-group').map((tab) => tab.textContent)).toEqual(['Unstaged · 2', 'Staged · 1']);
    expect($('.changes-directory').textContent).toBe('repo');
    expect($('.changes-branch').textContent).toBe('main');
    expect($('.changes-repository-stats').textContent).toBe('+6−1');
    expect(rowPaths()).toEqual(['both.txt', 'new.txt']);
    expect($$('.changes-file-status').map((cell) => cell.textContent)).toEqual(['M', '?']);
    expect($('.changes-file-row.selected .changes-file-stats').textContent).toBe('+2−1');
    expect(host.named('project_git_diff').at(-1).args).toEqual({ cwd: '/repo', path: 'both.txt', staged: false });
    expect($$('.changes-diff-line').map((row) => row.querySelector('.changes-new-line').textContent)).toEqual(['', '1', '2']);
    expect($('.changes-stage-action').textContent).toBe('Stage');

    $('.changes-group[data-group="staged"]').click();
    await flush();
    expect(rowPaths()).toEqual(['both.txt']);
    expect($('.changes-file-row').dataset.staged).toBe('true');
    expect($('.changes-file-stats').textContent).toBe('+1−0');
    expect(host.named('project_git_diff').at(-1).args).toEqual({ cwd: '/repo', path: 'both.txt', staged: true });
    expect($('.changes-stage-action').dataset.action).toBe('unstage');
  });

  it.each([
    ['only staged changes open the staged group', status([entry('a', 'A', ' ')]), 'staged', '', 1],
    ['a clean repository says so once, in the list', status([]), 'unstaged', '', 0, 'No pending file changes.'],
    ['a folder outside any repository says so once, in the list', status([], { root: null, stats: null }), 'unstaged', '', 0, 'Git has not been initialized in this directory.'],
  ])('%s', async (_name, reply, group, line, rows, hint = line) => {
    host.replies.project_git_status = () => reply;
    host.replies.project_git_diff = () => ({ text: '', truncated: false });
    mount();
    await flush();
    expect($('.changes-group.active').dataset.group).toBe(group);
    expect($('.changes-status').hidden).toBe(line === '');
    expect($('.changes-status').textContent).toBe(line);
    expect($$('.changes-file-row')).toHaveLength(rows);
    if (rows === 0) expect($('.changes-hint').textContent).toBe(hint);
    if (rows === 0) expect(document.body.textContent.split(hint)).toHaveLength(2);
    expect($('.changes-stage-action').hidden).toBe(rows === 0);
    expect($('.changes-repository-stats').hidden).toBe(reply.root === null);
  });

  it.each([
    ['an empty untracked file', entry('e', '?', '?'), { text: '', truncated: false }, 'Empty file', null],
    ['a binary untracked file', entry('b', '?', '?'), { text: 'Binary file', truncated: false }, 'Binary file changed. No text diff is available.', null],
    ['a tracked file without changes left', entry('m', ' ', 'M'), { text: '', truncated: false }, 'No text diff to display.', null],
    ['a cut diff', entry('m', ' ', 'M'), { text: '@@ -1 +1 @@\n+x\n', truncated: true }, null, 'File content truncated for display.'],
  ])('%s', async (_name, file, diff, bodyHint, note) => {
    host.replies.project_git_status = () => status([file]);
    host.replies.project_git_diff = () => diff;
    mount();
    await flush();
    expect($('.changes-diff-body .changes-hint')?.textContent ?? null).toBe(bodyHint);
    expect($('.changes-diff-note').hidden ? null : $('.changes-diff-note').textContent).toBe(note);
  });

  it('shows each row\'s counts, or a label, with the counts\' tooltip', async () => {
    host.replies.project_git_status = () => status([
      entry('counted.txt', ' ', 'M', { unstaged_stats: stats(4, 2) }),
      entry('image.png', ' ', 'M', { unstaged_stats: stats(0, 0, true) }),
      entry('unknown.txt', ' ', 'D'),
    ]);
    mount();
    await flush();
    expect($$('.changes-file-row').map((row) => row.textContent)).toEqual(['Mcounted.txt+4−2', 'Mimage.pngBinary', 'Dunknown.txt—']);
    expect($$('.changes-file-stats').map((node) => [node.title, node.getAttribute('aria-label')])).toEqual([
      ['4 lines added, 2 lines deleted', '4 lines added, 2 lines deleted'],
      ['Binary files are not included in line counts', 'Binary files are not included in line counts'],
      ['Line counts are currently unavailable', 'Line counts are currently unavailable'],
    ]);
  });

  it('puts hostile paths and host texts into the page as text', async () => {
    const hostile = '<img src=x onerror=alert(1)>.txt';
    host.replies.project_git_status = () => status([entry(hostile, 'R', ' ', { original_path: '<b>old</b>' })]);
    host.replies.project_git_diff = () => {
      throw '<img src=y onerror=alert(2)>';
    };
    mount();
    await flush();
    expect(body.querySelector('img, b')).toBeNull();
    expect($('.changes-file-path').textContent).toBe(hostile);
    expect($('.changes-file-row').title).toBe(`<b>old</b> → ${hostile}`);
    expect($('.changes-selected-path').textContent).toBe(hostile);
    expect($('.changes-selected-path').title).toBe('Previous path: <b>old</b>');
    expect($('.changes-diff-body .changes-error').textContent).toBe('Unable to load changes: <img src=y onerror=alert(2)>');
  });

  it('keeps every character of a path in its row, the ones markup would change too', async () => {
    const paths = ['quote " and \' marks.txt', 'carriage\rreturn.txt', 'line\nfeed.txt', 'amp &amp; nbsp\u00a0.txt', 'tab\tand  spaces .txt'];
    host.replies.project_git_status = () => status(paths.map((path) => entry(path, ' ', 'M')));
    mount();
    await flush();
    expect(rowPaths()).toEqual(paths);
    expect($$('.changes-file-path').map((cell) => cell.textContent)).toEqual(paths);
    expect($$('.changes-file-row').map((row) => row.title)).toEqual(paths);
    $$('.changes-file-row')[1].click();
    await flush();
    expect($('.changes-selected-path').textContent).toBe(paths[1]);
  });

  it('resets the selection and chooses the group again after a branch change', async () => {
    let branch = 'main';
    host.replies.project_git_status = () => status(branch === 'main'
      ? [entry('a', ' ', 'M'), entry('b', ' ', 'M')]
      : [entry('c', 'A', ' ')], { head_branch: branch });
    mount();
    await flush();
    $$('.changes-file-row')[1].click();
    await flush();
    expect($('.changes-file-row.selected').dataset.path).toBe('b');
    branch = 'dev';
    await vi.advanceTimersByTimeAsync(5000);
    expect($('.changes-group.active').dataset.group).toBe('staged');
    expect($('.changes-file-row.selected').dataset.path).toBe('c');
    expect($('.changes-branch').textContent).toBe('dev');
  });
});

describe('polling', () => {
  const statusCalls = () => host.named('project_git_status').length;

  it('reads every 5 s while the tab is active in an open panel of a visible window', async () => {
    host.replies.project_git_status = () => status([]);
    mount();
    await flush();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(statusCalls()).toBe(3);

    panelOpen = false;
    controller.visibilityChanged();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(statusCalls()).toBe(3);
    expect($('.changes-status').textContent).toBe('');

    panelOpen = true;
    controller.visibilityChanged();
    await flush();
    expect(statusCalls()).toBe(4);
    expect($('.changes-hint').textContent).toBe('No pending file changes.');
  });

  it.each([
    ['the panel is collapsed', () => { panelOpen = false; }, {}],
    ['the tab is not active', () => {}, { active: false }],
    ['the window is hidden', () => vi.spyOn(document, 'hidden', 'get').mockReturnValue(true), {}],
    ['no repository was chosen', () => {}, { target: null }],
    ['the target is outside the workspace', () => {}, { target: { projectId: 'p1', directory: '/elsewhere' } }],
    ['the target belongs to another project', () => {}, { target: { projectId: 'p2', directory: '/repo' } }],
  ])('does not read while %s', async (_name, arrange, options) => {
    host.replies.project_git_status = () => status([]);
    arrange();
    mount(options);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(statusCalls()).toBe(0);
  });

  it('stops when the window is hidden and starts again when shown', async () => {
    host.replies.project_git_status = () => status([]);
    mount();
    await flush();
    const hidden = vi.spyOn(document, 'hidden', 'get').mockReturnValue(true);
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(20_000);
    expect(statusCalls()).toBe(1);
    hidden.mockReturnValue(false);
    document.dispatchEvent(new Event('visibilitychange'));
    await flush();
    expect(statusCalls()).toBe(2);
  });

  it('skips a tick while a load is in flight', async () => {
    host.replies.project_git_status = () => status([]);
    host.held.add('project_git_status');
    mount();
    await vi.advanceTimersByTimeAsync(15_000);
    expect(statusCalls()).toBe(1);
  });

  it('leaves the pane untouched when nothing changed and redraws only the row that did', async () => {
    let entries = [
      entry('a.txt', ' ', 'M', { unstaged_stats: stats(1, 0) }),
      entry('b.txt', ' ', 'M', { unstaged_stats: stats(2, 0) }),
    ];
    host.replies.project_git_status = () => status(entries, { stats: stats(3, 0) });
    host.replies.project_git_diff = () => ({ text: '@@ -1 +1 @@\n-a\n+b\n', truncated: false });
    mount();
    await flush();
    const [rowA, rowB] = $$('.changes-file-row');
    const diff = $('.changes-diff-code');
    const changes = [];
    const observer = new MutationObserver((records) => changes.push(...records));
    observer.observe(body, { subtree: true, childList: true, attributes: true, characterData: true });

    host.held.add('project_git_status');
    await vi.advanceTimersByTimeAsync(5000);
    // While the poll reads, the pane shows no loading state and keeps the diff.
    expect($('.changes-status').hidden).toBe(true);
    expect($('.changes-diff-note').hidden).toBe(true);
    host.held.clear();
    host.releaseAll();
    await flush();
    expect(statusCalls()).toBe(2);
    expect(host.named('project_git_diff')).toHaveLength(2);
    expect([...changes, ...observer.takeRecords()]).toEqual([]);
    expect($('.changes-diff-code')).toBe(diff);

    entries = [entries[0], entry('b.txt', ' ', 'M', { unstaged_stats: stats(5, 1) })];
    await vi.advanceTimersByTimeAsync(5000);
    observer.disconnect();
    const rows = $$('.changes-file-row');
    expect(rows[0]).toBe(rowA);
    expect(rows[1]).not.toBe(rowB);
    expect(rows[1].textContent).toBe('Mb.txt+5−1');
    expect($('.changes-diff-code')).toBe(diff);
    expect($('.changes-file-row.selected').dataset.path).toBe('a.txt');
  });
});

describe('late replies', () => {
  it('drops a status reply of the previous target', async () => {
    host.replies.project_git_status = ({ cwd }) => status([entry(`${cwd.slice(1)}.txt`, ' ', 'M')]);
    host.held.add('project_git_status');
    mount();
    await flush();
    controller.show({ projectId: 'p1', directory: '/second' });
    const [first, second] = host.waiting;
    expect(host.named('project_git_status').map((call) => call.args.cwd)).toEqual(['/repo', '/second']);
    first();
    await flush();
    expect(rowPaths()).toEqual([]);
    second();
    await flush();
    expect(rowPaths()).toEqual(['second.txt']);
    expect($('.changes-directory').textContent).toBe('second');
  });

  it('drops a status reply that was in flight when an operation began', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M')]);
    host.held.add('project_git_status');
    mount();
    await flush();
    const release = beginGitOperation('/repo');
    host.releaseAll();
    await flush();
    expect(rowPaths()).toEqual([]);
    expect($('.changes-refresh').disabled).toBe(true);
    host.held.clear();
    release();
    await flush();
    expect(rowPaths()).toEqual(['a']);
  });

  it('drops a diff reply of a file no longer selected', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M'), entry('b', ' ', 'M')]);
    host.replies.project_git_diff = ({ path }) => ({ text: `@@ -1 +1 @@\n+${path}\n`, truncated: false });
    host.held.add('project_git_diff');
    mount();
    await flush();
    $$('.changes-file-row')[1].click();
    await flush();
    const [first, second] = host.waiting;
    second();
    await flush();
    first();
    await flush();
    expect($('.changes-diff-added .changes-line-content').textContent).toBe('+b');
  });

  it('drops replies once the conversation scope changed', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M')]);
    host.held.add('project_git_status');
    mount();
    await flush();
    workspace = { ...workspace, scopeKey: 'session:s2' };
    document.dispatchEvent(new Event('kestrine:panel-workspace-changed'));
    host.releaseAll();
    await flush();
    expect(rowPaths()).toEqual([]);
    expect($('.changes-status').textContent).toBe('Select a repository’s changes from Git in the conversation header.');
  });
});

describe('stage and unstage', () => {
  function recordEvents() {
    const events = [];
    const busy = (event) => events.push(['busy', event.detail]);
    const changed = (event) => events.push(['changed', event.detail]);
    document.addEventListener('kestrine:git-operation-changed', busy);
    document.addEventListener('kestrine:project-git-changed', changed);
    return { events, stop: () => {
      document.removeEventListener('kestrine:git-operation-changed', busy);
      document.removeEventListener('kestrine:project-git-changed', changed);
    } };
  }

  it('stages under the directory slot, announces the change and reloads', async () => {
    let staged = false;
    host.replies.project_git_status = () => status([staged ? entry('a', 'M', ' ') : entry('a', ' ', 'M')]);
    host.replies.project_git_change = () => {
      staged = true;
      return '';
    };
    mount();
    await flush();
    const record = recordEvents();
    const before = host.named('project_git_status').length;
    $('.changes-stage-action').click();
    await flush();
    record.stop();
    expect(host.named('project_git_change')[0].args).toEqual({ cwd: '/repo', action: 'stage', path: 'a' });
    expect(record.events).toEqual([
      ['busy', { directory: '/repo', busy: true }],
      ['changed', { directory: '/repo' }],
      ['busy', { directory: '/repo', busy: false }],
    ]);
    expect(host.named('project_git_status').length).toBe(before + 1);
    expect($('.changes-group.active').dataset.group).toBe('unstaged');
    expect($('.changes-hint').textContent).toBe('No changed files in this group.');
    $('.changes-group[data-group="staged"]').click();
    await flush();
    expect(rowPaths()).toEqual(['a']);
    $('.changes-stage-action').click();
    await flush();
    expect(host.named('project_git_change')[1].args).toEqual({ cwd: '/repo', action: 'unstage', path: 'a' });
  });

  it('does nothing while another operation holds the directory', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M')]);
    mount();
    await flush();
    const release = beginGitOperation('/repo/');
    expect($('.changes-stage-action').disabled).toBe(true);
    expect($('.changes-file-row').disabled).toBe(true);
    $('.changes-stage-action').click();
    await flush();
    expect(host.named('project_git_change')).toEqual([]);
    release();
  });

  it('keeps a failure through the reload it causes and clears it at the next load', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M')]);
    host.replies.project_git_change = () => {
      throw 'File status has changed; refresh and retry';
    };
    mount();
    await flush();
    $('.changes-stage-action').click();
    await flush();
    expect($('.changes-status').textContent).toBe('Operation failed: File status has changed; refresh and retry');
    expect($('.changes-status').classList.contains('changes-error')).toBe(true);
    expect(rowPaths()).toEqual(['a']);
    await vi.advanceTimersByTimeAsync(5000);
    expect($('.changes-status').hidden).toBe(true);
  });
});

describe('long lists', () => {
  it('builds the cells of rows and diff lines out of view when their block comes near, and their rows act before', async () => {
    const { observers, FakeIntersectionObserver } = fakeIntersectionObservers();
    vi.stubGlobal('IntersectionObserver', FakeIntersectionObserver);
    try {
      const paths = Array.from({ length: 200 }, (_, index) => `src/file-${index}.js`);
      host.replies.project_git_status = () => status(paths.map((path) => entry(path, 'A', ' ', { staged_stats: stats(1, 0) })));
      const diff = ['@@ -1,0 +1,150 @@', ...Array.from({ length: 150 }, (_, index) => `+line ${index + 1}`)].join('\n');
      host.replies.project_git_diff = () => ({ text: `${diff}\n`, truncated: false });
      mount();
      await flush();
      const [listNear, diffNear] = observers;
      expect(listNear.options.root).toBe($('.changes-file-list'));
      expect(diffNear.options.root).toBe($('.changes-diff-body'));
      const blocks = $$('.changes-row-block');
      expect(blocks).toHaveLength(4);
      expect([...listNear.targets]).toEqual(blocks.slice(1));
      expect($$('.changes-file-row')[0].querySelector('.changes-file-status').textContent).toBe('A');

      const far = $$('.changes-file-row')[150];
      expect([far.children.length, far.textContent, far.dataset.staged, far.title]).toEqual([0, 'src/file-150.js', 'true', '']);
      far.click();
      await flush();
      expect(host.named('project_git_diff').at(-1).args).toEqual({ cwd: '/repo', path: 'src/file-150.js', staged: true });
      expect(far.getAttribute('aria-selected')).toBe('true');

      listNear.callback([{ target: blocks[2], isIntersecting: true }, { target: blocks[3], isIntersecting: false }]);
      expect([...far.children].map((cell) => cell.textContent)).toEqual(['A', 'src/file-150.js', '+1\u22120']);
      expect([far.title, far.getAttribute('aria-selected')]).toEqual(['src/file-150.js', 'true']);
      expect($$('.changes-file-row')[151].getAttribute('aria-selected')).toBe('false');
      expect($$('.changes-file-row')[199].children).toHaveLength(0);
      expect([...listNear.targets]).toEqual([blocks[1], blocks[3]]);

      const diffBlocks = $$('.changes-diff-block');
      expect(diffBlocks).toHaveLength(3);
      expect([...diffNear.targets]).toEqual(diffBlocks.slice(1));
      const line = () => $$('.changes-diff-line')[100];
      expect([line().className, line().children.length, line().textContent]).toEqual(['changes-diff-line changes-diff-added', 0, '+line 100']);
      diffNear.callback([{ target: diffBlocks[1], isIntersecting: true }]);
      expect([line().className, ...[...line().children].map((cell) => cell.textContent)]).toEqual(['changes-diff-line changes-diff-added', '', '100', '+line 100']);
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('language', () => {
  it('redraws its texts when the language changes', async () => {
    host.replies.project_git_status = () => status([]);
    mount();
    await flush();
    setLocale('zh');
    try {
      expect($('.changes-hint').textContent).toBe('没有待提交的文件变更。');
      expect($$('.changes-group').map((tab) => tab.textContent)).toEqual(['未暂存 · 0', '已暂存 · 0']);
      expect($('.changes-refresh').textContent).toBe('刷新');
    } finally {
      setLocale('en');
    }
  });
});

describe('controller', () => {
  it('remembers the repository per conversation scope and stops listening once disposed', async () => {
    host.replies.project_git_status = () => status([entry('a', ' ', 'M')]);
    mount();
    await flush();
    controller.provider.unmount(body, pane, 'suspended');
    expect(body.children).toHaveLength(0);
    controller.provider.mount(body, pane);
    controller.provider.onVisibilityChange(true, pane);
    await flush();
    expect(rowPaths()).toEqual(['a']);
    workspace = { ...workspace, scopeKey: 'session:s2' };
    controller.provider.unmount(body, pane, 'suspended');
    controller.provider.mount(body, pane);
    controller.provider.onVisibilityChange(true, pane);
    await flush();
    expect($('.changes-status').textContent).toBe('Select a repository’s changes from Git in the conversation header.');
    const calls = host.calls.length;
    controller.dispose();
    document.dispatchEvent(new CustomEvent('kestrine:project-git-changed', { detail: { directory: '/repo' } }));
    await vi.advanceTimersByTimeAsync(10_000);
    expect(host.calls.length).toBe(calls);
    expect(body.children).toHaveLength(0);
  });
});
