// The entity editor in the middle area: creating and editing agents and projects with their
// icon, colour, prompt, folders and rules.

import { applyTranslations, t } from '../i18n/index.js';
import { agentIconOptions, normalizeAgentIcon, renderAgentIcon } from '../icons/index.js';
import { element, textElement } from '../util/dom.js';
import { addFolder, makePrimary, removeFolder } from './folders.js';
import { entityRequest } from './payload.js';

export const DEFAULT_COLOR = '#737373';
export const MAX_ICON_BYTES = 200 * 1024;
const DUPLICATE_MS = 1200;
const GRID_COLUMNS = 5;

export const COLOR_SWATCHES = [
  ['#6366f1', 'Indigo'], ['#3b82f6', 'Blue'], ['#06b6d4', 'Cyan'], ['#10b981', 'Emerald'], ['#f59e0b', 'Amber'],
  ['#f97316', 'Orange'], ['#ef4444', 'Red'], ['#ec4899', 'Pink'], ['#a855f7', 'Purple'], ['#737373', 'Neutral'],
];

const MARKUP = `
  <div class="agent-edit-inner">
    <header class="agent-edit-header">
      <button type="button" id="agent-edit-back" class="agent-edit-back" data-i18n-aria-label="common.back">←</button>
      <h2 id="agent-edit-title" class="agent-edit-title"></h2>
    </header>
    <div id="agent-entity-type-switch" class="agent-entity-type-switch" role="radiogroup">
      <button type="button" class="agent-entity-type-option" role="radio" data-entity-kind="agent">
        <strong data-i18n="agent.type_agent"></strong><small data-i18n="agent.type_agent_desc"></small></button>
      <button type="button" class="agent-entity-type-option" role="radio" data-entity-kind="project">
        <strong data-i18n="agent.type_project"></strong><small data-i18n="agent.type_project_desc"></small></button>
    </div>
    <label class="agent-edit-field" id="agent-edit-id-row"><span data-i18n="agent.id_label"></span>
      <input id="agent-edit-id" placeholder="my-agent" readonly><small data-i18n="agent.id_hint"></small></label>
    <label class="agent-edit-field"><span data-i18n="agent.field_name"></span><input id="agent-edit-name" placeholder="My Agent" maxlength="80"></label>
    <label class="agent-edit-field"><span data-i18n="agent.field_desc"></span><input id="agent-edit-desc"></label>
    <div id="project-edit-fields" class="project-edit-fields hidden">
      <div class="agent-edit-field"><span data-i18n="project.workspace_label"></span>
        <div id="project-workspace-list" class="project-workspace-list"></div>
        <div class="project-dir-input-row">
          <input id="project-edit-workspace" class="project-dir-input" data-i18n-placeholder="project.workspace_placeholder">
          <button type="button" id="project-workspace-add" data-i18n="project.workspace_add"></button>
          <button type="button" id="project-workspace-browse" data-i18n="project.workspace_browse"></button>
        </div></div>
      <label class="agent-edit-field"><span data-i18n="project.rules_label"></span>
        <textarea id="project-edit-rules" rows="5" data-i18n-placeholder="project.rules_placeholder"></textarea></label>
    </div>
    <div id="agent-icon-field" class="agent-edit-field agent-icon-field"><span data-i18n="agent.field_icon"></span>
      <input type="hidden" id="agent-edit-icon">
      <div class="agent-icon-row"><div id="agent-icon-preview" class="agent-icon-preview"></div>
        <div id="agent-icon-grid" class="agent-icon-grid" role="radiogroup"></div></div>
      <button type="button" id="agent-icon-upload-btn" class="agent-icon-upload-btn" data-i18n="agent.upload_icon"></button>
      <input type="file" id="agent-icon-file-input" accept="image/*" hidden>
    </div>
    <div class="agent-edit-field"><span data-i18n="agent.field_color"></span>
      <input type="hidden" id="agent-edit-color"><div id="agent-color-swatches" class="agent-color-swatches"></div></div>
    <div id="agent-prompt-section" class="agent-edit-field"><span data-i18n="agent.field_prompt"></span>
      <textarea id="agent-edit-prompt" rows="8" data-i18n-placeholder="agent.prompt_placeholder"></textarea></div>
    <footer class="agent-edit-actions">
      <button type="button" id="agent-edit-cancel" data-i18n="common.cancel"></button>
      <button type="button" id="agent-edit-save" class="agent-edit-save" data-i18n="common.save"></button>
    </footer>
  </div>`;

