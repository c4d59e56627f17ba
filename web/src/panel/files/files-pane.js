// One mounted files pane: a toolbar, the listing of one folder and the preview of the
// selected file beside it. Every asynchronous step takes a request number; only the
// newest step of the pane, for the workspace still current, may touch the view.

import { homeDir, invoke } from '../../host/index.js';
import { t } from '../../i18n/index.js';
import { textElement } from '../../util/dom.js';
import { NearBlocks, blocksInView, fillRowBlocks } from '../../util/row-blocks.js';
import { formatOptionalFileSize, getFileEmoji, releasePreviewResources, renderFilePreview } from '../../viewer/index.js';
import { runFileCommand } from '../../viewer/file-actions.js';
import { PANE_TITLE_CHANGED, PANEL_WORKSPACE_CHANGED } from '../events.js';
import { createSplitView } from '../split-view.js';
import { normalizeWorkspacePath, panelWorkspaceKey } from '../workspace.js';
import { copyText } from './clipboard.js';
import { closeContextMenu, openContextMenu } from './context-menu.js';
import { readShowHidden, rememberedFolder, rememberFolder, storeShowHidden } from './stored-folder.js';
import { copyIcon, eyeIcon, folderIcon, openIcon, refreshIcon, upIcon } from './toolbar-icons.js';

const SPLIT_OPTIONS = { storageKey: 'kestrine-files-pane-split', defaultRatio: 0.4 };

function errorText(error) {
  if (typeof error === 'string') return error;
  return error?.message ?? String(error);
}

function announceTitleChange() {
  document.dispatchEvent(new CustomEvent(PANE_TITLE_CHANGED));
}

function note(className, text) {
  return textElement('div', className, text);
}


function iconButton(icon, titleKey, onClick) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'file-pane-btn';
  button.innerHTML = icon;
  button.dataset.titleKey = titleKey;
  button.addEventListener('click', onClick);
  return button;
}

// A listing holds up to 2,000 rows and the engine pays for every element of each, even in
// blocks out of view. A row is therefore built as one element holding its name; its cells
// (icon, name, size) and tooltip are added when its block comes near the view, and at once
// for the blocks in view, so what can be seen is always the whole row.
const ROW_HEIGHT_PX = 23;

function entryRow(entry) {
  const row = document.createElement('div');
  row.className = `file-pane-row${entry.is_dir ? ' is-dir' : ''}${entry.is_hidden ? ' is-hidden-entry' : ''}`;
  row.setAttribute('data-path', entry.path);
  row.textContent = entry.name;
  return row;
}

let cellsTemplate = null;

// The icon, name and size cells of a row, each holding one text node, cloned for every row.
function cellsShape() {
  if (cellsTemplate) return cellsTemplate;
  cellsTemplate = document.createDocumentFragment();
  for (const className of ['file-pane-row-icon', 'file-pane-row-name', 'file-pane-row-meta']) {
    const cell = cellsTemplate.appendChild(document.createElement('span'));
    cell.className = className;
    cell.append(document.createTextNode(''));
  }
  return cellsTemplate;
}

function fillCells(row, entry) {
  const cells = cellsShape().cloneNode(true);
  const [icon, name, meta] = cells.childNodes;
  icon.firstChild.data = entry.is_dir ? '📁' : getFileEmoji(entry.name);
  name.firstChild.data = entry.name;
  if (!entry.is_dir) meta.firstChild.data = formatOptionalFileSize(entry.size);
  row.title = entry.path;
  row.replaceChildren(cells);
}

export class FilesPane {
  // workspace: accessor of the current PanelWorkspace; folders: page-wide pane id -> folder.
  constructor(body, pane, { workspace, folders }) {
    this.body = body;
    this.pane = pane;
    this.workspaceNow = workspace;
    this.folders = folders;
    this.currentFolder = '';
    this.parent = null;
    this.selectedFile = null;
    this.request = 0;
    this.disposed = false;
    this.previewElement = null;
    this.rowEntries = new Map();
    this.nearBlocks = null;

    body.classList.add('file-pane');
    this.buildToolbar();
    this.split = createSplitView(body, SPLIT_OPTIONS);
    this.list = this.split.primary;
    this.list.classList.add('file-pane-list');
    this.viewer = this.split.secondary;
    this.viewer.classList.add('file-pane-viewer');
    this.list.addEventListener('click', (event) => this.onRowClick(event));
    this.list.addEventListener('contextmenu', (event) => this.onRowContextMenu(event));

    this.showHidden = readShowHidden();
    this.workspace = workspace();
    this.onLocaleChanged = () => this.applyLocale();
    this.onWorkspaceChanged = () => this.adoptWorkspace();
    document.addEventListener('locale-changed', this.onLocaleChanged);
    document.addEventListener(PANEL_WORKSPACE_CHANGED, this.onWorkspaceChanged);
    this.showHint();
    this.refreshToolbar();
    this.loadForWorkspace();
  }

