// One artifacts pane: filter tabs above the list of artifacts grouped by day (and, for today,
// by age), and the preview of the selected artifact beside them. File names, paths and
// snippets are set as text, never as markup.

import { save } from '../../host/index.js';
import { getLocale, t } from '../../i18n/index.js';
import { formatOptionalFileSize, getFileEmoji } from '../../util/format.js';
import { textElement } from '../../util/dom.js';
import { openPreviewWindow, releasePreviewResources, renderCodeView, renderFilePreview } from '../../viewer/index.js';
import { runFileCommand } from '../../viewer/file-actions.js';
import { showToast } from '../../shell/toast.js';
import { errorText } from '../../util/error-text.js';
import { createSplitView } from '../split-view.js';
import { ageGroupOf, ageGroups, artifactCategory, filterTabsFor, lastPathSegment, localDayKey } from './categories.js';
import { isImagePath, sendImageToCanvas } from '../../integrations/canvas.js';
import { actionIcons } from './action-icons.js';

const SNIPPET_LENGTH = 50;
const DAY_MS = 86_400_000;

const div = (className, text) => textElement('div', className, text);
const span = (className, text) => textElement('span', className, text);

function dayHeaderText(day, now) {
  if (day === localDayKey(now)) return t('date.today');
  if (day === localDayKey(now - DAY_MS)) return t('date.yesterday');
  const [year, month, date] = day.split('-').map(Number);
  const locale = getLocale() === 'zh' ? 'zh-CN' : 'en-US';
  return new Date(year, month - 1, date).toLocaleDateString(locale, { month: 'numeric', day: 'numeric' });
}

function timeText(timestamp) {
  return new Date(timestamp).toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit', hour12: false });
}

function snippet(content) {
  return `${Array.from(String(content ?? '')).slice(0, SNIPPET_LENGTH).join('')}...`;
}

function artifactDisplayName(artifact) {
  if (artifact.type === 'file') return artifact.filename || lastPathSegment(artifact.path) || '未知文件';
  if (artifact.type === 'code') return artifact.language || t('preview.code');
  return t('preview.output_result');
}

function artifactIcon(artifact, name) {
  if (artifact.type === 'file') return getFileEmoji(name);
  return artifact.type === 'code' ? '💻' : '📋';
}

// A failed open, reveal or save-as is shown with the host's reason; the canvas reports its own.
async function runFileAction(action, path) {
  if (action === 'canvas') {
    await sendImageToCanvas(path, lastPathSegment(path)).catch((error) => console.warn('[Artifact] Send to canvas failed:', error));
    return;
  }
  if (action === 'open') await runFileCommand('file_open', { filePath: path });
  else if (action === 'reveal') await runFileCommand('file_reveal', { filePath: path });
  else if (action === 'save-as') {
    let destination = null;
    try {
      destination = await save({ defaultPath: lastPathSegment(path) });
    } catch (error) {
      showToast('error', t('files.save_as_failed'), [errorText(error)]);
      return;
    }
    if (destination) await runFileCommand('file_save_as', { sourcePath: path, destPath: destination });
  }
}

function actionButton(action, titleKey, path) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'artifact-action-btn';
  button.dataset.action = action;
  button.title = t(titleKey);
  button.setAttribute('aria-label', t(titleKey));
  button.innerHTML = actionIcons[action];
  button.addEventListener('click', (event) => {
    event.stopPropagation();
    runFileAction(action, path);
  });
  button.addEventListener('dblclick', (event) => event.stopPropagation());
  return button;
}

function fileActions(path, name) {
  const actions = div('artifact-actions');
  if (isImagePath(name)) actions.append(actionButton('canvas', 'preview.open_in_canvas', path));
  actions.append(
    actionButton('open', 'preview.open', path),
    actionButton('reveal', 'preview.show_in_folder', path),
    actionButton('save-as', 'preview.save_as', path),
  );
  return actions;
}

function buildItem(artifact, category) {
  const item = div('artifact-item');
  item.dataset.category = category;
  item.dataset.timestamp = String(artifact.timestamp ?? 0);
  const name = artifactDisplayName(artifact);
  const info = div('artifact-info');
  const title = div('artifact-title');
  title.append(span('artifact-name', name));
  const isFile = artifact.type === 'file';
  if (isFile) {
    const size = formatOptionalFileSize(artifact.size);
    if (size) title.append(span('artifact-size', size));
  }
  if (artifact.timestamp) title.append(span('artifact-time', timeText(artifact.timestamp)));
  info.append(title, isFile ? div('artifact-path', artifact.path ?? '') : div('artifact-snippet', snippet(artifact.content)));
  item.append(span('artifact-icon', artifactIcon(artifact, name)), info);
  if (isFile && artifact.path) item.append(fileActions(artifact.path, name));
  return item;
}

