// The scheduled-tasks page: the task list with filters and templates, the detail pane with
// its history, the menus, field popovers, the editor dialog and the run-result dialog.
// Every text of a task, run or conversation enters the page escaped.

import { escapeHtml } from '../util/format.js';
import { bindScheduleFields, readScheduleFields, scheduleFieldsHtml } from './fields.js';
import {
  canRunNow, filterTasks, formFromTrigger, hasUnreadRun, nextRunText, sameForm, triggerFromForm, triggerText,
} from './schedule.js';
import { schedulerText } from './texts.js';

export const READ_MARKS_KEY = 'kestrine-scheduler-read-v1';
const RUN_LIMIT = 50;
const VALIDATION_KEYS = new Set(['invalid_date', 'invalid_interval', 'invalid_cron', 'invalid_time', 'required', 'session_required']);
const FILTERS = ['all', 'active', 'paused', 'completed'];

const ICONS = {
  search: '<circle cx="11" cy="11" r="7"/><path d="M20 20l-3.5-3.5"/>',
  chevron: '<path d="M6 9l6 6 6-6"/>',
  more: '<circle cx="5" cy="12" r="1"/><circle cx="12" cy="12" r="1"/><circle cx="19" cy="12" r="1"/>',
  close: '<path d="M6 6l12 12M18 6L6 18"/>',
  check: '<path d="M5 12l5 5L20 7"/>',
  play: '<path d="M7 5l12 7-12 7z"/>',
  pause: '<path d="M8 5v14M16 5v14"/>',
  edit: '<path d="M4 20h4L19 9l-4-4L4 16z"/>',
  refresh: '<path d="M20 11a8 8 0 1 0-2.3 5.7M20 4v7h-7"/>',
  arrow: '<path d="M5 12h14M13 6l6 6-6 6"/>',
  back: '<path d="M19 12H5M11 6l-6 6 6 6"/>',
  bell: '<path d="M6 16V11a6 6 0 0 1 12 0v5l2 2H4z"/><path d="M10 21h4"/>',
  note: '<path d="M6 3h9l4 4v14H6z"/><path d="M9 12h7M9 16h5"/>',
  flag: '<path d="M5 21V4h11l-2 4 2 4H5"/>',
};

const icon = (name, size = 16) => `<svg class="sched-icon" viewBox="0 0 24 24" width="${size}" height="${size}" fill="none" stroke="currentColor" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${ICONS[name]}</svg>`;

const TEMPLATES = [
  { id: 'daily', icon: 'bell', tone: 'blue', expression: '0 8 * * 1-5' },
  { id: 'weekly', icon: 'note', tone: 'purple', expression: '0 16 * * 5' },
  { id: 'monitor', icon: 'flag', tone: 'green', expression: '0 9 * * 1-5' },
];

function readMarksFrom(storage) {
  try {
    const parsed = JSON.parse(storage?.getItem(READ_MARKS_KEY) ?? '{}');
    if (!parsed || typeof parsed !== 'object') return {};
    return Object.fromEntries(Object.entries(parsed).filter(([, value]) => Number.isFinite(value)));
  } catch {
    return {};
  }
}

const errorText = (error) => String(error?.message ?? error ?? '');

export class SchedulerPage {
  constructor(root, options) {
    this.root = root;
    this.options = options;
    this.tasks = [];
    this.conversations = [];
    this.contentDrafts = new Map();
    this.savingContent = new Set();
    this.selectedId = null;
    this.filter = 'all';
    this.query = '';
    this.readAt = readMarksFrom(this.storage());
    this.runs = new Map();
    this.runRequests = new Map();
    this.refreshId = 0;
    this.busy = new Set();
    this.running = new Set();
    this.openingRunId = null;
    this.menu = null;
    this.popover = null;
    this.editor = null;
    this.error = '';
    root.classList.add('scheduler-page');
    this.buildSkeleton();
    this.bindDocument();
  }

  storage() {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  }

  text(key) {
    return schedulerText(this.options.locale?.(), key);
  }

  // ---- skeleton and list

  buildSkeleton() {
    this.root.innerHTML = `
      <div class="sched-layout">
        <section class="sched-list-pane">
          <header class="sched-intro"><h1 class="sched-heading"></h1><p class="sched-subtitle"></p>
            <button type="button" class="sched-create"><span class="sched-create-label"></span>${icon('chevron', 14)}</button></header>
          <label class="sched-search-box">${icon('search')}<input class="sched-search" type="search"></label>
          <div class="sched-toolbar"><div class="sched-filters" role="tablist"></div>
            <button type="button" class="sched-mark-read"></button>
            <button type="button" class="sched-icon-btn sched-refresh">${icon('refresh')}</button></div>
          <p class="sched-error" role="alert" hidden></p>
          <div class="sched-task-list"></div>
          <section class="sched-suggestions"></section>
        </section>
        <section class="sched-detail-pane" hidden></section>
      </div>`;
    const $ = (selector) => this.root.querySelector(selector);
    this.parts = {
      heading: $('.sched-heading'), subtitle: $('.sched-subtitle'), create: $('.sched-create'), search: $('.sched-search'),
      filters: $('.sched-filters'), markRead: $('.sched-mark-read'), refreshButton: $('.sched-refresh'), error: $('.sched-error'),
      list: $('.sched-task-list'), suggestions: $('.sched-suggestions'), detail: $('.sched-detail-pane'),
    };
    this.parts.create.id = 'sched-create';
    this.parts.search.id = 'sched-search';
    this.parts.filters.id = 'sched-filters';
    this.parts.markRead.id = 'sched-mark-read';
    this.parts.error.id = 'sched-error';
    this.parts.list.id = 'sched-task-list';
    this.parts.suggestions.id = 'sched-suggestions';
    this.parts.detail.id = 'sched-detail-pane';
    this.parts.search.addEventListener('input', () => {
      this.query = this.parts.search.value;
      this.renderList();
    });
    this.parts.create.addEventListener('click', () => this.toggleMenu(this.parts.create, this.createMenuItems()));
    this.parts.filters.addEventListener('click', (event) => {
      const tab = event.target.closest('[data-filter]');
      if (!tab) return;
      this.filter = tab.dataset.filter;
      this.renderList();
    });
    this.parts.markRead.addEventListener('click', () => this.markAllRead());
    this.parts.refreshButton.addEventListener('click', () => this.refresh());
    this.parts.list.addEventListener('click', (event) => this.handleListClick(event));
    this.parts.suggestions.addEventListener('click', (event) => {
      const template = TEMPLATES.find((item) => item.id === event.target.closest('[data-template]')?.dataset.template);
      if (template) this.openEditor({ template });
    });
    this.parts.detail.addEventListener('click', (event) => this.handleDetailClick(event));
    this.parts.detail.addEventListener('input', (event) => this.handleDetailInput(event));
    this.parts.detail.addEventListener('scroll', () => this.closePopover(), true);
    this.renderStatic();
  }

