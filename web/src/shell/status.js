import { t } from '../i18n/index.js';

const STATES = ['ready', 'running', 'error'];

// The title bar's status line: a text and a dot whose colour tells the state.
export function setStatus(text, state) {
  const indicator = document.getElementById('status-indicator');
  if (!indicator) return;
  const label = indicator.querySelector('.status-text');
  if (label) {
    label.removeAttribute('data-i18n');
    label.textContent = text;
  }
  const dot = indicator.querySelector('.status-dot');
  if (!dot) return;
  dot.classList.remove(...STATES);
  if (STATES.includes(state)) dot.classList.add(state);
}

let statusLineSource = null;

// The run-state area supplies what the status line shows while connected.
export function setStatusLineSource(source) {
  statusLineSource = source;
}

export function refreshStatusLine() {
  if (statusLineSource) statusLineSource();
  else setStatus(t('titlebar.status_ready'), 'ready');
}
