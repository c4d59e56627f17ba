// Short notices in the top-right corner of the chat area.

import { element, textElement } from '../util/dom.js';

const LIFETIME_MS = 4000;
const LEAVE_MS = 300;

export function showSchedulerToast(icon, title, text) {
  const container = document.getElementById('scheduler-toast-container');
  if (!container) return null;
  const toast = element('div', 'scheduler-toast');
  const body = element('div', 'scheduler-toast-body');
  body.append(textElement('strong', 'scheduler-toast-title', title), textElement('div', 'scheduler-toast-text', text));
  toast.append(textElement('span', 'scheduler-toast-icon', icon), body);
  container.append(toast);
  setTimeout(() => {
    toast.classList.add('leaving');
    setTimeout(() => toast.remove(), LEAVE_MS);
  }, LIFETIME_MS);
  return toast;
}