  renderStatic() {
    const { parts } = this;
    parts.heading.textContent = this.text('title');
    parts.subtitle.textContent = this.text('subtitle');
    parts.create.querySelector('.sched-create-label').textContent = this.text('create');
    parts.search.placeholder = this.text('search');
    parts.search.setAttribute('aria-label', this.text('search'));
    parts.markRead.textContent = this.text('mark_read');
    parts.refreshButton.title = this.text('refresh');
    parts.refreshButton.setAttribute('aria-label', this.text('refresh'));
    parts.filters.innerHTML = FILTERS.map((filter) => `<button type="button" role="tab" class="sched-filter" data-filter="${filter}">${escapeHtml(this.text(filter))}</button>`).join('');
    parts.suggestions.innerHTML = `<h2 class="sched-suggestions-heading">${escapeHtml(this.text('suggestions'))}</h2><div class="sched-template-grid">${
      TEMPLATES.map((template) => `<button type="button" class="sched-template" data-template="${template.id}">
        <span class="sched-template-icon is-${template.tone}">${icon(template.icon, 18)}</span>
        <strong>${escapeHtml(this.text(`${template.id}_title`))}</strong>
        <small>${escapeHtml(this.text(`${template.id}_schedule`))}</small>
        <span class="sched-template-desc">${escapeHtml(this.text(`${template.id}_description`))}</span></button>`).join('')}</div>`;
  }

  isRunning(task) {
    return this.running.has(task.id);
  }

  statusText(status) {
    return this.text(['active', 'paused', 'completed', 'error'].includes(status) ? status : 'active');
  }

  taskMeta(task) {
    if (this.isRunning(task)) return escapeHtml(this.text('running'));
    if (task.status === 'active' && typeof task.nextRunAt === 'number') {
      return `<span class="sched-countdown" data-next-run="${task.nextRunAt}">${escapeHtml(nextRunText(this.options.locale?.(), task.nextRunAt))}</span>`;
    }
    if (task.status === 'error') return escapeHtml(this.text('error'));
    if (task.status === 'active') return escapeHtml(this.text('no_next'));
    return escapeHtml(this.statusText(task.status));
  }

  taskRow(task) {
    const state = this.isRunning(task) ? 'is-running' : `is-${escapeHtml(task.status)}`;
    const unread = hasUnreadRun(task, this.readAt) ? ' is-unread' : '';
    const glyph = task.status === 'paused' ? icon('play', 10) : task.status === 'completed' ? icon('check', 10) : '';
    const classes = ['sched-task-row', task.id === this.selectedId ? 'is-selected' : '', ['paused', 'completed'].includes(task.status) ? 'is-muted' : ''].filter(Boolean).join(' ');
    return `<div class="${classes}" data-task-id="${escapeHtml(task.id)}">
      <button type="button" class="sched-task-select">
        <span class="sched-task-indicator ${state}${unread}" title="${escapeHtml(this.statusText(task.status))}">${glyph}</span>
        <span class="sched-task-text"><span class="sched-task-name">${escapeHtml(task.name)}</span>
        <span class="sched-task-meta">${escapeHtml(triggerText(this.options.locale?.(), task.trigger))} · ${this.taskMeta(task)}</span></span>
      </button>
      <button type="button" class="sched-icon-btn sched-task-more" title="${escapeHtml(this.text('more'))}" aria-label="${escapeHtml(this.text('more'))}">${icon('more')}</button>
    </div>`;
  }

  renderList() {
    for (const tab of this.parts.filters.children) {
      const active = tab.dataset.filter === this.filter;
      tab.classList.toggle('active', active);
      tab.setAttribute('aria-selected', String(active));
    }
    this.parts.error.textContent = this.error;
    this.parts.error.hidden = !this.error;
    const shown = filterTasks(this.tasks, this.filter, this.query);
    if (shown.length) {
      this.parts.list.innerHTML = shown.map((task) => this.taskRow(task)).join('');
      return;
    }
    const [title, hint] = this.tasks.length ? ['no_results', 'no_results_hint'] : ['empty', 'empty_hint'];
    this.parts.list.innerHTML = `<div class="sched-empty"><strong>${escapeHtml(this.text(title))}</strong><p>${escapeHtml(this.text(hint))}</p></div>`;
  }

  updateCountdowns() {
    const locale = this.options.locale?.();
    for (const node of this.root.querySelectorAll('.sched-countdown[data-next-run]')) {
      const text = nextRunText(locale, Number(node.dataset.nextRun));
      if (node.textContent !== text) node.textContent = text;
    }
  }

  handleListClick(event) {
    const row = event.target.closest('.sched-task-row');
    if (!row) return;
    const task = this.taskById(row.dataset.taskId);
    if (!task) return;
    const more = event.target.closest('.sched-task-more');
    if (more) this.toggleMenu(more, this.taskMenuItems(task));
    else this.selectTask(task.id);
  }