export class ArtifactsPane {
  // `artifacts` gives the shared list, which the pane redraws when the language changes.
  constructor(body, artifacts) {
    this.filter = 'all';
    this.selectedArtifact = null;
    this.root = div('artifacts-pane');
    body.append(this.root);
    this.split = createSplitView(this.root, { storageKey: 'artifacts-pane-split', defaultRatio: 0.4 });
    this.tabs = div('artifacts-filter-tabs');
    this.list = div('artifacts-list');
    this.split.primary.append(this.tabs, this.list);
    this.preview = this.split.secondary;
    this.preview.classList.add('artifact-preview-host');
    this.previewTarget = null;
    this.showHint();
    this.onLocaleChanged = () => this.redraw(artifacts());
    document.addEventListener('locale-changed', this.onLocaleChanged);
  }

  dispose() {
    document.removeEventListener('locale-changed', this.onLocaleChanged);
    this.releasePreview();
    this.split.dispose();
    this.root.remove();
  }

  // ---- preview

  releasePreview() {
    if (this.previewTarget) releasePreviewResources(this.previewTarget);
    this.previewTarget = null;
  }

  showHint() {
    this.releasePreview();
    this.preview.replaceChildren(div('pane-preview-hint', t('artifact.preview_hint')));
  }

  // Each selection renders into its own element, so a slow earlier preview lands nowhere.
  showPreview(artifact) {
    this.releasePreview();
    const target = div('artifact-preview');
    this.preview.replaceChildren(target);
    this.previewTarget = target;
    if (artifact.type === 'file' && artifact.path) renderFilePreview(target, artifact.path);
    else renderCodeView(target, artifact.content ?? '');
  }

  select(item, artifact) {
    for (const selected of this.list.querySelectorAll('.artifact-item.selected')) selected.classList.remove('selected');
    item.classList.add('selected');
    this.selectedArtifact = artifact;
    this.showPreview(artifact);
  }

  // ---- list

  clear() {
    this.list.replaceChildren();
    this.selectedArtifact = null;
    this.filter = 'all';
    this.tabs.classList.remove('visible');
    this.tabs.replaceChildren();
    this.showHint();
  }

  dayGroup(day, now) {
    const groups = [...this.list.querySelectorAll(':scope > .artifact-date-group')];
    const existing = groups.find((group) => group.dataset.date === day);
    if (existing) return existing;
    const group = div('artifact-date-group');
    group.dataset.date = day;
    group.append(div('artifact-date-header', dayHeaderText(day, now)));
    this.list.insertBefore(group, groups.find((other) => other.dataset.date < day) ?? null);
    return group;
  }

  ageGroup(dayGroup, ageMs) {
    const wanted = ageGroupOf(ageMs);
    const order = ageGroups.map(({ key }) => key);
    const groups = [...dayGroup.querySelectorAll(':scope > .artifact-sub-group')];
    const existing = groups.find((group) => group.dataset.sub === wanted.key);
    if (existing) return existing;
    const group = div('artifact-sub-group');
    group.dataset.sub = wanted.key;
    group.append(div('artifact-sub-header', t(wanted.labelKey)));
    const later = groups.find((other) => order.indexOf(other.dataset.sub) > order.indexOf(wanted.key));
    dayGroup.insertBefore(group, later ?? null);
    return group;
  }

  insert(artifact, now = Date.now()) {
    const stamp = artifact.timestamp || now;
    const day = localDayKey(stamp);
    let group = this.dayGroup(day, now);
    if (day === localDayKey(now)) group = this.ageGroup(group, now - stamp);
    const category = artifactCategory(artifact);
    const item = buildItem(artifact, category);
    const items = [...group.querySelectorAll(':scope > .artifact-item')];
    group.insertBefore(item, items.find((other) => Number(other.dataset.timestamp) <= stamp) ?? null);
    item.hidden = this.filter !== 'all' && this.filter !== category;
    item.addEventListener('click', () => this.select(item, artifact));
    if (artifact.type === 'file' && artifact.path) item.addEventListener('dblclick', () => openPreviewWindow(artifact.path));
    return item;
  }

  // Group headers and labels are made at insertion, so new texts need a fresh list.
  redraw(artifacts) {
    this.list.replaceChildren();
    for (const artifact of artifacts) {
      const item = this.insert(artifact);
      if (artifact === this.selectedArtifact) item.classList.add('selected');
    }
    this.renderTabs(artifacts);
    if (!this.previewTarget) this.showHint();
  }

  // ---- filter tabs

  renderTabs(artifacts) {
    const tabs = filterTabsFor(artifacts);
    if (!tabs.length) {
      this.tabs.classList.remove('visible');
      this.tabs.replaceChildren();
      this.filter = 'all';
      this.applyFilter();
      return;
    }
    this.tabs.replaceChildren(...tabs.map((tab) => this.tabButton(tab)));
    this.tabs.classList.add('visible');
    this.applyFilter();
  }

  tabButton({ key, emoji, labelKey, count }) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'artifacts-filter-tab';
    button.classList.toggle('active', key === this.filter);
    button.dataset.category = key;
    button.append(`${emoji} ${t(labelKey)}`, span('tab-count', `(${count})`));
    button.addEventListener('click', () => {
      this.filter = key;
      for (const other of this.tabs.children) other.classList.toggle('active', other === button);
      this.applyFilter();
    });
    return button;
  }

  applyFilter() {
    for (const item of this.list.querySelectorAll('.artifact-item')) {
      item.hidden = this.filter !== 'all' && item.dataset.category !== this.filter;
    }
  }
}
