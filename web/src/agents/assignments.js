// Routing requests that wait for an owner: their cards at the top of the sidebar's list and
// the dialog that hands one to a project or an agent. Every card text enters as text.

import { t } from '../i18n/index.js';
import { fillOwnerSelect } from '../owner/owners.js';
import { element, textElement } from '../util/dom.js';

export const PREVIEW_LENGTH = 60;

export function requestPreview(card) {
  const text = String(card?.requests?.[0]?.text ?? '').replace(/\s+/g, ' ').trim();
  if (!text) return { text: t('assignment.no_request_text'), full: '' };
  const characters = Array.from(text);
  const shown = characters.length > PREVIEW_LENGTH ? `${characters.slice(0, PREVIEW_LENGTH).join('')}…` : text;
  return { text: shown, full: text };
}

const pad = (value) => String(value).padStart(2, '0');

export function formatAssignmentTime(latestAt, now = new Date()) {
  if (!latestAt) return '';
  const date = new Date(latestAt);
  if (Number.isNaN(date.getTime())) return '';
  const time = `${pad(date.getHours())}:${pad(date.getMinutes())}`;
  const sameDay = date.getFullYear() === now.getFullYear() && date.getMonth() === now.getMonth() && date.getDate() === now.getDate();
  return sameDay ? time : `${date.getMonth() + 1}/${date.getDate()} ${time}`;
}

const channelOf = (binding) => binding?.channelName || binding?.channelId || '';

function assignmentCard(card) {
  const binding = card.binding ?? {};
  const assigning = binding.state === 'assigning';
  const node = element('div', `assignment-card${assigning ? ' assigning' : ''}`, { 'data-mapping-id': String(binding.mappingId ?? '') });
  const head = element('div', 'assignment-card-head');
  const channel = textElement('span', 'assignment-channel', channelOf(binding));
  channel.title = channelOf(binding);
  head.append(textElement('span', 'assignment-platform', String(card.platformLabel ?? '')), channel,
    textElement('span', 'assignment-time', formatAssignmentTime(card.latestAt)));
  const body = element('div', 'assignment-card-body');
  const preview = requestPreview(card);
  const previewNode = textElement('div', 'assignment-preview', preview.text);
  if (preview.full) previewNode.title = preview.full;
  const meta = element('div', 'assignment-meta');
  meta.append(document.createTextNode(t('assignment.request_count', card.requestCount ?? 0)));
  if (binding.lastError) meta.append(document.createTextNode(' · '), textElement('span', 'assignment-error', String(binding.lastError)));
  body.append(textElement('div', 'assignment-requester', binding.requesterDisplayName || binding.requesterPlatformId || ''), previewNode, meta);
  const button = textElement('button', 'assignment-btn assignment-btn-primary', t(assigning ? 'assignment.assigning' : 'assignment.assign_and_start'));
  button.type = 'button';
  button.dataset.action = 'assign';
  node.append(head, body, button);
  return node;
}

export function assignmentSection(cards) {
  const fragment = document.createDocumentFragment();
  const divider = element('div', 'sidebar-entity-divider assignment-divider');
  divider.append(textElement('span', 'sidebar-entity-divider-label', t('assignment.section')), textElement('span', 'assignment-count', String(cards.length)));
  fragment.append(divider, ...cards.map(assignmentCard));
  return fragment;
}

function dialogElement() {
  let overlay = document.getElementById('assignment-dialog-overlay');
  if (overlay) return overlay;
  overlay = element('div', 'confirm-dialog-overlay hidden', { id: 'assignment-dialog-overlay' });
  const dialog = element('div', 'confirm-dialog assignment-dialog', { role: 'dialog', 'aria-modal': 'true' });
  const actions = element('div', 'confirm-dialog-actions');
  const cancel = element('button', 'confirm-dialog-cancel', { type: 'button', 'data-role': 'cancel' });
  const ok = element('button', 'confirm-dialog-ok', { type: 'button', 'data-role': 'ok' });
  actions.append(cancel, ok);
  const label = element('label', 'assignment-owner-label', { for: 'assignment-owner-select' });
  dialog.append(element('h3', 'assignment-dialog-title'), element('p', 'assignment-dialog-summary'), label,
    element('select', 'assignment-owner-select', { id: 'assignment-owner-select' }), element('p', 'assignment-dialog-hint'), actions);
  overlay.append(dialog);
  document.body.append(overlay);
  return overlay;
}