  taskById(id) {
    return this.tasks.find((task) => task.id === id) ?? null;
  }

  // ---- loading

  api() {
    const client = this.options.api?.();
    if (!client) throw new Error(this.text('disconnected'));
    return client;
  }

  async refresh() {
    const id = ++this.refreshId;
    try {
      const client = this.api();
      const [tasks, conversations] = await Promise.all([client.getSchedulerTasks(), this.options.sessions?.() ?? []]);
      if (id !== this.refreshId) return;
      this.tasks = Array.isArray(tasks) ? tasks : [];
      this.conversations = Array.isArray(conversations) ? conversations : [];
      const known = new Set(this.tasks.map((task) => task.id));
      for (const taskId of this.contentDrafts.keys()) if (!known.has(taskId)) this.contentDrafts.delete(taskId);
      this.options.onTasks?.(this.tasks);
      this.error = '';
      if (this.selectedId && !known.has(this.selectedId)) this.showList();
      if (this.selectedId) this.markRead(this.selectedId);
      this.renderList();
      this.renderDetail();
    } catch (error) {
      if (id !== this.refreshId) return;
      this.error = errorText(error);
      this.renderList();
      this.renderDetail();
    }
  }

  async refreshRuns(taskId) {
    const request = (this.runRequests.get(taskId) ?? 0) + 1;
    this.runRequests.set(taskId, request);
    try {
      const runs = await this.api().getSchedulerRuns(taskId, RUN_LIMIT);
      if (this.runRequests.get(taskId) !== request) return;
      this.runs.set(taskId, Array.isArray(runs) ? runs : []);
    } catch (error) {
      if (this.runRequests.get(taskId) !== request) return;
      this.runs.set(taskId, { error: errorText(error) || this.text('action_failed') });
    }
    if (taskId === this.selectedId) this.renderHistory();
  }

  // ---- read marks

  storeReadMarks() {
    try {
      this.storage()?.setItem(READ_MARKS_KEY, JSON.stringify(this.readAt));
    } catch {
      // a full or locked storage only forgets the marks
    }
  }

  markRead(taskId) {
    const task = this.taskById(taskId);
    if (!task || typeof task.lastRunAt !== 'number') return;
    this.readAt[taskId] = task.lastRunAt;
    this.storeReadMarks();
  }

  markAllRead() {
    for (const task of this.tasks) if (typeof task.lastRunAt === 'number') this.readAt[task.id] = task.lastRunAt;
    this.storeReadMarks();
    this.renderList();
  }

  // ---- selection

  selectTask(taskId) {
    this.selectedId = taskId;
    this.options.onSelect?.(taskId);
    this.markRead(taskId);
    this.closeMenu();
    this.closeEditor();
    this.closePopover();
    this.root.classList.add('has-detail');
    this.parts.detail.hidden = false;
    this.renderList();
    this.renderDetail();
    this.refreshRuns(taskId);
  }

  showList() {
    this.selectedId = null;
    this.options.onSelect?.(null);
    this.root.classList.remove('has-detail');
    this.parts.detail.hidden = true;
    this.closePopover();
    this.renderList();
  }

  hide() {
    this.showList();
    this.closeMenu();
    this.closeEditor();
    this.closeRunResult();
  }

  onEvent(event) {
    if (!event?.taskId) return;
    if (event.type === 'run_start') this.running.add(event.taskId);
    else if (event.type === 'run_complete' || event.type === 'run_failed') this.running.delete(event.taskId);
    else return;
    this.renderList();
    this.renderDetail();
  }

  // ---- detail pane

  conversationLabel(sessionId) {
    if (!sessionId) return this.text('chat_after_run');
    const found = this.conversations.find((item) => item.id === sessionId);
    return found?.title || `${this.text('linked_chat')} · ${String(sessionId).slice(0, 12)}`;
  }

  draftOf(task) {
    return this.contentDrafts.get(task.id) ?? { name: task.name ?? '', prompt: task.target?.prompt ?? '' };
  }

  contentChanged(task) {
    const draft = this.contentDrafts.get(task.id);
    if (!draft) return false;
    return draft.name !== (task.name ?? '') || (task.target?.type === 'agent' && draft.prompt !== (task.target?.prompt ?? ''));
  }

  chatOf(task) {
    if (task.sessionId) return task.sessionId;
    const runs = this.runs.get(task.id);
    return Array.isArray(runs) ? runs.find((run) => run.sessionId)?.sessionId ?? null : null;
  }

