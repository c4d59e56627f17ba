// The approval prompt drawn inside its timeline item. Hundreds can arrive in one turn, so each
// is a clone of a template that already holds the labels; only the request's own four texts
// are written into it.

import { t } from '../i18n/index.js';

const LABEL_KEYS = ['activity.approval_required', 'activity.approval_risk', 'activity.approval_reason', 'activity.approval_arguments', 'activity.approval_deny', 'activity.approval_allow'];

function element(tag, className, ...children) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  node.append(...children);
  return node;
}

// An empty text node is the slot a request's text is later written into.
const slot = () => document.createTextNode('');

function buildTemplate([required, risk, reason, args, deny, allow], withActions) {
  const field = (label, valueClass) => element('div', 'agent-activity-approval-field',
    element('span', 'agent-activity-approval-label', label), element('span', valueClass, slot()));
  const box = element('div', 'agent-activity-approval-prompt',
    element('div', 'agent-activity-approval-heading', element('span', '', required), element('code', '', slot())),
    field(risk, 'agent-activity-approval-value is-risk'),
    field(reason, 'agent-activity-approval-value'),
    element('div', 'agent-activity-approval-args', element('div', 'agent-activity-approval-label', args), element('pre', '', slot())));
  if (withActions) {
    const button = (className, text) => Object.assign(element('button', `agent-activity-approval-button ${className}`, text), { type: 'button' });
    box.appendChild(element('div', 'agent-activity-approval-actions', button('deny', deny), button('allow', allow)));
  }
  return box;
}

// Keyed by the labels themselves, so a change of language or dictionary gets fresh templates.
let cached = { key: '', open: null, closed: null };

function template(open) {
  const labels = LABEL_KEYS.map((key) => t(key));
  const key = labels.join('\u0000');
  if (cached.key !== key) cached = { key, open: buildTemplate(labels, true), closed: buildTemplate(labels, false) };
  return open ? cached.open : cached.closed;
}

// settled: undefined while the request waits, else the decision (true for allowed); open: the
// request can still be answered, so it shows its buttons.
export function approvalPromptView(prompt, { settled, open }) {
  const box = /** @type {HTMLElement} */ (template(open && settled === undefined).cloneNode(true));
  box.setAttribute('data-approval-request-id', prompt.requestId);
  const heading = box.firstElementChild;
  const risk = heading.nextElementSibling;
  const reason = risk.nextElementSibling;
  const args = reason.nextElementSibling;
  /** @type {Text} */ (heading.lastChild.firstChild).data = prompt.toolName ?? '';
  /** @type {Text} */ (risk.lastChild.firstChild).data = prompt.risk ?? '';
  /** @type {Text} */ (reason.lastChild.firstChild).data = prompt.reason ?? '';
  /** @type {Text} */ (args.lastChild.firstChild).data = prompt.argsPreview ?? '';
  if (settled !== undefined) {
    box.appendChild(element('div', `agent-activity-approval-decision ${settled ? 'approved' : 'denied'}`,
      t(settled ? 'activity.approval_allowed' : 'activity.approval_denied')));
  }
  return box;
}
