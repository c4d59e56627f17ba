// The import card on the files settings page: scan a coding-agent tool's data folder through
// the gateway, choose projects, import them.

import './imports.css';
import { t } from '../i18n/index.js';
import { open as openDialog } from '../host/index.js';
import { element, textElement } from '../util/dom.js';
import { ImportModel, PROVIDERS } from './selection.js';

const IMPORT_TIMEOUT_MS = 600_000;

export const importCardMarkup = () => `
  <div class="settings-item settings-item-column codex-import-card" id="codex-import-card">
    <div class="settings-item-label" data-i18n="codex_import.title"></div>
    <div class="settings-item-desc" data-i18n="codex_import.description"></div>
    <label class="settings-inline-field"><span data-i18n="codex_import.provider_label"></span>
      <select id="codex-import-provider"><option value="codex">Codex</option><option value="claude">Claude Code</option></select></label>
    <label class="codex-import-label" id="codex-import-source-label" for="codex-import-home"></label>
    <div class="output-path-row">
      <input type="text" id="codex-import-home">
      <button type="button" class="btn" id="codex-import-browse" data-i18n="settings.output_browse"></button>
    </div>
    <div class="settings-item-desc" id="codex-import-hint"></div>
    <label class="codex-import-archived" id="codex-import-archived-row"><input type="checkbox" id="codex-import-archived" checked>
      <span data-i18n="codex_import.include_archived"></span></label>
    <button type="button" class="btn" id="codex-import-scan"></button>
    <div id="codex-import-preview" class="codex-import-preview hidden">
      <div class="codex-import-resolved" id="codex-import-resolved"></div>
      <label class="codex-import-select-all"><input type="checkbox" id="codex-import-select-all"><span data-i18n="codex_import.select_all"></span></label>
      <span class="codex-import-summary" id="codex-import-summary"></span>
      <div id="codex-import-projects" class="codex-import-projects"></div>
      <button type="button" class="btn btn-primary" id="codex-import-run"></button>
    </div>
    <div id="codex-import-status" class="codex-import-status"></div>
    <ul id="codex-import-warnings" class="codex-import-warnings hidden"></ul>
  </div>`;

const byId = (id) => document.getElementById(id);

function statusText(status) {
  let text = t(status.key, ...(status.args ?? []));
  if (status.detail) text += ` ${status.detail}`;
  if (status.backupPath) text += ` ${t('codex_import.backup_path', status.backupPath)}`;
  return text;
}

function projectRow(model, project) {
  const row = element('div', 'codex-import-project', { 'data-project-id': String(project.id) });
  const box = element('input', 'codex-import-check', { type: 'checkbox' });
  box.checked = model.selected.has(project.id);
  box.disabled = model.busy;
  box.dataset.projectId = project.id;
  const text = element('div', 'codex-import-project-text');
  text.append(textElement('div', 'codex-import-project-name', project.name ?? ''));
  const counts = model.provider === 'codex'
    ? t('codex_import.project_counts', project.sessionCount ?? 0, project.archivedSessionCount ?? 0, project.importedSessionCount ?? 0)
    : t('codex_import.project_counts_unarchived', project.sessionCount ?? 0, project.importedSessionCount ?? 0);
  text.append(textElement('div', 'codex-import-project-counts', counts));
  text.append(textElement('div', 'codex-import-project-folder', project.workspace || t('codex_import.no_workspace')));
  for (const extra of Array.isArray(project.extraWorkspaces) ? project.extraWorkspaces : []) {
    text.append(textElement('div', 'codex-import-project-folder extra', extra));
  }
  if (project.existingProjectId) text.append(textElement('div', 'codex-import-reuse', t('codex_import.reuse_project')));
  if (project.workspace && !project.workspaceExists) {
    const label = element('label', 'codex-import-missing');
    label.append(textElement('span', '', t('codex_import.missing_workspace')));
    const input = element('input', 'codex-import-replacement', { type: 'text' });
    input.placeholder = t('codex_import.replacement_placeholder');
    input.value = model.remembered.overrides[project.id] ?? '';
    input.dataset.projectId = project.id;
    label.append(input);
    text.append(label);
  }
  const label = element('label', 'codex-import-project-check');
  label.append(box);
  row.append(label, text);
  return row;
}

