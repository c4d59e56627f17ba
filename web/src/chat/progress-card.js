// The compact tool-progress card of runs that have no activity timeline, kept per session
// while another one is shown, and the collapsed historical cards of stored progress logs.

import { t } from '../i18n/index.js';
import { escapeHtml } from '../util/format.js';
import { toolCommandText, toolDisplay } from './labels.js';

const spinner = '<span class="progress-spinner" aria-hidden="true"></span>';
const checkMark = '<span class="progress-check" aria-hidden="true">✓</span>';

const cutText = (text, limit) => {
  const chars = Array.from(String(text ?? ''));
  return chars.length > limit ? `${chars.slice(0, limit).join('')}...` : chars.join('');
};

export function progressRowHtml({ icon, text, detail, command }, emptyDetail = false) {
  const commandHtml = command ? `<code class="progress-command" title="${escapeHtml(command)}">${escapeHtml(command)}</code>` : '';
  const detailHtml = detail || emptyDetail ? `<span class="progress-detail">${escapeHtml(detail ?? '')}</span>` : '';
  return `<div class="progress-item"><span class="progress-icon">${escapeHtml(icon ?? '')}</span><span class="progress-text">${escapeHtml(text)}</span>${commandHtml}${detailHtml}</div>`;
}

export function renderHistoricalProgressCard(entries) {
  const rows = entries.map((entry) => {
    const { icon, text } = toolDisplay(entry.tool, entry.args);
    return progressRowHtml({ icon, text, command: toolCommandText(entry.tool, entry.args), detail: entry.resultSummary }, true);
  }).join('');
  return `<div class="progress-card collapsed historical"><div class="progress-card-header"><span class="progress-card-icon">${checkMark}</span><span class="progress-card-title" data-i18n="app.completed">${escapeHtml(t('app.completed'))}</span><span class="progress-card-toggle"></span></div><div class="progress-card-body">${rows}</div></div>`;
}

export class ProgressCards {
  constructor(container, { scrollToEnd = () => {}, currentSession = () => null } = {}) {
    this.container = container;
    this.scrollToEnd = scrollToEnd;
    this.currentSession = currentSession;
    this.card = null;
    this.items = [];
    this.reset = true;
    this.bySession = new Map();
  }

  ensureProgressCard() {
    if (!this.reset && this.card?.isConnected) return this.card;
    const card = document.createElement('div');
    card.className = 'progress-card';
    card.innerHTML = `<div class="progress-card-header"><span class="progress-card-icon">${spinner}</span><span class="progress-card-title"></span><span class="progress-card-toggle"></span></div><div class="progress-card-body"></div>`;
    card.querySelector('.progress-card-title').textContent = t('app.running');
    card.querySelector('.progress-card-header').addEventListener('click', () => card.classList.toggle('collapsed'));
    const streaming = this.container.querySelector(':scope > #streaming-message');
    this.container.insertBefore(card, streaming ?? null);
    this.card = card;
    this.items = [];
    this.reset = false;
    this.scrollToEnd();
    return card;
  }

  setProgressTitle(text) {
    const card = this.ensureProgressCard();
    const line = String(text ?? '').split('\n')[0].trim();
    card.querySelector('.progress-card-title').textContent = cutText(line, 100);
  }

  addProgressItem(icon, text, detail, command) {
    const card = this.ensureProgressCard();
    const row = { icon, text, detail, command };
    this.items.push(row);
    card.querySelector('.progress-card-body').insertAdjacentHTML('beforeend', progressRowHtml(row));
    card.querySelector('.progress-card-title').textContent = cutText(text, 80);
    this.scrollToEnd();
  }

  completeProgressCard() {
    if (this.card) {
      const title = this.card.querySelector('.progress-card-title');
      title.textContent = t('app.completed');
      // A finished card keeps its title in the chosen language.
      title.dataset.i18n = 'app.completed';
      this.card.querySelector('.progress-card-icon').innerHTML = checkMark;
      this.card.classList.add('collapsed');
    }
    this.forget();
    const session = this.currentSession();
    if (session) this.bySession.delete(session);
  }

  forget() {
    this.reset = true;
    this.card = null;
    this.items = [];
  }

  // The saved card of a session that is not shown, created on its first progress.
  sessionCard(sessionId) {
    if (!this.bySession.has(sessionId)) this.bySession.set(sessionId, { items: [], title: t('app.running') });
    return this.bySession.get(sessionId);
  }

  saveProgressCard(sessionId) {
    if (!sessionId || !this.card || this.reset) return;
    const title = this.card.querySelector('.progress-card-title')?.textContent || t('app.running');
    this.bySession.set(sessionId, { items: this.items.map((row) => ({ ...row })), title });
  }

  // Replays the card of a running session that has no timeline; returns whether one was shown.
  restore(sessionId, { running, hasRunningTurn }) {
    this.forget();
    this.reset = !running;
    if (!sessionId || !running) return false;
    const saved = this.bySession.get(sessionId);
    this.bySession.delete(sessionId);
    if (hasRunningTurn) return false;
    this.reset = true;
    if (saved?.items.length) {
      saved.items.forEach((row) => this.addProgressItem(row.icon, row.text, row.detail, row.command));
      this.card.querySelector('.progress-card-title').textContent = saved.title;
    } else {
      this.ensureProgressCard();
      this.card.querySelector('.progress-card-title').textContent = saved?.title || t('app.running');
    }
    return true;
  }
}