  buildToolbar() {
    const toolbar = document.createElement('div');
    toolbar.className = 'file-pane-toolbar';
    this.upButton = iconButton(upIcon, 'files.up', () => this.goUp());
    this.crumb = document.createElement('button');
    this.crumb.type = 'button';
    this.crumb.className = 'file-pane-crumb';
    // Keeps the path's own left-to-right order inside the right-to-left cut.
    this.crumbText = this.crumb.appendChild(document.createElement('span'));
    this.crumbText.className = 'file-pane-crumb-text';
    this.crumb.addEventListener('click', () => {
      if (this.currentFolder) copyText(this.currentFolder, this.crumb);
    });
    this.copyButton = iconButton(copyIcon, 'files.copy_path', () => {
      const target = this.actionTarget();
      if (target) copyText(target, this.copyButton);
    });
    this.openButton = iconButton(openIcon, 'preview.open', () => this.runOnTarget('file_open'));
    this.revealButton = iconButton(folderIcon, 'preview.show_in_folder', () => this.runOnTarget('file_reveal'));
    this.hiddenButton = iconButton(eyeIcon, 'files.show_hidden', () => this.toggleHidden());
    this.refreshButton = iconButton(refreshIcon, 'files.refresh', () => {
      if (this.currentFolder) this.navigate(this.currentFolder);
    });
    this.iconButtons = [this.upButton, this.copyButton, this.openButton, this.revealButton, this.hiddenButton, this.refreshButton];
    toolbar.append(this.upButton, this.crumb, this.copyButton, this.openButton, this.revealButton, this.hiddenButton, this.refreshButton);
    this.body.appendChild(toolbar);
    this.setTooltips();
  }

  setTooltips() {
    for (const button of this.iconButtons) {
      const text = t(button.dataset.titleKey);
      button.title = text;
      button.setAttribute('aria-label', text);
    }
  }

  applyLocale() {
    this.setTooltips();
    if (this.selectedFile === null) this.showHint();
  }

  isCurrent(request) {
    return !this.disposed && request === this.request
      && panelWorkspaceKey(this.workspace) === panelWorkspaceKey(this.workspaceNow());
  }

  actionTarget() {
    return this.selectedFile ?? (this.currentFolder || null);
  }

  runOnTarget(command) {
    const target = this.actionTarget();
    if (target) runFileCommand(command, { filePath: target });
  }

  refreshToolbar() {
    this.upButton.disabled = this.parent === null;
    this.crumbText.textContent = this.currentFolder || '…';
    this.crumb.title = this.currentFolder;
    this.hiddenButton.classList.toggle('active', this.showHidden);
    const noTarget = this.actionTarget() === null;
    for (const button of [this.copyButton, this.openButton, this.revealButton]) button.disabled = noTarget;
  }

  clearViewer() {
    if (this.previewElement) releasePreviewResources(this.previewElement);
    releasePreviewResources(this.viewer);
    this.previewElement = null;
    this.viewer.replaceChildren();
  }

  showHint() {
    this.clearViewer();
    this.viewer.appendChild(note('pane-preview-hint', t('files.preview_hint')));
  }

  listFolder(folder) {
    return invoke('dir_list', { dirPath: folder, showHidden: this.showHidden });
  }

  async navigate(folder) {
    if (this.disposed) return;
    const request = ++this.request;
    this.selectedFile = null;
    this.showHint();
    let listing;
    try {
      listing = await this.listFolder(folder);
    } catch (error) {
      if (!this.isCurrent(request)) return;
      this.showFailure(error);
      this.refreshToolbar();
      return;
    }
    if (!this.isCurrent(request)) return;
    this.showListing(listing);
    this.refreshToolbar();
  }

  showListing(listing) {
    this.currentFolder = listing.path;
    this.parent = listing.parent ?? null;
    rememberFolder(this.pane.id, this.workspace, listing.path);
    this.folders.set(this.pane.id, listing.path);
    announceTitleChange();
    this.renderRows(listing);
  }

  renderRows({ entries, total, truncated }) {
    this.rowEntries = new Map(entries.map((entry) => [entry.path, entry]));
    const blocks = fillRowBlocks([], entries.map(entryRow), 'file-pane-row-block');
    // An empty list is at its top, and asking it would lay out the pane for nothing.
    const scrollTop = this.list.firstChild ? this.list.scrollTop : 0;
    this.stopWatchingBlocks();
    this.nearBlocks = new NearBlocks(this.list, (block) => this.fillBlock(block));
    this.nearBlocks.watch(blocks, blocksInView(scrollTop, ROW_HEIGHT_PX));
    const shown = [...blocks];
    if (entries.length === 0) shown.push(note('file-pane-empty', t('files.empty')));
    if (truncated) shown.push(note('file-pane-truncated', t('files.truncated', entries.length, total)));
    this.list.replaceChildren(...shown);
  }

