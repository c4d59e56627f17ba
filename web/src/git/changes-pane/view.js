// One mounted changes pane: status groups, the selected file's diff and its stage button.
// Replies are applied only while the view is still reading the same target; the three
// counters make every late reply stale.

import { invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { element, setText, textElement } from '../../util/dom.js';
import { escapeHtml } from '../../util/format.js';
import { BLOCK_ROWS, NearBlocks, blocksInView, fillRowBlocks, rowBlock, syncChildren } from '../../util/row-blocks.js';
import { createSplitView } from '../../panel/split-view.js';
import { sameDirectory } from '../../panel/workspace.js';
import { announceProjectGitChanged, beginGitOperation, isGitOperationRunning } from '../operation-registry.js';
import { fillDiffBlock, isBinaryDiff, renderDiffLines } from './diff-lines.js';
import { lineStatsMarkup, renderLineStats } from './line-stats.js';
import { changesTargetKey, entryInGroup, entryLetter, resolveChangesTarget } from './target.js';

const POLL_INTERVAL_MS = 5000;

// About the heights of a file row and of a diff line, for the blocks in view before layout.
const FILE_ROW_PX = 22;
const DIFF_LINE_PX = 16.5;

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

// Writes only what differs, so that drawing an unchanged state changes nothing in the page.
function setProperty(node, name, value) {
  if (node[name] !== value) node[name] = value;
}

function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

// A hint element kept between drawings and rewritten only when its text or kind changes.
function reuseHint(node, text, error = false) {
  if (!node) return hint(text, error);
  setProperty(node, 'className', error ? 'changes-hint changes-error' : 'changes-hint');
  setText(node, text);
  return node;
}

// Text and attribute values as markup; a carriage return, which the parser would turn into a
// line feed, goes in as a reference.
const markupText = (text) => escapeHtml(text).replace(/\r/g, '&#13;');

// A file row starts light, a button holding only its path, cloned from one of two shapes
// (cheaper than parsing thousands of them); fillRow adds its cells, its tooltip and, unless it
// is selected already, its unselected state.
const lightRowShapes = new Map();

function lightRow(path, staged) {
  let shape = lightRowShapes.get(staged);
  if (!shape) {
    shape = element('button', 'changes-file-row', { type: 'button', role: 'option', 'data-staged': String(staged) });
    lightRowShapes.set(staged, shape);
  }
  const row = shape.cloneNode(false);
  row.setAttribute('data-path', path);
  row.append(path);
  return row;
}

function rowCellsMarkup({ entry, letter, stats }) {
  const counts = lineStatsMarkup(stats);
  return `<span class="changes-file-status" data-status="${markupText(letter)}">${markupText(letter)}</span>`
    + `<span class="changes-file-path">${markupText(entry.path)}</span>`
    + `<span class="changes-line-stats changes-file-stats" title="${counts.tooltip}" aria-label="${counts.tooltip}">${counts.content}</span>`;
}

// Makes a light row whole.
function fillRow(shown) {
  if (shown.whole) return;
  shown.whole = true;
  shown.row.innerHTML = rowCellsMarkup(shown.cells);
  shown.row.title = shown.cells.title;
  if (!shown.selected) shown.row.setAttribute('aria-selected', 'false');
}

function setRowDisabled(shown, busy) {
  shown.disabled = busy;
  shown.row.disabled = busy;
}

// New rows placed in blocks of their own, so that a first list needs no moves.
function blocksOf(rows) {
  const blocks = [];
  for (let start = 0; start < rows.length; start += BLOCK_ROWS) {
    const slice = rows.slice(start, start + BLOCK_ROWS);
    const block = rowBlock('changes-row-block changes-light-block', slice.length);
    block.append(...slice);
    blocks.push(block);
  }
  return blocks;
}

const statsKey = (stats) => (stats ? `${stats.additions},${stats.deletions},${stats.binary}` : '');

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
    // The file rows by path with what they show, the blocks holding them, the list's and
    // the diff's hint, and the diff drawn last: kept so that an unchanged poll redraws nothing.
    this.rows = new Map();
    this.rowBlocks = [];
    this.listHint = null;
    this.diffHint = null;
    this.shownDiff = null;
    // A poll of a status already shown reads quietly: no loading state, the diff stays.
    this.quiet = false;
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
    this.listNear = new NearBlocks(this.list, (block) => this.fillRowBlock(block));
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
    this.diffNear = new NearBlocks(this.diffBody, fillDiffBlock);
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

  loadingShown() {
    return this.loading && !this.quiet;
  }

  blocked() {
    return !this.mayRead() || this.repositoryBusy() || this.loadingShown();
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
    this.rows.clear();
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
    this.clearList();
    this.clearDiff();
  }

  clearList() {
    this.listNear.stop();
    this.list.replaceChildren();
    this.rows.clear();
    this.rowBlocks = [];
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
    this.quiet = !force && this.status !== null;
    if (!this.quiet) {
      this.statusError = '';
      this.clearDiff(true);
      this.renderChrome();
    }
    let status = null;
    let failure = null;
    try {
      status = await invoke('project_git_status', { cwd: this.target.directory });
    } catch (error) {
      failure = error;
    }
    if (!this.current(epoch, key) || version !== this.statusVersion) return;
    const quiet = this.quiet;
    this.quiet = false;
    if (quiet) this.statusError = '';
    if (failure === null) this.applyStatus(status, quiet);
    else this.statusFailed(failure);
    this.loading = false;
    this.renderChrome();
  }

  applyStatus(status, quiet = false) {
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
    // A diff that stays selected is read again quietly; a new selection shows its loading.
    if (this.selection) this.loadDiff(quiet && this.diff !== null);
    else this.clearDiff();
  }

  statusFailed(error) {
    this.statusError = t('changes.load_failed', errorText(error));
    this.status = null;
    this.selection = null;
    this.clearList();
    this.clearDiff();
  }

  renderFiles() {
    const scrollTop = this.listScroll;
    const entries = this.entries(this.group);
    const staged = this.group === 'staged';
    const selection = this.selection;
    const kept = selection && selection.staged === staged && entries.some((entry) => entry.path === selection.path);
    if (!kept) {
      this.selection = entries.length > 0 ? { path: entries[0].path, staged } : null;
      this.clearDiff();
      this.scrollDiffTo({ top: 0, left: 0 });
    }
    const busy = this.repositoryBusy();
    // With no row shown yet every row is new, and the blocks made for the new ones hold it in place.
    const { rows, blocks } = this.fileRows(entries);
    this.rows = rows;
    for (const [path, shown] of rows) this.markRow(shown, path, busy);
    const reused = this.rowBlocks.length > 0 ? this.rowBlocks : blocks;
    this.rowBlocks = fillRowBlocks(reused, [...rows.values()].map(({ row }) => row), 'changes-row-block');
    this.listNear.watch(this.rowBlocks, blocksInView(scrollTop, FILE_ROW_PX));
    const shown = [...this.rowBlocks];
    if (this.status && entries.length === 0) {
      this.listHint = reuseHint(this.listHint, this.emptyListText());
      shown.unshift(this.listHint);
    }
    this.rowsDisabled = busy;
    if (syncChildren(this.list, shown) && scrollTop !== 0) this.list.scrollTop = scrollTop;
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

  // The entries' rows by path: the one already shown when it would show the same, else a new
  // one; and the new ones in blocks of their own.
  fileRows(entries) {
    const staged = this.group === 'staged';
    const rows = new Map();
    const fresh = [];
    for (const entry of entries) {
      const letter = entryLetter(entry, this.group);
      const title = entry.original_path ? `${entry.original_path} → ${entry.path}` : entry.path;
      const stats = staged ? entry.staged_stats : entry.unstaged_stats;
      const looks = `${staged}\u0000${letter}\u0000${title}\u0000${statsKey(stats)}`;
      const kept = this.rows.get(entry.path);
      if (kept?.looks === looks) rows.set(entry.path, kept);
      else {
        const shown = { row: null, looks, whole: false, selected: false, disabled: false, cells: { entry, letter, title, stats } };
        rows.set(entry.path, shown);
        shown.row = lightRow(entry.path, staged);
        fresh.push(shown.row);
      }
    }
    return { rows, blocks: blocksOf(fresh) };
  }

  fillRowBlock(block) {
    for (const row of block.children) {
      const shown = this.rows.get(row.dataset.path);
      if (shown?.row === row) fillRow(shown);
    }
    // Removing a class the block lacks would still rewrite its attribute.
    if (block.classList.contains('changes-light-block')) block.classList.remove('changes-light-block');
  }

  // A row's selected and disabled states are kept beside it, so that marking thousands of
  // unchanged rows reads nothing from the page.
  markRow(shown, path, busy) {
    const selected = this.selection?.path === path;
    if (shown.selected !== selected) {
      shown.selected = selected;
      shown.row.classList.toggle('selected', selected);
      shown.row.setAttribute('aria-selected', String(selected));
    }
    if (shown.disabled !== busy) setRowDisabled(shown, busy);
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
    setText(this.directoryLabel, target ? directoryName(target.directory) : t('panel.pane_changes'));
    setProperty(this.directoryLabel, 'title', target ? target.directory : '');
    const hasRoot = Boolean(status?.root);
    setText(this.branchLabel, hasRoot ? status.head_branch ?? t('changes.detached') : '');
    setProperty(this.branchLabel, 'title', hasRoot ? status.branch ?? '' : '');
    setProperty(this.repositoryStats, 'hidden', !hasRoot);
    if (hasRoot) renderLineStats(this.repositoryStats, status.stats, true);
    setText(this.refreshButton, t('changes.refresh'));
    setProperty(this.refreshButton, 'disabled', !readable || busy);
    this.renderGroupTabs(busy);
    this.renderStatusLine();
    this.renderActionButton(readable, busy);
    setAttribute(this.list, 'aria-label', t('changes.files'));
    setAttribute(this.diffBody, 'aria-label', t('changes.diff'));
    if (busy !== this.rowsDisabled) {
      for (const shown of this.rows.values()) setRowDisabled(shown, busy);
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
      setText(tab, titles[group]);
      tab.classList.toggle('active', active);
      setAttribute(tab, 'aria-selected', String(active));
      setProperty(tab, 'disabled', !this.status || busy || this.loadingShown());
    }
  }

  renderStatusLine() {
    const text = this.statusError || this.statusText();
    this.statusLine.classList.toggle('changes-error', Boolean(this.statusError));
    setText(this.statusLine, text);
    setProperty(this.statusLine, 'hidden', text === '');
  }

  statusText() {
    if (!this.target) return t('changes.choose_repository');
    if (this.loadingShown()) return t('changes.loading');
    // A clean repository or a folder outside one is said once, by the empty list.
    return '';
  }

  renderActionButton(readable, busy) {
    const staged = this.selection?.staged === true;
    setText(this.actionButton, staged ? t('changes.unstage') : t('changes.stage'));
    setAttribute(this.actionButton, 'data-action', staged ? 'unstage' : 'stage');
    setProperty(this.actionButton, 'hidden', !this.selection || !this.status?.root);
    setProperty(this.actionButton, 'disabled', !readable || busy || this.loadingShown() || !this.selection);
  }

  renderDiff() {
    const selection = this.selection;
    const entry = this.selectedEntry();
    setText(this.selectedPath, selection?.path ?? '');
    setProperty(this.selectedPath, 'title', entry?.original_path ? t('changes.renamed', entry.original_path) : selection?.path ?? '');
    setProperty(this.selectedStats, 'hidden', !selection);
    if (selection) renderLineStats(this.selectedStats, selection.staged ? entry?.staged_stats : entry?.unstaged_stats);
    const note = this.diffLoading ? t('changes.loading_diff') : this.diff?.truncated ? t('changes.truncated') : '';
    setText(this.diffNote, note);
    setProperty(this.diffNote, 'hidden', note === '');
    const scroll = this.pendingDiffScroll ?? this.diffScroll;
    if (syncChildren(this.diffBody, this.diffContent(selection, entry, scroll))) this.scrollDiffTo(scroll);
    if (!this.diffLoading) this.pendingDiffScroll = null;
  }

  diffContent(selection, entry, scroll) {
    const text = this.diff?.text;
    const untracked = entry?.index === '?' && !selection?.staged;
    const drawn = this.diffLines(selection, text, untracked, scroll);
    if (drawn !== null) return [drawn];
    this.shownDiff = null;
    this.diffNear.stop();
    const message = this.diffMessage(selection, text, untracked);
    if (message === null) return [];
    this.diffHint = reuseHint(this.diffHint, message, Boolean(this.diffError));
    return [this.diffHint];
  }

  // The diff's rows, the same element as last time when the text is the same; whole in the
  // blocks that the scroll position to be shown puts in view.
  diffLines(selection, text, untracked, scroll) {
    if (this.diffError || !selection || !text) return null;
    const shown = this.shownDiff;
    if (shown?.text === text && shown.untracked === untracked) return shown.node;
    if (isBinaryDiff(text, untracked)) return null;
    const whole = blocksInView(scroll.top, DIFF_LINE_PX);
    const node = renderDiffLines(text, untracked, whole);
    this.diffNear.watch([...node.children], whole);
    this.shownDiff = { text, untracked, node };
    return node;
  }

  diffMessage(selection, text, untracked) {
    if (this.diffError) return this.diffError;
    if (!selection) return this.target ? t('changes.select_file') : t('changes.choose_repository');
    if (!this.diff) return this.diffLoading ? null : t('changes.select_file');
    if (text === '') return untracked ? t('changes.empty_file') : t('changes.no_diff');
    return t('changes.binary');
  }

  // A quiet load keeps the diff shown until the new one is in.
  async loadDiff(quiet = false) {
    if (this.blocked() || !this.selection) return;
    const epoch = this.epoch;
    const key = changesTargetKey(this.target);
    const version = ++this.diffVersion;
    const { path, staged } = this.selection;
    if (!quiet) {
      this.diffLoading = true;
      this.diffError = '';
      this.renderDiff();
    }
    let diff = null;
    let failure = null;
    try {
      diff = await invoke('project_git_diff', { cwd: this.target.directory, path, staged });
    } catch (error) {
      failure = error;
    }
    if (epoch !== this.epoch || key !== changesTargetKey(this.target) || version !== this.diffVersion) return;
    this.diff = failure === null ? diff : null;
    this.diffError = failure === null ? '' : t('changes.load_failed', errorText(failure));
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
    this.listNear.stop();
    this.diffNear.stop();
    this.split.dispose();
    this.root.remove();
  }
}