// deps: client, state, sidebar (Sidebar), markExternal(sessionId), closeEditor(),
// showLocalList().
export class Assignments {
  constructor(deps) {
    this.deps = deps;
    this.cards = [];
  }

  async load() {
    try {
      const cards = await this.deps.client.listRouterAssignments();
      this.cards = Array.isArray(cards) ? cards.filter((card) => card && typeof card === 'object') : [];
    } catch (error) {
      console.warn('[Assignments] Loading the requests failed:', error);
      this.cards = [];
    }
  }

  // At the top of the local list; nothing when there are no cards or no entities.
  render(list) {
    list.querySelectorAll(':scope > .assignment-divider, :scope > .assignment-card').forEach((node) => node.remove());
    if (!this.cards.length || !this.deps.state.entities.length) return;
    list.prepend(assignmentSection(this.cards));
    for (const button of list.querySelectorAll(':scope > .assignment-card [data-action="assign"]')) {
      button.addEventListener('click', (event) => {
        event.stopPropagation();
        const mappingId = button.closest('.assignment-card').dataset.mappingId;
        const card = this.cards.find((item) => String(item.binding?.mappingId ?? '') === mappingId);
        if (card) this.openAssignmentDialog(card);
      });
    }
  }

  async refreshAssignments() {
    await this.load();
    if (!this.deps.state.activeCloudChatroom) this.deps.sidebar.render();
  }

  openAssignmentDialog(card) {
    const overlay = dialogElement();
    const binding = card.binding ?? {};
    const $ = (selector) => overlay.querySelector(selector);
    $('.assignment-dialog-title').textContent = t('assignment.dialog_title', channelOf(binding), String(card.platformLabel ?? ''));
    const first = card.requests?.[0];
    const sender = first?.senderDisplayName || first?.senderPlatformId || '';
    $('.assignment-dialog-summary').textContent = first?.text ? `${sender}: ${first.text}` : t('assignment.no_request_text');
    $('.assignment-owner-label').textContent = t('assignment.choose_owner');
    const hint = $('.assignment-dialog-hint');
    hint.textContent = t('assignment.dialog_hint');
    hint.classList.remove('assignment-dialog-error');
    const ok = $('[data-role="ok"]');
    const cancel = $('[data-role="cancel"]');
    ok.textContent = t('assignment.assign_and_start');
    ok.disabled = false;
    cancel.textContent = t('common.cancel');
    fillOwnerSelect($('#assignment-owner-select'), this.deps.state.entities, binding.targetId,
      (name) => `${t('agent.type_project')} · ${name}`, (name) => `Agent · ${name}`);
    const close = () => {
      overlay.classList.add('hidden');
      ok.onclick = null;
      cancel.onclick = null;
      this.refreshAssignments();
    };
    cancel.onclick = close;
    ok.onclick = () => this.assign(card, { ok, hint, close });
    overlay.classList.remove('hidden');
  }

  async assign(card, { ok, hint, close }) {
    const option = document.getElementById('assignment-owner-select').selectedOptions[0];
    const targetId = option?.dataset.ownerId;
    if (!targetId) return;
    const targetKind = option.dataset.ownerKind === 'project' ? 'project' : 'agent';
    ok.disabled = true;
    ok.textContent = t('assignment.assigning');
    const { client, state, sidebar } = this.deps;
    try {
      const reply = await client.assignRouterConversation(card.binding?.mappingId, targetId, targetKind);
      if (reply?.sessionId) {
        const owner = reply.binding?.targetId || targetId;
        this.deps.markExternal?.(reply.sessionId);
        state.sessionOwners.set(reply.sessionId, owner);
        sidebar.lastSessionByAgent.set(owner, reply.sessionId);
        if (sidebar.collapsed.has(owner)) sidebar.setAgentCollapsed(owner, false);
        this.deps.closeEditor?.();
        this.deps.showLocalList?.();
        await sidebar.openAgentSession(owner, reply.sessionId);
      }
      close();
      await sidebar.loadAgents({ autoSelect: false });
    } catch (error) {
      ok.disabled = false;
      ok.textContent = t('assignment.assign_and_start');
      hint.textContent = error?.message ?? String(error);
      hint.classList.add('assignment-dialog-error');
    }
  }
}