// deps: client, state, view (the `agent-edit-view` element), pickFolders(options) (the host's
// folder picker), area (the editor's place in the main area: open(options), close(),
// isOpen()), afterSave(newId), alert(text).
export class EntityEditor {
  constructor(deps) {
    this.deps = deps;
    this.view = deps.view;
    this.view.innerHTML = MARKUP;
    this.editingId = null;
    this.kind = 'agent';
    this.kindLocked = false;
    this.folders = [];
    this.$ = (id) => this.view.querySelector(`#${id}`);
    this.buildGrid();
    this.buildSwatches();
    this.bind();
    this.translate();
  }

  translate() {
    applyTranslations(this.view);
    for (const button of this.$('agent-icon-grid').children) {
      const option = agentIconOptions.find((item) => item.id === button.dataset.icon);
      button.title = t(option.labelKey);
      button.setAttribute('aria-label', t(option.labelKey));
    }
    this.setKind(this.kind, this.kindLocked);
    this.renderFolders();
  }

  buildGrid() {
    const grid = this.$('agent-icon-grid');
    for (const option of agentIconOptions) {
      const button = element('button', 'agent-icon-grid-item', { type: 'button', role: 'radio', 'data-icon': option.id });
      button.innerHTML = renderAgentIcon(option.id, 18);
      grid.append(button);
    }
  }

  buildSwatches() {
    const holder = this.$('agent-color-swatches');
    for (const [value, title] of COLOR_SWATCHES) {
      const swatch = element('button', 'agent-color-swatch', { type: 'button', 'data-color': value, title, 'aria-label': title });
      swatch.style.background = value;
      holder.append(swatch);
    }
  }