  renderDetail() {
    const task = this.selectedId ? this.taskById(this.selectedId) : null;
    const pane = this.parts.detail;
    if (!task) {
      pane.replaceChildren();
      return;
    }
    const focus = this.captureFocus();
    const scroll = pane.scrollTop;
    const busy = this.busy.has(task.id);
    const draft = this.draftOf(task);
    const saving = this.savingContent.has(task.id);
    const showSave = saving || this.contentChanged(task);
    const status = this.isRunning(task) ? this.text('running') : task.status === 'active' ? this.text('active_detail') : this.statusText(task.status);
    const toggle = task.status === 'active' ? ['pause', 'pause'] : task.status === 'paused' ? ['resume', 'play'] : null;
    const chat = this.chatOf(task);
    const body = task.target?.type === 'workflow'
      ? `<p class="sched-workflow">${escapeHtml(this.text('workflow'))}: ${escapeHtml(task.target.workflowId ?? '')}</p>`
      : `<textarea class="sched-prompt" id="sched-prompt" maxlength="50000">${escapeHtml(draft.prompt)}</textarea>`;
    pane.innerHTML = `
      <header class="sched-detail-header">
        <button type="button" class="sched-icon-btn" data-action="back" title="${escapeHtml(this.text('back'))}" aria-label="${escapeHtml(this.text('back'))}">${icon('back')}</button>
        <span class="sched-detail-status" id="sched-detail-status">${escapeHtml(status)}</span>
        <span class="sched-spacer"></span>
        <button type="button" class="sched-icon-btn sched-detail-more" data-action="menu" title="${escapeHtml(this.text('more'))}" aria-label="${escapeHtml(this.text('more'))}">${icon('more')}</button>
        ${toggle ? `<button type="button" class="sched-icon-btn" data-action="${toggle[0]}" title="${escapeHtml(this.text(toggle[0]))}" aria-label="${escapeHtml(this.text(toggle[0]))}"${busy ? ' disabled' : ''}>${icon(toggle[1])}</button>` : ''}
        <button type="button" class="sched-icon-btn" data-action="close" title="${escapeHtml(this.text('close'))}" aria-label="${escapeHtml(this.text('close'))}">${icon('close')}</button>
      </header>
      <div class="sched-title-row"><input class="sched-detail-title" id="sched-detail-title" maxlength="160" value="${escapeHtml(draft.name)}" aria-label="${escapeHtml(this.text('name'))}">
        <button type="button" class="sched-inline-save" id="sched-inline-save"${showSave ? '' : ' hidden'}${busy ? ' disabled' : ''}>${escapeHtml(this.text(saving ? 'creating' : 'save_inline'))}</button></div>
      <p class="sched-error sched-detail-error" role="alert"${this.error ? '' : ' hidden'}>${escapeHtml(this.error)}</p>
      ${body}
      ${task.status === 'error' ? `<p class="sched-task-error">${escapeHtml(this.text('task_error'))}</p>` : ''}
      <section class="sched-section"><h3>${escapeHtml(this.text('details'))}</h3>
        <div class="sched-field-line"><span>${escapeHtml(this.text('runs_in'))}</span>
          <button type="button" class="sched-field-btn" data-field="session"${busy ? ' disabled' : ''}>${escapeHtml(this.conversationLabel(task.sessionId))}</button></div></section>
      <section class="sched-section"><h3>${escapeHtml(this.text('frequency'))} ${icon('edit', 12)}</h3>
        <div class="sched-field-line"><span>${escapeHtml(this.text('repeat'))}</span>
          <button type="button" class="sched-field-btn" data-field="frequency"${busy ? ' disabled' : ''}>${escapeHtml(triggerText(this.options.locale?.(), task.trigger))}</button></div></section>
      <section class="sched-section"><h3>${escapeHtml(this.text('history'))}
        <button type="button" class="sched-icon-btn" data-action="refresh-runs" title="${escapeHtml(this.text('refresh'))}" aria-label="${escapeHtml(this.text('refresh'))}">${icon('refresh', 12)}</button></h3>
        <div class="sched-history"></div></section>
      <footer class="sched-detail-footer"><button type="button" class="sched-open-chat" id="sched-open-chat"${chat ? '' : ` disabled title="${escapeHtml(this.text('no_chat'))}"`}>${escapeHtml(this.text('open_chat'))} ${icon('arrow', 14)}</button></footer>`;
    this.renderHistory();
    pane.scrollTop = scroll;
    this.restoreFocus(focus);
    if (this.popover) this.placePopover();
  }

  captureFocus() {
    const active = document.activeElement;
    if (!active || !this.parts.detail.contains(active) || !active.id) return null;
    return { id: active.id, start: active.selectionStart, end: active.selectionEnd, scroll: active.scrollTop };
  }

  restoreFocus(focus) {
    if (!focus) return;
    const node = this.parts.detail.querySelector(`#${focus.id}`);
    if (!node) return;
    node.focus();
    if (typeof focus.start === 'number') node.setSelectionRange?.(focus.start, focus.end);
    node.scrollTop = focus.scroll;
  }

  runStatusText(run) {
    if (run.status === 'completed') return this.text('success');
    if (run.status === 'failed') return this.text('failed');
    return this.text('running');
  }

