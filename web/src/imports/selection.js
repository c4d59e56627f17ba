// The import card's state without the page: providers, remembered folders and selections,
// the scan result, the running operation and the request payloads.

export const PROVIDERS = {
  codex: { name: 'Codex', homeKey: 'codexHome' },
  claude: { name: 'Claude Code', homeKey: 'claudeHome' },
};

const emptyMemory = () => ({ folder: '', selection: null, overrides: {} });

export class ImportModel {
  constructor() {
    this.provider = 'codex';
    this.includeArchived = true;
    this.memory = { codex: emptyMemory(), claude: emptyMemory() };
    this.preview = null;
    this.selected = new Set();
    this.operation = null;
    this.revision = 0;
    this.status = null;
    this.warnings = [];
    this.refreshError = null;
  }

  get remembered() {
    return this.memory[this.provider];
  }

  get busy() {
    return this.operation !== null;
  }

  // Drops the scan and everything shown of it; an operation of an older revision is ignored.
  reset({ forgetRemembered = false } = {}) {
    this.revision += 1;
    this.preview = null;
    this.selected = new Set();
    this.status = null;
    this.warnings = [];
    this.refreshError = null;
    if (forgetRemembered) this.forgetSelection();
  }

  forgetSelection(provider = this.provider) {
    this.memory[provider].selection = null;
    this.memory[provider].overrides = {};
  }

  typeFolder(text) {
    this.remembered.folder = text;
    this.reset({ forgetRemembered: true });
  }

  setIncludeArchived(value) {
    this.includeArchived = Boolean(value);
    this.reset({ forgetRemembered: true });
  }

  setProvider(provider) {
    if (!PROVIDERS[provider] || provider === this.provider) return;
    if (this.operation?.kind === 'scan') this.operation = null;
    this.provider = provider;
    this.reset();
  }

  begin(kind) {
    this.operation = { kind, revision: this.revision, provider: this.provider };
    return this.operation;
  }

  // True when the operation may still write its result into the card.
  isCurrent(operation) {
    return this.operation === operation && operation.revision === this.revision;
  }

  end(operation) {
    if (this.operation === operation) this.operation = null;
  }

  previewPayload() {
    const folder = this.remembered.folder.trim();
    const payload = {};
    if (folder) payload[PROVIDERS[this.provider].homeKey] = folder;
    if (this.provider === 'codex') payload.includeArchived = this.includeArchived;
    return payload;
  }

  acceptPreview(answer) {
    const projects = Array.isArray(answer?.projects) ? answer.projects : [];
    this.preview = {
      home: answer?.[PROVIDERS[this.provider].homeKey] ?? '',
      includeArchived: answer?.includeArchived ?? false,
      projects,
      warnings: Array.isArray(answer?.warnings) ? answer.warnings : [],
    };
    const remembered = this.remembered.selection;
    const ids = projects.map((project) => project.id);
    this.selected = new Set(remembered ? ids.filter((id) => remembered.has(id)) : ids);
    this.remembered.selection = new Set(this.selected);
  }

  toggleProject(id, on) {
    if (this.busy) return;
    if (on) this.selected.add(id);
    else this.selected.delete(id);
    this.remembered.selection = new Set(this.selected);
  }

  selectAll(on) {
    if (this.busy || !this.preview) return;
    this.selected = new Set(on ? this.preview.projects.map((project) => project.id) : []);
    this.remembered.selection = new Set(this.selected);
  }

  setOverride(id, text) {
    this.remembered.overrides[id] = text;
  }

  selectedProjects() {
    return (this.preview?.projects ?? []).filter((project) => this.selected.has(project.id));
  }

  summary() {
    const projects = this.selectedProjects();
    return { count: projects.length, sessions: projects.reduce((sum, project) => sum + (Number(project.sessionCount) || 0), 0) };
  }

  selectAllState() {
    const total = this.preview?.projects.length ?? 0;
    const count = this.selectedProjects().length;
    return { disabled: this.busy || total === 0, checked: total > 0 && count === total, mixed: count > 0 && count < total };
  }

  canImport() {
    return !this.busy && Boolean(this.preview) && this.selected.size > 0;
  }

  importPayload() {
    const projects = this.selectedProjects();
    const payload = { [PROVIDERS[this.provider].homeKey]: this.preview.home };
    if (this.provider === 'codex') payload.includeArchived = this.preview.includeArchived;
    payload.projectIds = projects.map((project) => project.id);
    const overrides = {};
    for (const project of projects) {
      const text = String(this.remembered.overrides[project.id] ?? '').trim();
      if (text) overrides[project.id] = text;
    }
    if (Object.keys(overrides).length) payload.workspaceOverrides = overrides;
    return payload;
  }
}
