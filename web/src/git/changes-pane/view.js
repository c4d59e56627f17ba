// One mounted changes pane: status groups, the selected file's diff and its stage button.
// Replies are applied only while the view is still reading the same target; the three
// counters make every late reply stale.

import { invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { element, textElement } from '../../util/dom.js';
import { createSplitView } from '../../panel/split-view.js';
import { sameDirectory } from '../../panel/workspace.js';
import { announceProjectGitChanged, beginGitOperation, isGitOperationRunning } from '../operation-registry.js';
import { isBinaryDiff, renderDiffLines } from './diff-lines.js';
import { renderLineStats } from './line-stats.js';
import { changesTargetKey, entryInGroup, entryLetter, resolveChangesTarget } from './target.js';

const POLL_INTERVAL_MS = 5000;

const SPLIT_OPTIONS = {
  storageKey: 'kestrine-git-changes-split',
  defaultRatio: 0.32,
  rowBreakpoint: 780,
  minPrimaryPx: 110,
  minSecondaryPx: 180,
};

function hint(text, error = false) {
  return textElement('div', error ? 'changes-hint changes-error' : 'changes-hint', text);
}

function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

function directoryName(directory) {
  const trimmed = directory.replace(/[\\/]+$/, '');
  return trimmed.split(/[\\/]/).at(-1) || directory;
}

export class ChangesPaneView {
  constructor(body, { scope, workspace, visible }) {
    this.scope = scope;
    this.workspace = workspace;
    this.panelVisible = visible;
    this.target = null;
    this.status = null;
    this.selection = null;
    this.diff = null;
    this.pendingDiffScroll = null;
    this.group = 'unstaged';
    this.initialStatus = true;
    this.visible = false;
    this.disposed = false;
    this.loading = false;
    this.diffLoading = false;
    this.statusError = '';
    this.diffError = '';
    this.epoch = 0;
    this.statusVersion = 0;
    this.diffVersion = 0;
    this.interval = null;
    // Scroll offsets as last reported, so that drawing never has to force a layout to read them.
    this.listScroll = 0;
    this.diffScroll = { top: 0, left: 0 };
    this.rowsDisabled = false;
    this.build(body);
  }

  build(body) {
    this.root = element('div', 'git-changes-pane');
    const toolbar = element('div', 'changes-toolbar');
    const repository = element('div', 'changes-repository');
    this.directoryLabel = element('div', 'changes-directory');
    const metadata = element('div', 'changes-repository-metadata');
    this.branchLabel = element('span', 'changes-branch');
    this.repositoryStats = element('span', 'changes-line-stats changes-repository-stats');
    metadata.append(this.branchLabel, this.repositoryStats);
    repository.append(this.directoryLabel, metadata);
    this.refreshButton = element('button', 'changes-button changes-refresh', { type: 'button', 'data-action': 'refresh' });
    this.refreshButton.addEventListener('click', () => this.loadStatus(true));
    toolbar.append(repository, this.refreshButton);

    const groups = element('div', 'changes-groups', { role: 'tablist' });
    this.groupTabs = ['unstaged', 'staged'].map((group) => {
      const tab = element('button', 'changes-group', { type: 'button', role: 'tab', 'data-group': group });
      tab.addEventListener('click', () => this.chooseGroup(group));
      groups.append(tab);
      return tab;
    });
    this.statusLine = element('div', 'changes-status', { role: 'status' });
    this.root.append(toolbar, groups, this.statusLine);
    body.append(this.root);

    this.split = createSplitView(this.root, SPLIT_OPTIONS);
    this.list = this.split.primary;
    this.list.classList.add('changes-file-list');
    this.list.setAttribute('role', 'listbox');
    this.list.addEventListener('scroll', () => { this.listScroll = this.list.scrollTop; }, { passive: true });
    this.list.addEventListener('click', (event) => this.rowClicked(event));
    const viewer = this.split.secondary;
    viewer.classList.add('changes-viewer');
    const header = element('div', 'changes-diff-header');
    this.selectedPath = element('div', 'changes-selected-path');
    this.selectedStats = element('span', 'changes-line-stats changes-selected-stats');
    this.actionButton = element('button', 'changes-button changes-stage-action', { type: 'button' });
    this.actionButton.addEventListener('click', () => this.changeSelection());
    header.append(this.selectedPath, this.selectedStats, this.actionButton);
    this.diffNote = element('div', 'changes-diff-note');
    this.diffBody = element('div', 'changes-diff-body', { tabindex: '0' });
    this.diffBody.addEventListener('scroll', () => {
      this.diffScroll = { top: this.diffBody.scrollTop, left: this.diffBody.scrollLeft };
    }, { passive: true });
    viewer.append(header, this.diffNote, this.diffBody);
    this.renderChrome();
    this.renderDiff();
  }

  mayRead() {
    if (this.disposed || !this.visible || !this.panelVisible() || document.hidden) return false;
    if (!this.root.isConnected || !this.target) return false;
    const workspace = this.workspace();
    return this.scope === workspace?.scopeKey && resolveChangesTarget(this.target, workspace) !== null;
  }

  current(epoch, key) {
    return this.mayRead() && epoch === this.epoch && key === changesTargetKey(this.target);
  }

  repositoryBusy() {
    return this.target !== null && isGitOperationRunning(this.target.directory);
  }

  blocked() {
    return !this.mayRead() || this.repositoryBusy() || this.loading;
  }

  entries(group) {
    return this.status ? this.status.entries.filter((entry) => entryInGroup(entry, group)) : [];
  }

  selectedEntry() {
    const path = this.selection?.path;
    return path === undefined ? null : this.status?.entries.find((entry) => entry.path === path) ?? null;
  }

  syncTarget(target) {
    const workspace = this.workspace();
    const resolved = this.scope === workspace?.scopeKey ? resolveChangesTarget(target, workspace) : null;
    if (changesTargetKey(resolved) !== changesTargetKey(this.target)) {
      this.invalidate();
      this.target = resolved;
      this.initialStatus = true;
      this.selection = null;
      this.group = 'unstaged';
    }
    this.visibilityChanged();
  }

  setVisible(visible) {
    this.visible = visible;
    this.visibilityChanged();
  }

  visibilityChanged() {
    if (this.mayRead()) {
      if (this.interval === null) this.interval = setInterval(() => this.loadStatus(), POLL_INTERVAL_MS);
      this.loadStatus();
    } else {
      this.stopPolling();
      this.invalidate();
    }
    this.renderChrome();
  }

  repositoryChanged(directory, reason) {
    if (!this.target || !sameDirectory(directory, this.target.directory) || !this.mayRead()) return;
    if (reason === 'branch') {
      this.invalidate();
      this.initialStatus = true;
    }
    this.loadStatus(true);
  }

  operationChanged(directory, busy) {
    if (!this.target || !sameDirectory(directory, this.target.directory)) return;
    if (busy) {
      this.statusVersion += 1;
      this.loading = false;
      this.clearDiff(true);
    } else {
      this.loadStatus(true);
    }
    this.renderChrome();
  }

  localeChanged() {
    this.renderChrome();
    this.renderFiles();
    this.renderDiff();
  }

  invalidate() {
    this.epoch += 1;
    this.statusVersion += 1;
    this.diffVersion += 1;
    this.status = null;
    this.selection = null;
    this.loading = false;
    this.statusError = '';
    this.list.replaceChildren();
    this.clearDiff();
  }

  clearDiff(keep = false) {
    if (keep && this.diff) this.pendingDiffScroll = { ...this.diffScroll };
    else if (!keep) this.pendingDiffScroll = null;
    this.diffVersion += 1;
    this.diff = null;
    this.diffLoading = keep && this.selection !== null;
    this.diffError = '';
    this.renderDiff();
  }

  async loadStatus(force = false) {
    if (!this.mayRead() || this.repositoryBusy() || !this.target || (this.loading && !force)) return;
    const epoch = this.epoch;
    const key = changesTargetKey(this.target);
    const version = ++this.statusVersion;
    this.loading = true;
    this.statusError = '';
    this.clearDiff(true);
    this.renderChrome();
    let status = null;
    let failure = null;
    try {
      status = await invoke('project_git_status', { cwd: this.target.directory });
    } catch (error) {
      failure = error;
    }
    if (!this.current(epoch, key) || version !== this.statusVersion) return;
    if (failure === null) this.applyStatus(status);
    else this.statusFailed(failure);
    this.loading = false;
    this.renderChrome();
  }

  applyStatus(status) {
    if (this.status && this.status.head_branch !== status.head_branch) {
      this.selection = null;
      this.initialStatus = true;
    }
    this.status = status;
    this.loading = false;
    if (this.initialStatus) {
      const none = status.entries.length === 0;
      this.group = none || this.entries('unstaged').length > 0 ? 'unstaged' : 'staged';
      this.initialStatus = none;
    }
    this.renderFiles();
    if (this.selection) this.loadDiff();
    else this.clearDiff();
  }

  statusFailed(error) {
    this.statusError = t('changes.load_failed', errorText(error));
    this.status = null;
    this.selection = null;
    this.list.replaceChildren();
    this.clearDiff();
  }

  renderFiles() {
    const scrollTop = this.listScroll;
    this.list.replaceChildren();
    const entries = this.entries(this.group);
    const staged = this.group === 'staged';
    if (this.status && entries.length === 0) this.list.append(hint(this.emptyListText()));
    const selection = this.selection;
    const kept = selection && selection.staged === staged && entries.some((entry) => entry.path === selection.path);
    if (!kept) {
      this.selection = entries.length > 0 ? { path: entries[0].path, staged } : null;
      this.clearDiff();
      this.scrollDiffTo({ top: 0, left: 0 });
    }
    const rows = document.createDocumentFragment();
    const busy = this.repositoryBusy();
    for (const entry of entries) rows.append(this.fileRow(entry, busy));
    this.list.append(rows);
    this.rowsDisabled = busy;
    if (scrollTop !== 0) this.list.scrollTop = scrollTop;
  }

  // Writing a scroll offset forces a layout, so a body already at the top is left alone.
  scrollDiffTo({ top, left }) {
    const { diffScroll } = this;
    if (top === 0 && left === 0 && diffScroll.top === 0 && diffScroll.left === 0) return;
    this.diffBody.scrollTop = top;
    this.diffBody.scrollLeft = left;
    this.diffScroll = { top, left };
  }

  emptyListText() {
    if (!this.status.root) return t('changes.not_repository');
    if (this.status.entries.length === 0) return t('changes.clean');
    return t('changes.empty_group');
  }

  fileRow(entry, busy) {
    const staged = this.group === 'staged';
    const selected = this.selection?.path === entry.path;
    const row = element('button', selected ? 'changes-file-row selected' : 'changes-file-row', {
      type: 'button',
      role: 'option',
      'aria-selected': String(selected),
    });
    row.dataset.path = entry.path;
    row.dataset.staged = String(staged);
    row.title = entry.original_path ? `${entry.original_path} → ${entry.path}` : entry.path;
    row.disabled = busy;
    const letter = entryLetter(entry, this.group);
    const status = textElement('span', 'changes-file-status', letter);
    status.dataset.status = letter;
    const path = textElement('span', 'changes-file-path', entry.path);
    const stats = element('span', 'changes-line-stats changes-file-stats');
    renderLineStats(stats, staged ? entry.staged_stats : entry.unstaged_stats);
    row.append(status, path, stats);
    return row;
  }

  rowClicked(event) {
    const row = event.target.closest('.changes-file-row');
    if (row && this.list.contains(row)) this.selectEntry(row.dataset.path, row.dataset.staged === 'true');
  }

  selectEntry(path, staged) {
    if (this.blocked()) return;
    this.selection = { path, staged };
    this.clearDiff();
    this.renderFiles();
    this.renderChrome();
    this.loadDiff();
  }

  chooseGroup(group) {
    if (this.blocked()) return;
    this.group = group;
    this.selection = null;
    this.clearDiff();
    this.renderFiles();
    this.renderChrome();
    this.loadDiff();
  }

  renderChrome() {
    const { target, status } = this;
    const readable = this.mayRead();
    const busy = this.repositoryBusy();
    this.directoryLabel.textContent = target ? directoryName(target.directory) : t('panel.pane_changes');
    this.directoryLabel.title = target ? target.directory : '';
    const hasRoot = Boolean(status?.root);
    this.branchLabel.textContent = hasRoot ? status.head_branch ?? t('changes.detached') : '';
    this.branchLabel.title = hasRoot ? status.branch : '';
    this.repositoryStats.hidden = !hasRoot;
    if (hasRoot) renderLineStats(this.repositoryStats, status.stats, true);
    this.refreshButton.textContent = t('changes.refresh');
    this.refreshButton.disabled = !readable || busy;
    this.renderGroupTabs(busy);
    this.renderStatusLine();
    this.renderActionButton(readable, busy);
    this.list.setAttribute('aria-label', t('changes.files'));
    this.diffBody.setAttribute('aria-label', t('changes.diff'));
    if (busy !== this.rowsDisabled) {
      for (const row of this.list.querySelectorAll('.changes-file-row')) row.disabled = busy;
      this.rowsDisabled = busy;
    }
  }

  renderGroupTabs(busy) {
    const titles = {
      unstaged: t('changes.unstaged', this.entries('unstaged').length),
      staged: t('changes.staged', this.entries('staged').length),
    };
    for (const tab of this.groupTabs) {
      const group = tab.dataset.group;
      const active = group === this.group;
      tab.textContent = titles[group];
      tab.classList.toggle('active', active);
      tab.setAttribute('aria-selected', String(active));
      tab.disabled = !this.status || busy || this.loading;
    }
  }

  renderStatusLine() {
    const text = this.statusError || this.statusText();
    this.statusLine.classList.toggle('changes-error', Boolean(this.statusError));
    this.statusLine.textContent = text;
    this.statusLine.hidden = text === '';
  }

  statusText() {
    if (!this.target) return t('changes.choose_repository');
    if (this.loading) return t('changes.loading');
    // A clean repository or a folder outside one is said once, by the empty list.
    return '';
  }

  renderActionButton(readable, busy) {
    const staged = this.selection?.staged === true;
    this.actionButton.textContent = staged ? t('changes.unstage') : t('changes.stage');
    this.actionButton.dataset.action = staged ? 'unstage' : 'stage';
    this.actionButton.hidden = !this.selection || !this.status?.root;
    this.actionButton.disabled = !readable || busy || this.loading || !this.selection;
  }

  renderDiff() {
    const selection = this.selection;
    const entry = this.selectedEntry();
    this.selectedPath.textContent = selection?.path ?? '';
    this.selectedPath.title = entry?.original_path ? t('changes.renamed', entry.original_path) : selection?.path ?? '';
    this.selectedStats.hidden = !selection;
    if (selection) renderLineStats(this.selectedStats, selection.staged ? entry?.staged_stats : entry?.unstaged_stats);
    const note = this.diffLoading ? t('changes.loading_diff') : this.diff?.truncated ? t('changes.truncated') : '';
    this.diffNote.textContent = note;
    this.diffNote.hidden = note === '';
    const scroll = this.pendingDiffScroll ?? this.diffScroll;
    this.diffBody.replaceChildren(...this.diffContent(selection, entry));
    this.scrollDiffTo(scroll);
    if (!this.diffLoading) this.pendingDiffScroll = null;
  }

  diffContent(selection, entry) {
    if (this.diffError) return [hint(this.diffError, true)];
    if (!selection) return [hint(this.target ? t('changes.select_file') : t('changes.choose_repository'))];
    if (!this.diff) return this.diffLoading ? [] : [hint(t('changes.select_file'))];
    const untracked = entry?.index === '?' && !selection.staged;
    const { text } = this.diff;
    if (text === '') return [hint(untracked ? t('changes.empty_file') : t('changes.no_diff'))];
    if (isBinaryDiff(text, untracked)) return [hint(t('changes.binary'))];
    return [renderDiffLines(text, untracked)];
  }

  async loadDiff() {
    if (this.blocked() || !this.selection) return;
    const epoch = this.epoch;
    const key = changesTargetKey(this.target);
    const version = ++this.diffVersion;
    const { path, staged } = this.selection;
    this.diffLoading = true;
    this.diffError = '';
    this.renderDiff();
    let diff = null;
    let failure = null;
    try {
      diff = await invoke('project_git_diff', { cwd: this.target.directory, path, staged });
    } catch (error) {
      failure = error;
    }
    if (epoch !== this.epoch || key !== changesTargetKey(this.target) || version !== this.diffVersion) return;
    this.diff = failure === null ? diff : null;
    if (failure !== null) this.diffError = t('changes.load_failed', errorText(failure));
    this.diffLoading = false;
    this.renderDiff();
  }

  async changeSelection() {
    if (this.blocked() || !this.target || !this.selection) return;
    const directory = this.target.directory;
    const key = changesTargetKey(this.target);
    const { path, staged } = this.selection;
    const epoch = this.epoch;
    const release = beginGitOperation(directory);
    if (!release) {
      this.renderChrome();
      return;
    }
    this.statusError = '';
    this.renderChrome();
    let failure = '';
    try {
      await invoke('project_git_change', { cwd: directory, action: staged ? 'unstage' : 'stage', path });
      announceProjectGitChanged(directory);
    } catch (error) {
      failure = t('changes.action_failed', errorText(error));
    } finally {
      release();
    }
    if (failure && this.current(epoch, key)) {
      this.statusError = failure;
      this.renderChrome();
    }
  }

  stopPolling() {
    if (this.interval !== null) clearInterval(this.interval);
    this.interval = null;
  }

  dispose() {
    if (this.disposed) return;
    this.disposed = true;
    this.stopPolling();
    this.epoch += 1;
    this.statusVersion += 1;
    this.diffVersion += 1;
    this.split.dispose();
    this.root.remove();
  }
}