  bind() {
    this.$('agent-edit-back').addEventListener('click', () => this.close());
    this.$('agent-edit-cancel').addEventListener('click', () => this.close());
    this.$('agent-edit-save').addEventListener('click', () => this.save());
    this.$('agent-entity-type-switch').addEventListener('click', (event) => {
      const option = event.target.closest('[data-entity-kind]');
      if (!option || this.editingId || this.kindLocked) return;
      this.setKind(option.dataset.entityKind, false);
    });
    const pathField = this.$('project-edit-workspace');
    const addTyped = () => {
      if (this.addWorkspaceFolder(pathField.value, false)) pathField.value = '';
      pathField.focus();
    };
    this.$('project-workspace-add').addEventListener('click', addTyped);
    pathField.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      event.preventDefault();
      addTyped();
    });
    this.$('project-workspace-browse').addEventListener('click', () => this.browse());
    this.$('project-workspace-list').addEventListener('click', (event) => {
      const row = event.target.closest('.project-dir-row');
      if (!row) return;
      const index = Number(row.dataset.index);
      if (event.target.closest('.project-dir-remove')) this.folders = removeFolder(this.folders, index);
      else if (event.target.closest('.project-dir-primary-btn')) this.folders = makePrimary(this.folders, index);
      else return;
      this.renderFolders();
    });
    const grid = this.$('agent-icon-grid');
    grid.addEventListener('click', (event) => {
      const button = event.target.closest('.agent-icon-grid-item');
      if (button) this.setIcon(button.dataset.icon);
    });
    grid.addEventListener('keydown', (event) => this.moveInGrid(event));
    this.$('agent-icon-upload-btn').addEventListener('click', () => this.$('agent-icon-file-input').click());
    this.$('agent-icon-file-input').addEventListener('change', (event) => this.uploadIcon(event.target));
    this.$('agent-color-swatches').addEventListener('click', (event) => {
      const swatch = event.target.closest('.agent-color-swatch');
      if (swatch) this.setColor(swatch.dataset.color);
    });
    document.addEventListener('locale-changed', () => this.translate());
  }

  // ---- kind

  setKind(kind, locked) {
    const project = kind === 'project';
    this.kind = project ? 'project' : 'agent';
    this.kindLocked = locked;
    for (const option of this.view.querySelectorAll('.agent-entity-type-option')) {
      const active = option.dataset.entityKind === this.kind;
      option.classList.toggle('active', active);
      option.setAttribute('aria-checked', String(active));
      option.disabled = locked;
    }
    this.$('project-edit-fields').classList.toggle('hidden', !project);
    this.$('agent-prompt-section').classList.toggle('hidden', project);
    this.$('agent-icon-field').classList.toggle('hidden', project);
    this.$('agent-edit-name').placeholder = project ? t('project.name_placeholder') : 'My Agent';
    this.$('agent-edit-desc').placeholder = t(project ? 'project.desc_placeholder' : 'agent.desc_placeholder');
    if (project) {
      this.$('agent-edit-icon').value = 'tabler:folder';
      if (!this.editingId) this.$('agent-edit-color').value = DEFAULT_COLOR;
    } else if (!this.editingId && this.$('agent-edit-icon').value === 'tabler:folder') {
      this.$('agent-edit-icon').value = 'tabler:robot';
      this.$('agent-edit-color').value = DEFAULT_COLOR;
    }
    const titleKey = this.editingId ? (project ? 'project.edit_title' : 'agent.edit_title_edit') : (project ? 'project.create_title' : 'agent.create_title');
    this.$('agent-edit-title').textContent = t(titleKey);
    this.renderIcon();
    this.renderSwatches();
  }

  // ---- folders

  addWorkspaceFolder(path, silent) {
    const next = addFolder(this.folders, path);
    if (!next) {
      if (String(path ?? '').trim() && !silent) this.warnDuplicate();
      return false;
    }
    this.folders = next;
    if (!silent) this.renderFolders();
    return true;
  }

  warnDuplicate() {
    const field = this.$('project-edit-workspace');
    field.title = t('project.workspace_exists');
    field.classList.add('project-dir-input-duplicate');
    clearTimeout(this.duplicateTimer);
    this.duplicateTimer = setTimeout(() => {
      field.classList.remove('project-dir-input-duplicate');
      field.title = '';
    }, DUPLICATE_MS);
  }

  renderFolders() {
    const list = this.$('project-workspace-list');
    if (!this.folders.length) {
      list.replaceChildren(textElement('div', 'project-workspace-empty', t('project.workspace_empty')));
      return;
    }
    list.replaceChildren(...this.folders.map((folder, index) => {
      const row = element('div', `project-dir-row${index === 0 ? ' is-primary' : ''}`, { 'data-index': String(index), title: folder });
      row.append(textElement('span', 'project-dir-path', folder));
      if (index === 0) row.append(textElement('span', 'project-dir-primary-badge', t('project.workspace_primary')));
      else {
        const primary = textElement('button', 'project-dir-primary-btn', t('project.workspace_set_primary'));
        primary.type = 'button';
        row.append(primary);
      }
      const remove = textElement('button', 'project-dir-remove', '×');
      remove.type = 'button';
      remove.title = t('project.workspace_remove');
      remove.setAttribute('aria-label', t('project.workspace_remove'));
      row.append(remove);
      return row;
    }));
  }

  async browse() {
    const typed = this.$('project-edit-workspace').value.trim();
    try {
      const start = typed || this.folders[0];
      const chosen = await this.deps.pickFolders({ directory: true, multiple: true, ...(start ? { defaultPath: start } : {}) });
      const paths = Array.isArray(chosen) ? chosen : chosen ? [chosen] : [];
      for (const path of paths) this.addWorkspaceFolder(path, true);
      this.renderFolders();
    } catch (error) {
      console.warn('[Project] Directory picker unavailable; path can still be entered manually.', error);
      this.$('project-edit-workspace').focus();
    }
  }

  // ---- icon and colour

  setIcon(icon) {
    this.$('agent-edit-icon').value = icon;
    this.renderIcon();
  }

  renderIcon() {
    const icon = this.$('agent-edit-icon').value || 'tabler:robot';
    const image = icon.startsWith('data:image/');
    const preview = this.$('agent-icon-preview');
    preview.innerHTML = renderAgentIcon(icon, image ? 48 : 28);
    preview.style.color = this.$('agent-edit-color').value || DEFAULT_COLOR;
    const buttons = [...this.$('agent-icon-grid').children];
    const match = buttons.find((button) => button.dataset.icon === icon);
    for (const button of buttons) {
      const active = button === match;
      button.classList.toggle('active', active);
      button.setAttribute('aria-checked', String(active));
      button.tabIndex = active || (!match && button === buttons[0]) ? 0 : -1;
    }
  }

  moveInGrid(event) {
    const buttons = [...this.$('agent-icon-grid').children];
    const index = buttons.indexOf(event.target.closest('.agent-icon-grid-item'));
    if (index < 0) return;
    const moves = { ArrowLeft: index - 1, ArrowRight: index + 1, ArrowUp: index - GRID_COLUMNS, ArrowDown: index + GRID_COLUMNS, Home: 0, End: buttons.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const target = buttons[Math.max(0, Math.min(buttons.length - 1, moves[event.key]))];
    target.focus();
    this.setIcon(target.dataset.icon);
  }

  uploadIcon(input) {
    const [file] = input.files ?? [];
    input.value = '';
    if (!file) return;
    if (file.size > MAX_ICON_BYTES) {
      this.deps.alert(t('agent.image_too_large'));
      return;
    }
    const reader = new FileReader();
    reader.onload = () => this.setIcon(String(reader.result));
    reader.readAsDataURL(file);
  }

  setColor(color) {
    this.$('agent-edit-color').value = color;
    this.renderSwatches();
    this.renderIcon();
  }

  renderSwatches() {
    const color = this.$('agent-edit-color').value;
    for (const swatch of this.$('agent-color-swatches').children) swatch.classList.toggle('active', swatch.dataset.color === color);
  }

  // ---- opening, saving, closing

  open(entityId) {
    const entity = entityId ? this.deps.state.entities.find((item) => item.id === entityId) : null;
    if (entityId && !entity) return;
    this.editingId = entity?.id ?? null;
    this.$('agent-edit-id-row').classList.toggle('hidden', !entity);
    this.$('agent-edit-id').value = entity?.id ?? '';
    this.$('agent-edit-name').value = entity?.name ?? '';
    this.$('agent-edit-desc').value = entity?.description ?? '';
    this.$('agent-edit-prompt').value = entity?.systemPrompt ?? '';
    this.$('agent-edit-icon').value = entity ? normalizeAgentIcon(entity.icon) : 'tabler:robot';
    this.$('agent-edit-color').value = entity?.color || DEFAULT_COLOR;
    this.$('project-edit-workspace').value = '';
    this.$('project-edit-rules').value = entity?.defaultRules ?? '';
    this.folders = [];
    if (entity) for (const folder of [entity.workspace, ...(entity.extraWorkspaces ?? [])]) this.addWorkspaceFolder(folder, true);
    this.renderFolders();
    this.setKind(entity?.kind === 'project' ? 'project' : 'agent', Boolean(entity));
    // Creating marks the sidebar's new-agent entry; editing marks none.
    this.deps.area.open({ nav: entity ? null : 'new-agent' });
    this.view.scrollTop = 0;
    requestAnimationFrame(() => { this.view.scrollTop = 0; });
  }

  // The main area shows and hides the editor; the chat's parts are its business.
  reveal() {
    this.view.classList.remove('hidden');
  }

  conceal() {
    this.view.classList.add('hidden');
  }

  isOpen() {
    return this.deps.area.isOpen();
  }

  close() {
    this.deps.area.close();
  }

  async save() {
    const { client } = this.deps;
    if (!client) return;
    const nameField = this.$('agent-edit-name');
    if (!nameField.value.trim()) {
      nameField.focus();
      return;
    }
    if (this.kind === 'project') {
      const pathField = this.$('project-edit-workspace');
      if (this.addWorkspaceFolder(pathField.value, true)) {
        pathField.value = '';
        this.renderFolders();
      }
      if (!this.folders.length) {
        pathField.focus();
        return;
      }
    }
    const request = entityRequest(this.editingId, {
      kind: this.kind, name: nameField.value, description: this.$('agent-edit-desc').value, color: this.$('agent-edit-color').value,
      icon: this.$('agent-edit-icon').value, systemPrompt: this.$('agent-edit-prompt').value,
      rules: this.$('project-edit-rules').value, folders: this.folders,
    });
    try {
      const reply = await client.request(request.type, request.payload);
      const createdId = !this.editingId && typeof reply?.agent?.id === 'string' ? reply.agent.id : null;
      this.close();
      await this.deps.afterSave?.(createdId);
    } catch (error) {
      console.error('[Agents] Saving the entity failed:', error);
      this.deps.alert(`保存失败: ${error?.message ?? error}`);
    }
  }
}