  fillBlock(block) {
    for (const row of block.children) fillCells(row, this.rowEntries.get(row.dataset.path));
  }

  stopWatchingBlocks() {
    this.nearBlocks?.stop();
    this.nearBlocks = null;
  }

  showFailure(error) {
    this.stopWatchingBlocks();
    this.list.replaceChildren(note('file-pane-empty', t('files.load_failed', errorText(error))));
  }

  rowOf(event) {
    const row = event.target.closest?.('.file-pane-row');
    return row && this.rowEntries.has(row.dataset.path) ? row : null;
  }

  onRowClick(event) {
    const row = this.rowOf(event);
    if (!row) return;
    const entry = this.rowEntries.get(row.dataset.path);
    if (entry.is_dir) this.navigate(entry.path);
    else this.preview(entry.path);
  }

  onRowContextMenu(event) {
    const row = this.rowOf(event);
    if (!row) return;
    event.preventDefault();
    event.stopPropagation();
    const { path, name } = this.rowEntries.get(row.dataset.path);
    openContextMenu([
      { label: t('files.copy_path'), run: () => copyText(path) },
      { label: t('files.copy_name'), run: () => copyText(name) },
      { label: t('preview.open'), run: () => runFileCommand('file_open', { filePath: path }) },
      { label: t('preview.show_in_folder'), run: () => runFileCommand('file_reveal', { filePath: path }) },
    ], event.clientX, event.clientY);
  }

  markSelection() {
    for (const row of this.list.querySelectorAll('.file-pane-row')) {
      row.classList.toggle('selected', row.dataset.path === this.selectedFile);
    }
  }

  async preview(path) {
    if (this.disposed) return;
    const request = ++this.request;
    this.selectedFile = path;
    this.markSelection();
    this.refreshToolbar();
    this.clearViewer();
    const element = document.createElement('div');
    element.style.cssText = 'height:100%;min-height:0;';
    element.appendChild(note('pane-preview-hint', t('files.loading')));
    this.viewer.appendChild(element);
    this.previewElement = element;
    await renderFilePreview(element, path);
    if (!this.isCurrent(request)) releasePreviewResources(element);
  }

  goUp() {
    if (this.parent !== null) this.navigate(this.parent);
  }

  toggleHidden() {
    this.showHidden = !this.showHidden;
    storeShowHidden(this.showHidden);
    if (this.currentFolder) this.navigate(this.currentFolder);
    else this.refreshToolbar();
  }

  adoptWorkspace() {
    const workspace = this.workspaceNow();
    if (panelWorkspaceKey(workspace) === panelWorkspaceKey(this.workspace)) return;
    this.workspace = workspace;
    this.loadForWorkspace();
  }

  // Lists the first start candidate that can be listed: the remembered folder, the
  // workspace's folder, then the home folder.
  async resolveStartFolder(request) {
    const tried = new Set();
    const outcome = { listing: null, failed: false, error: null };
    const attempt = async (candidate) => {
      if (typeof candidate !== 'string' || candidate.trim() === '' || !this.isCurrent(request)) return;
      const key = normalizeWorkspacePath(candidate);
      if (tried.has(key)) return;
      tried.add(key);
      try {
        outcome.listing = await this.listFolder(candidate);
      } catch (error) {
        Object.assign(outcome, { failed: true, error });
      }
    };
    for (const candidate of [rememberedFolder(this.pane.id, this.workspace), this.workspace?.directory]) {
      await attempt(candidate);
      if (outcome.listing || !this.isCurrent(request)) return outcome;
    }
    let home;
    try {
      home = await homeDir();
    } catch (error) {
      return { ...outcome, failed: true, error };
    }
    await attempt(home);
    return outcome;
  }

  async loadForWorkspace() {
    const request = ++this.request;
    this.currentFolder = '';
    this.parent = null;
    this.selectedFile = null;
    this.folders.delete(this.pane.id);
    announceTitleChange();
    this.showHint();
    this.stopWatchingBlocks();
    this.list.replaceChildren();
    this.refreshToolbar();
    const { listing, failed, error } = await this.resolveStartFolder(request);
    if (!this.isCurrent(request)) return;
    if (listing) this.showListing(listing);
    else if (failed) this.showFailure(error);
    this.refreshToolbar();
  }

  dispose() {
    this.disposed = true;
    this.request += 1;
    document.removeEventListener('locale-changed', this.onLocaleChanged);
    document.removeEventListener(PANEL_WORKSPACE_CHANGED, this.onWorkspaceChanged);
    closeContextMenu();
    this.stopWatchingBlocks();
    this.clearViewer();
    this.split.dispose();
  }
}