export function initConversationImport({ getClient, onImported, pickDirectory } = {}) {
  const card = byId('codex-import-card');
  if (!card) return () => {};
  const model = new ImportModel();
  let disposed = false;
  const pick = pickDirectory ?? ((options) => openDialog({ directory: true, multiple: false, ...options }));
  const fields = {
    provider: byId('codex-import-provider'), home: byId('codex-import-home'), browse: byId('codex-import-browse'),
    archived: byId('codex-import-archived'), scan: byId('codex-import-scan'), run: byId('codex-import-run'),
    selectAll: byId('codex-import-select-all'), projects: byId('codex-import-projects'),
  };
  const providerName = () => PROVIDERS[model.provider].name;
  const setStatus = (status) => { model.status = status; };

  function render() {
    if (disposed || !card.isConnected) return;
    const busy = model.busy;
    const kind = model.operation?.kind;
    card.setAttribute('aria-busy', busy ? 'true' : 'false');
    fields.provider.value = model.provider;
    fields.provider.disabled = kind === 'import' || kind === 'browse';
    if (fields.home.value !== model.remembered.folder) fields.home.value = model.remembered.folder;
    for (const control of [fields.home, fields.browse, fields.scan]) control.disabled = busy;
    fields.archived.checked = model.includeArchived;
    fields.archived.disabled = busy;
    byId('codex-import-archived-row').classList.toggle('hidden', model.provider !== 'codex');
    byId('codex-import-source-label').textContent = t('codex_import.source_label', providerName());
    byId('codex-import-hint').textContent = t(model.provider === 'codex' ? 'codex_import.source_hint' : 'codex_import.claude_source_hint');
    fields.scan.textContent = t(kind === 'scan' ? 'codex_import.scanning_button' : 'codex_import.scan');
    fields.run.textContent = t(kind === 'import' ? 'codex_import.importing_button' : 'codex_import.import');
    fields.run.disabled = !model.canImport();
    const preview = model.preview;
    byId('codex-import-preview').classList.toggle('hidden', !preview);
    if (preview) {
      byId('codex-import-resolved').textContent = t('codex_import.resolved_home', preview.home);
      const all = model.selectAllState();
      fields.selectAll.disabled = all.disabled;
      fields.selectAll.checked = all.checked;
      fields.selectAll.indeterminate = all.mixed;
      const { count, sessions } = model.summary();
      byId('codex-import-summary').textContent = t('codex_import.selection', count, sessions);
      fields.projects.replaceChildren(...preview.projects.map((project) => projectRow(model, project)));
    }
    const status = byId('codex-import-status');
    status.textContent = model.status ? statusText(model.status) : '';
    status.dataset.state = model.status?.state ?? '';
    const warnings = [...model.warnings];
    if (model.refreshError) warnings.push(`${t('codex_import.refresh_failed')} ${model.refreshError}`);
    const list = byId('codex-import-warnings');
    list.replaceChildren(...warnings.map((warning) => textElement('li', '', warning)));
    list.classList.toggle('hidden', warnings.length === 0);
  }

  async function scan() {
    const client = getClient();
    model.reset();
    if (!client) {
      setStatus({ key: 'codex_import.not_connected', state: 'error' });
      return render();
    }
    const provider = model.provider;
    setStatus({ key: 'codex_import.scanning', args: [providerName()] });
    const operation = model.begin('scan');
    render();
    try {
      const answer = await client.request(`imports.${provider}.preview`, model.previewPayload(), IMPORT_TIMEOUT_MS);
      if (!model.isCurrent(operation)) return;
      model.acceptPreview(answer);
      model.warnings = model.preview.warnings;
      const found = model.preview.projects.length;
      setStatus(found === 0
        ? { key: 'codex_import.empty', args: [PROVIDERS[provider].name] }
        : { key: 'codex_import.scanned', args: [found], state: 'success' });
    } catch (error) {
      if (model.isCurrent(operation)) {
        setStatus({ key: 'codex_import.scan_failed', args: [PROVIDERS[provider].name], detail: error?.message, state: 'error' });
      }
    } finally {
      model.end(operation);
      render();
    }
  }

  async function runImport() {
    if (!model.canImport()) return;
    const client = getClient();
    if (!client) {
      setStatus({ key: 'codex_import.not_connected', state: 'error' });
      return render();
    }
    const provider = model.provider;
    setStatus({ key: 'codex_import.importing' });
    model.warnings = [];
    const operation = model.begin('import');
    render();
    try {
      const result = await client.request(`imports.${provider}.import`, model.importPayload(), IMPORT_TIMEOUT_MS);
      // The typed replacements are forgotten only once they were used.
      model.forgetSelection(provider);
      if (!model.isCurrent(operation)) return;
      model.end(operation);
      model.reset();
      setStatus({
        key: 'codex_import.success', state: 'success', backupPath: result?.backupPath,
        args: [result?.projectsCreated ?? 0, result?.projectsReused ?? 0, result?.sessionsImported ?? 0, result?.messagesImported ?? 0, result?.sessionsSkipped ?? 0],
      });
      model.warnings = Array.isArray(result?.warnings) ? result.warnings : [];
      render();
      const revision = model.revision;
      try {
        await onImported?.();
      } catch (error) {
        if (model.revision === revision) model.refreshError = error?.message ?? String(error);
      }
    } catch (error) {
      if (model.isCurrent(operation)) setStatus({ key: 'codex_import.import_failed', detail: error?.message, state: 'error' });
    } finally {
      model.end(operation);
      render();
    }
  }

  async function browse() {
    const provider = model.provider;
    const operation = model.begin('browse');
    render();
    try {
      const start = model.remembered.folder.trim() || model.preview?.home || undefined;
      const chosen = await pick({ title: t('codex_import.browse_title', providerName()), defaultPath: start });
      const folder = Array.isArray(chosen) ? chosen[0] : chosen;
      model.end(operation);
      if (typeof folder === 'string' && folder !== '' && model.provider === provider) model.typeFolder(folder);
    } catch {
      model.end(operation);
      setStatus({ key: 'codex_import.browse_unavailable', args: [PROVIDERS[provider].name], state: 'error' });
    }
    render();
    if (model.provider === provider) fields.home.focus();
  }

  const listeners = [
    [fields.provider, 'change', () => { model.setProvider(fields.provider.value); render(); }],
    [fields.home, 'input', () => { model.typeFolder(fields.home.value); render(); }],
    [fields.archived, 'change', () => { model.setIncludeArchived(fields.archived.checked); render(); }],
    [fields.scan, 'click', () => scan()],
    [fields.run, 'click', () => runImport()],
    [fields.browse, 'click', () => browse()],
    [fields.selectAll, 'change', () => { model.selectAll(fields.selectAll.checked); render(); }],
    [fields.projects, 'change', (event) => {
      const box = event.target.closest('.codex-import-check');
      if (box) { model.toggleProject(box.dataset.projectId, box.checked); render(); }
    }],
    [fields.projects, 'input', (event) => {
      const input = event.target.closest('.codex-import-replacement');
      if (input) model.setOverride(input.dataset.projectId, input.value);
    }],
    [document, 'locale-changed', () => render()],
  ];
  for (const [target, type, handler] of listeners) target.addEventListener(type, handler);
  render();
  return () => {
    disposed = true;
    for (const [target, type, handler] of listeners) target.removeEventListener(type, handler);
  };
}