  formatRunTime(startedAt) {
    const date = new Date(startedAt);
    const locale = this.options.locale?.() === 'en' ? 'en' : 'zh-CN';
    return {
      short: date.toLocaleString(locale, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' }),
      full: date.toLocaleString(locale),
    };
  }

  renderHistory() {
    const holder = this.parts.detail.querySelector('.sched-history');
    if (!holder) return;
    const runs = this.runs.get(this.selectedId);
    if (runs === undefined) {
      holder.innerHTML = `<p class="sched-muted">${escapeHtml(this.text('loading'))}</p>`;
    } else if (!Array.isArray(runs)) {
      holder.innerHTML = `<p class="sched-error" role="alert">${escapeHtml(runs.error)}</p>`;
    } else if (!runs.length) {
      holder.innerHTML = `<p class="sched-muted">${escapeHtml(this.text('no_runs'))}</p>`;
    } else {
      holder.innerHTML = runs.map((run) => {
        const opening = run.id === this.openingRunId;
        const time = this.formatRunTime(run.startedAt);
        const state = ['completed', 'failed'].includes(run.status) ? run.status : 'running';
        return `<button type="button" class="sched-run" data-run-id="${escapeHtml(run.id)}"${opening ? ' disabled aria-busy="true"' : ''}>
          <span class="sched-task-indicator is-${state}"></span><span class="sched-run-name">${escapeHtml(run.taskName)}</span>
          <small class="sched-run-status">${escapeHtml(opening ? this.text('locating_run') : this.runStatusText(run))}</small>
          <time title="${escapeHtml(time.full)}">${escapeHtml(time.short)}</time></button>`;
      }).join('');
    }
    const chat = this.selectedId ? this.chatOf(this.taskById(this.selectedId) ?? {}) : null;
    const open = this.parts.detail.querySelector('.sched-open-chat');
    if (open && chat) {
      open.disabled = false;
      open.removeAttribute('title');
    }
  }

  handleDetailInput(event) {
    const task = this.taskById(this.selectedId);
    if (!task || !event.target.matches('.sched-detail-title, .sched-prompt')) return;
    const name = this.parts.detail.querySelector('.sched-detail-title').value;
    const prompt = this.parts.detail.querySelector('.sched-prompt')?.value ?? task.target?.prompt ?? '';
    this.contentDrafts.set(task.id, { name, prompt });
    if (!this.contentChanged(task) && !this.savingContent.has(task.id)) this.contentDrafts.delete(task.id);
    const save = this.parts.detail.querySelector('.sched-inline-save');
    save.hidden = !(this.savingContent.has(task.id) || this.contentChanged(task));
  }

  handleDetailClick(event) {
    const task = this.taskById(this.selectedId);
    if (!task) return;
    const run = event.target.closest('.sched-run');
    if (run) return this.openRun(task, run.dataset.runId);
    const field = event.target.closest('[data-field]');
    if (field) return this.togglePopover(field.dataset.field, field, task);
    if (event.target.closest('.sched-inline-save')) return this.saveContent(task);
    if (event.target.closest('.sched-open-chat')) return this.openTaskChat(task);
    const action = event.target.closest('[data-action]')?.dataset.action;
    if (action === 'back' || action === 'close') return this.showList();
    if (action === 'menu') return this.toggleMenu(event.target.closest('[data-action]'), this.taskMenuItems(task));
    if (action === 'refresh-runs') return this.refreshRuns(task.id);
    if (action === 'pause' || action === 'resume') return this.runAction(task.id, action);
    return undefined;
  }

  ownerOf(sessionId, fallback) {
    return this.conversations.find((item) => item.id === sessionId)?.agentId ?? fallback;
  }

  async openRun(task, runId) {
    const runs = this.runs.get(task.id);
    const run = Array.isArray(runs) ? runs.find((item) => item.id === runId) : null;
    if (!run || this.openingRunId) return;
    this.openingRunId = run.id;
    this.renderHistory();
    try {
      await this.options.openChat?.(run.sessionId ?? null, this.ownerOf(run.sessionId, task.agentId), run);
    } catch (error) {
      this.error = errorText(error);
      this.renderList();
    } finally {
      this.openingRunId = null;
      this.renderDetail();
    }
  }

  async openTaskChat(task) {
    const chat = this.chatOf(task);
    if (!chat) return;
    try {
      await this.options.openChat?.(chat, this.ownerOf(chat, task.agentId));
    } catch (error) {
      this.error = errorText(error);
      this.renderList();
      this.renderDetail();
    }
  }

  async saveContent(task) {
    if (!this.contentChanged(task) || this.busy.has(task.id)) return;
    const draft = this.draftOf(task);
    const agentTarget = task.target?.type === 'agent';
    const name = draft.name.trim();
    const prompt = draft.prompt.trim();
    if (!name || (agentTarget && !prompt)) {
      this.error = this.text('required');
      this.renderDetail();
      return;
    }
    const patch = {};
    if (name !== task.name) patch.name = name;
    if (agentTarget && prompt !== (task.target.prompt ?? '')) patch.target = { ...task.target, prompt };
    if (!Object.keys(patch).length) return;
    this.busy.add(task.id);
    this.savingContent.add(task.id);
    this.renderDetail();
    let saved = false;
    try {
      const answer = await this.api().updateSchedulerTask(task.id, patch);
      if (answer) this.replaceTask(answer);
      const current = this.contentDrafts.get(task.id);
      if (current && current.name === draft.name && current.prompt === draft.prompt) this.contentDrafts.delete(task.id);
      this.error = '';
      saved = true;
    } catch (error) {
      this.error = errorText(error);
    } finally {
      this.busy.delete(task.id);
      this.savingContent.delete(task.id);
    }
    this.renderDetail();
    if (saved) await this.refresh();
  }

  replaceTask(saved) {
    this.tasks = this.tasks.map((task) => (task.id === saved.id ? saved : task));
    if (!this.tasks.some((task) => task.id === saved.id)) this.tasks.push(saved);
    this.options.onTasks?.(this.tasks);
  }

  // ---- actions

  async runAction(taskId, action) {
    if (this.busy.has(taskId)) return;
    if (action === 'delete' && !(await this.options.confirm?.(this.text('delete_confirm')))) return;
    this.busy.add(taskId);
    this.renderList();
    this.renderDetail();
    let failure = '';
    try {
      const client = this.api();
      const calls = {
        pause: () => client.pauseSchedulerTask(taskId),
        resume: () => client.resumeSchedulerTask(taskId),
        delete: () => client.deleteSchedulerTask(taskId),
        trigger: async () => (await client.triggerSchedulerTask(taskId))?.accepted === true,
      };
      const done = await calls[action]();
      if (done === false || done === undefined || done === null) throw new Error(this.text('action_failed'));
      if (action === 'trigger') this.options.notify?.(this.text('triggered'));
    } catch (error) {
      failure = errorText(error) || this.text('action_failed');
    } finally {
      this.busy.delete(taskId);
    }
    await this.refresh();
    // The refresh clears the error lines; a failed action keeps its message there.
    if (failure) {
      this.error = failure;
      this.renderList();
      this.renderDetail();
    }
    if (taskId === this.selectedId) this.refreshRuns(taskId);
  }

  // ---- menus

  createMenuItems() {
    return [
      { id: 'create', label: this.text('create_task'), run: () => this.openEditor({}) },
      { id: 'create-chat', label: this.text('create_chat'), run: () => this.options.createInChat?.(this.text('chat_create_prompt')) },
    ];
  }

  taskMenuItems(task) {
    const busy = this.busy.has(task.id);
    const items = [
      { id: 'trigger', label: this.text('run_now'), disabled: busy || this.isRunning(task) || !canRunNow(task), run: () => this.runAction(task.id, 'trigger') },
      { id: 'edit', label: this.text('edit'), disabled: busy, run: () => this.openEditor({ task }) },
    ];
    if (task.status === 'active') items.push({ id: 'pause', label: this.text('pause'), disabled: busy, run: () => this.runAction(task.id, 'pause') });
    if (task.status === 'paused') items.push({ id: 'resume', label: this.text('resume'), disabled: busy, run: () => this.runAction(task.id, 'resume') });
    items.push({ id: 'delete', label: this.text('remove'), danger: true, disabled: busy, run: () => this.runAction(task.id, 'delete') });
    return items;
  }

  toggleMenu(opener, items) {
    if (this.menu?.opener === opener) {
      this.closeMenu();
      return;
    }
    this.closeMenu();
    const node = document.createElement('div');
    node.className = 'sched-menu';
    node.setAttribute('role', 'menu');
    node.innerHTML = items.map((item) => `<button type="button" role="menuitem" class="sched-menu-item${item.danger ? ' is-danger' : ''}" data-menu-item="${item.id}"${item.disabled ? ' disabled' : ''}>${escapeHtml(item.label)}</button>`).join('');
    node.addEventListener('click', (event) => {
      const chosen = items.find((item) => item.id === event.target.closest('[data-menu-item]')?.dataset.menuItem);
      if (!chosen || chosen.disabled) return;
      this.closeMenu();
      chosen.run();
    });
    document.body.append(node);
    const box = opener.getBoundingClientRect();
    const { width, height } = node.getBoundingClientRect();
    node.style.left = `${Math.max(8, Math.min(box.right - width, window.innerWidth - width - 8))}px`;
    node.style.top = `${Math.max(8, Math.min(box.bottom + 6, window.innerHeight - height - 8))}px`;
    this.menu = { node, opener };
    node.querySelector('.sched-menu-item:not([disabled])')?.focus();
  }

  closeMenu() {
    this.menu?.node.remove();
    this.menu = null;
  }

  // ---- field popovers

  togglePopover(kind, field, task) {
    if (this.popover?.kind === kind) {
      this.closePopover();
      return;
    }
    if (this.busy.has(task.id)) return;
    this.closePopover();
    const node = document.createElement('div');
    node.className = 'sched-field-popover';
    document.body.append(node);
    this.popover = { kind, node, taskId: task.id, field: kind };
    if (kind === 'session') this.renderSessionPopover(task, '');
    else this.renderFrequencyPopover(task);
    this.placePopover();
    if (kind === 'session') this.reloadConversations(task);
  }

  popoverField() {
    return this.parts.detail.querySelector(`[data-field="${this.popover?.field}"]`);
  }

  placePopover() {
    const field = this.popoverField();
    if (!this.popover || !field) return;
    const node = this.popover.node;
    const box = field.getBoundingClientRect();
    const { width, height } = node.getBoundingClientRect();
    node.style.left = `${Math.max(12, Math.min(box.right - width, window.innerWidth - width - 12))}px`;
    let top = box.bottom + 8;
    if (top + height > window.innerHeight - 12) top = box.top - height - 8 >= 12 ? box.top - height - 8 : window.innerHeight - height - 12;
    node.style.top = `${Math.max(12, top)}px`;
  }

  closePopover() {
    this.popover?.node.remove();
    this.popover = null;
  }

  async reloadConversations(task) {
    try {
      this.conversations = (await this.options.sessions?.()) ?? [];
      if (this.popover?.kind === 'session') this.renderSessionPopover(task, this.popover.node.querySelector('input')?.value ?? '');
    } catch (error) {
      this.showPopoverError(errorText(error));
    }
  }

  renderSessionPopover(task, query) {
    const { node } = this.popover;
    const needle = query.trim().toLowerCase();
    const shown = this.conversations.filter((item) => String(item.title ?? '').toLowerCase().includes(needle));
    let options;
    if (!this.conversations.length) options = `<p class="sched-muted">${escapeHtml(this.text('no_sessions'))}</p>`;
    else if (!shown.length) options = `<p class="sched-muted">${escapeHtml(this.text('no_results'))}</p>`;
    else {
      options = shown.map((item) => `<button type="button" class="sched-session-option" data-session-id="${escapeHtml(item.id)}">
        <span>${escapeHtml(item.title)}</span>${item.id === task.sessionId ? icon('check', 14) : ''}</button>`).join('');
    }
    node.innerHTML = `<h4>${escapeHtml(this.text('runs_in'))}</h4>
      <input type="search" class="sched-popover-search" placeholder="${escapeHtml(this.text('search_sessions'))}" value="${escapeHtml(query)}">
      <p class="sched-error sched-popover-error" role="alert" hidden></p><div class="sched-session-options">${options}</div>`;
    const search = node.querySelector('input');
    search.addEventListener('input', () => {
      this.renderSessionPopover(task, search.value);
      const again = this.popover.node.querySelector('input');
      again.focus();
      again.setSelectionRange(again.value.length, again.value.length);
    });
    node.querySelector('.sched-session-options').addEventListener('click', (event) => {
      const chosen = event.target.closest('[data-session-id]')?.dataset.sessionId;
      if (!chosen) return;
      if (chosen === task.sessionId) this.closePopover();
      else this.savePatch(task, { sessionId: chosen });
    });
    this.placePopover();
  }

  renderFrequencyPopover(task) {
    const { node } = this.popover;
    const form = formFromTrigger(task.trigger);
    node.innerHTML = `<h4>${escapeHtml(this.text('repeat'))}</h4><form class="sched-frequency-form">
      ${scheduleFieldsHtml(form, (key) => this.text(key), this.options.locale?.())}
      <p class="sched-error sched-popover-error" role="alert" hidden></p>
      <div class="sched-form-actions"><button type="button" data-role="cancel">${escapeHtml(this.text('cancel'))}</button>
        <button type="submit" class="sched-primary">${escapeHtml(this.text('save'))}</button></div></form>`;
    const formNode = node.querySelector('form');
    bindScheduleFields(formNode);
    formNode.addEventListener('change', () => this.placePopover());
    node.querySelector('[data-role="cancel"]').addEventListener('click', () => this.closePopover());
    formNode.addEventListener('submit', (event) => {
      event.preventDefault();
      const values = readScheduleFields(formNode);
      if (sameForm(values, form)) {
        this.closePopover();
        return;
      }
      try {
        this.savePatch(task, { trigger: triggerFromForm(values) });
      } catch (error) {
        this.showPopoverError(this.validationText(error));
      }
    });
  }

  validationText(error) {
    const message = errorText(error);
    return VALIDATION_KEYS.has(message) ? this.text(message) : message;
  }

  showPopoverError(text) {
    const line = this.popover?.node.querySelector('.sched-popover-error');
    if (!line) return;
    line.textContent = text;
    line.hidden = !text;
    this.placePopover();
  }

  async savePatch(task, patch) {
    const popover = this.popover;
    this.busy.add(task.id);
    this.showPopoverError('');
    popover.node.classList.add('is-busy');
    for (const control of popover.node.querySelectorAll('input, select, button')) control.disabled = true;
    try {
      const saved = await this.api().updateSchedulerTask(task.id, patch);
      if (saved) this.replaceTask(saved);
      if (this.popover === popover) this.closePopover();
      this.busy.delete(task.id);
      this.refresh();
    } catch (error) {
      if (this.popover === popover) {
        popover.node.classList.remove('is-busy');
        for (const control of popover.node.querySelectorAll('input, select, button')) control.disabled = false;
        this.showPopoverError(this.validationText(error));
      }
    } finally {
      this.busy.delete(task.id);
      this.renderList();
      this.renderDetail();
    }
  }

  // ---- editor dialog

  sessionOptionsHtml(task, chosen) {
    const first = task && !task.sessionId ? this.text('chat_after_run') : this.text('select_chat');
    const options = [`<option value=""${task?.sessionId ? ' disabled' : ''}>${escapeHtml(first)}</option>`];
    const list = [...this.conversations];
    if (task?.sessionId && !list.some((item) => item.id === task.sessionId)) list.push({ id: task.sessionId, title: this.conversationLabel(task.sessionId) });
    for (const item of list) options.push(`<option value="${escapeHtml(item.id)}"${item.id === chosen ? ' selected' : ''}>${escapeHtml(item.title)}</option>`);
    return options.join('');
  }

  openEditor({ task = null, template = null }) {
    this.closeMenu();
    this.closeEditor();
    const draft = task ? this.contentDrafts.get(task.id) : null;
    const name = draft?.name ?? task?.name ?? (template ? this.text(`${template.id}_title`) : '');
    const prompt = draft?.prompt ?? task?.target?.prompt ?? (template ? this.text(`${template.id}_prompt`) : '');
    const form = formFromTrigger(task ? task.trigger : template ? { type: 'cron', expression: template.expression } : null);
    const current = this.options.currentSessionId?.();
    let chosen = task ? (task.sessionId ?? '') : (this.conversations.some((item) => item.id === current) ? current : '');
    const workflow = task?.target?.type === 'workflow';
    const backdrop = document.createElement('div');
    backdrop.className = 'sched-editor-backdrop';
    backdrop.innerHTML = `<form class="sched-editor" role="dialog" aria-modal="true">
      <h2>${escapeHtml(this.text(task ? 'edit' : 'create_task'))}</h2>
      <label class="sched-field"><span>${escapeHtml(this.text('name'))}</span><input name="name" required maxlength="160" value="${escapeHtml(name)}"></label>
      ${workflow ? `<p class="sched-workflow">${escapeHtml(this.text('workflow'))}: ${escapeHtml(task.target.workflowId ?? '')}</p>`
    : `<label class="sched-field"><span>${escapeHtml(this.text('prompt'))}</span><textarea name="prompt" required rows="5" placeholder="${escapeHtml(this.text('prompt_placeholder'))}">${escapeHtml(prompt)}</textarea></label>`}
      <label class="sched-field"><span>${escapeHtml(this.text('runs_in'))}</span><select name="sessionId"${task ? '' : ' required'}>${this.sessionOptionsHtml(task, chosen)}</select>
        <small class="sched-hint sched-session-hint"></small></label>
      <div class="sched-schedule-fields">${scheduleFieldsHtml(form, (key) => this.text(key), this.options.locale?.())}</div>
      <p class="sched-error sched-editor-error" role="alert" hidden></p>
      <div class="sched-form-actions"><button type="button" data-role="cancel">${escapeHtml(this.text('cancel'))}</button>
        <button type="submit" class="sched-primary sched-editor-submit">${escapeHtml(this.text(task ? 'save' : 'create_task'))}</button></div></form>`;
    this.root.append(backdrop);
    const node = backdrop.querySelector('form');
    bindScheduleFields(node.querySelector('.sched-schedule-fields'));
    const editor = { backdrop, node, task, form, userChose: false };
    this.editor = editor;
    const select = node.querySelector('select[name="sessionId"]');
    select.addEventListener('change', () => { editor.userChose = true; });
    backdrop.addEventListener('pointerdown', (event) => { if (event.target === backdrop) this.closeEditor(); });
    node.querySelector('[data-role="cancel"]').addEventListener('click', () => this.closeEditor());
    node.addEventListener('submit', (event) => {
      event.preventDefault();
      this.saveEditor(editor);
    });
    node.addEventListener('keydown', (event) => this.trapTab(event, node));
    node.querySelector('input[name="name"]').focus();
    Promise.resolve(this.options.sessions?.()).then((conversations) => {
      if (this.editor !== editor) return;
      this.conversations = conversations ?? [];
      chosen = editor.userChose ? select.value : chosen;
      if (!task && !this.conversations.some((item) => item.id === chosen)) chosen = editor.userChose ? '' : (this.conversations.some((item) => item.id === current) ? current : '');
      select.innerHTML = this.sessionOptionsHtml(task, chosen);
      node.querySelector('.sched-session-hint').textContent = this.conversations.length ? '' : this.text('no_sessions');
    }, (error) => {
      if (this.editor === editor) node.querySelector('.sched-session-hint').textContent = errorText(error);
    });
  }

  trapTab(event, node) {
    if (event.key !== 'Tab') return;
    const fields = [...node.querySelectorAll('input, select, textarea, button')].filter((item) => !item.disabled && item.offsetParent !== null);
    if (!fields.length) return;
    const index = fields.indexOf(document.activeElement);
    const next = event.shiftKey ? (index <= 0 ? fields.length - 1 : index - 1) : (index === fields.length - 1 ? 0 : index + 1);
    event.preventDefault();
    fields[next].focus();
  }

  closeEditor() {
    if (!this.editor) return;
    this.editor.backdrop.remove();
    this.editor = null;
  }

  editorError(editor, text) {
    const line = editor.node.querySelector('.sched-editor-error');
    line.textContent = text;
    line.hidden = !text;
  }

  async saveEditor(editor) {
    const submit = editor.node.querySelector('.sched-editor-submit');
    if (submit.disabled) return;
    const { task } = editor;
    const value = (name) => editor.node.querySelector(`[name="${name}"]`)?.value ?? '';
    const workflow = task?.target?.type === 'workflow';
    const name = value('name').trim();
    const prompt = value('prompt').trim();
    const sessionId = value('sessionId');
    try {
      if (!name || (!workflow && !prompt)) throw new Error('required');
      if (!task && !sessionId) throw new Error('session_required');
      const form = readScheduleFields(editor.node.querySelector('.sched-schedule-fields'));
      const scheduleChanged = !task || !sameForm(form, formFromTrigger(task.trigger));
      const trigger = scheduleChanged ? triggerFromForm(form) : null;
      submit.disabled = true;
      submit.textContent = this.text('creating');
      let saved;
      if (!task) {
        saved = await this.api().createSchedulerTask({ name, trigger, target: { type: 'agent', prompt }, sessionId });
      } else {
        const patch = { name, target: workflow ? task.target : { ...task.target, type: 'agent', prompt } };
        if (trigger) patch.trigger = trigger;
        if (sessionId && sessionId !== (task.sessionId ?? '')) patch.sessionId = sessionId;
        saved = await this.api().updateSchedulerTask(task.id, patch);
        this.contentDrafts.delete(task.id);
      }
      if (this.editor === editor) {
        this.closeEditor();
        this.filter = 'all';
        this.query = '';
        this.parts.search.value = '';
        await this.refresh();
        if (saved?.id) this.selectTask(saved.id);
        this.options.notify?.(this.text('saved'));
      } else {
        await this.refresh();
      }
    } catch (error) {
      this.editorError(editor, this.validationText(error));
    } finally {
      submit.disabled = false;
      submit.textContent = this.text(task ? 'save' : 'create_task');
    }
  }

  // ---- run-result dialog

  showRunResult(run) {
    this.closeRunResult();
    const time = this.formatRunTime(run.startedAt);
    const backdrop = document.createElement('div');
    backdrop.className = 'sched-editor-backdrop';
    backdrop.innerHTML = `<div class="sched-editor sched-run-fallback" role="dialog" aria-modal="true">
      <header class="sched-run-head"><h2>${escapeHtml(run.taskName)}</h2>
        <button type="button" class="sched-icon-btn" data-role="close" aria-label="${escapeHtml(this.text('close'))}">${icon('close')}</button></header>
      <p>${escapeHtml(this.text('run_unlinked'))}</p>
      <p class="sched-muted">${escapeHtml(time.full)} · ${escapeHtml(this.runStatusText(run))}</p>
      <h3>${escapeHtml(this.text('run_saved_result'))}</h3>
      ${run.output ? `<pre class="sched-run-output">${escapeHtml(run.output)}</pre>` : ''}
      ${run.error ? `<p class="sched-error">${escapeHtml(run.error)}</p>` : ''}
      ${!run.output && !run.error ? `<p class="sched-muted">${escapeHtml(this.text('run_no_result'))}</p>` : ''}
      <div class="sched-form-actions"><button type="button" class="sched-primary" data-role="dismiss">${escapeHtml(this.text('dismiss'))}</button></div></div>`;
    this.root.append(backdrop);
    this.runResult = backdrop;
    const dialog = backdrop.firstElementChild;
    backdrop.addEventListener('click', (event) => {
      if (event.target === backdrop || event.target.closest('[data-role="close"], [data-role="dismiss"]')) this.closeRunResult();
    });
    dialog.addEventListener('keydown', (event) => this.trapTab(event, dialog));
    dialog.querySelector('[data-role="dismiss"]').focus();
  }

  closeRunResult() {
    this.runResult?.remove();
    this.runResult = null;
  }

  // ---- pointer and keys

  bindDocument() {
    document.addEventListener('pointerdown', (event) => {
      if (this.menu && !this.menu.node.contains(event.target) && !this.menu.opener.contains(event.target)) this.closeMenu();
      if (this.popover && !this.popover.node.contains(event.target) && !event.target.closest?.('[data-field]')) this.closePopover();
    });
    window.addEventListener('resize', () => this.closePopover());
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || this.root.classList.contains('hidden')) return;
      if (this.runResult) this.closeRunResult();
      else if (this.editor) this.closeEditor();
      else if (this.popover) {
        const field = this.popoverField();
        this.closePopover();
        field?.focus();
      } else if (this.menu) {
        const { opener } = this.menu;
        this.closeMenu();
        opener.focus?.();
      } else if (this.selectedId) this.showList();
      else return;
      event.preventDefault();
    });
    document.addEventListener('locale-changed', () => {
      this.renderStatic();
      this.renderList();
      this.renderDetail();
    });
  }
}
