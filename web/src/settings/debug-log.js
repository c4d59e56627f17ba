// The gateway debug log: a panel at the bottom of the window fed by "debug.log" frames while
// the diagnostics page's switch is on.

import { t, applyTranslations } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { debugPanelMarkup } from './markup.js';
import { settingsState } from './state.js';

export const MAX_DEBUG_ENTRIES = 500;
const LEVELS = ['info', 'warn', 'error', 'debug'];
const COPIED_SHOWN_MS = 1500;
const MIN_HEIGHT = 80;
const MAX_HEIGHT_SHARE = 0.7;

const debug = {
  entries: [],
  on: false,
  handler: null,
  watchedClient: null,
};

const byId = (id) => document.getElementById(id);
const two = (value) => String(value).padStart(2, '0');

export function formatDebugTime(timestamp) {
  const date = new Date(timestamp);
  const time = Number.isNaN(date.getTime()) ? new Date() : date;
  return `${two(time.getHours())}:${two(time.getMinutes())}:${two(time.getSeconds())}.${String(time.getMilliseconds()).padStart(3, '0')}`;
}

const text = (value) => (value === undefined || value === null ? '' : String(value));

export function debugLine(entry) {
  return `${formatDebugTime(entry.timestamp)} ${text(entry.level).toUpperCase().padEnd(5, ' ')} [${text(entry.module)}] ${text(entry.message)} `;
}

function row(entry) {
  const level = LEVELS.includes(entry.level) ? entry.level : 'info';
  const node = element('div', `debug-entry debug-${level}`);
  node.append(
    textElement('span', 'debug-time', formatDebugTime(entry.timestamp)),
    textElement('span', 'debug-level', text(entry.level).toUpperCase()),
    textElement('span', 'debug-module', `[${text(entry.module)}]`),
    textElement('span', 'debug-message', text(entry.message)),
  );
  if (entry.meta !== undefined) {
    let meta;
    try {
      meta = JSON.stringify(entry.meta);
    } catch {
      meta = text(entry.meta);
    }
    node.append(textElement('span', 'debug-meta', meta));
  }
  return node;
}

export function addDebugEntry(raw) {
  const entry = raw && typeof raw === 'object' ? raw : { message: text(raw) };
  const log = byId('debug-log');
  debug.entries.push(entry);
  log?.append(row(entry));
  while (debug.entries.length > MAX_DEBUG_ENTRIES) {
    debug.entries.shift();
    log?.firstElementChild?.remove();
  }
  if (log) log.scrollTop = log.scrollHeight;
}

function clearEntries() {
  debug.entries = [];
  byId('debug-log')?.replaceChildren();
}

function subscribe(client) {
  client.subscribeDebugLog();
  if (!debug.handler) {
    debug.handler = (frame) => {
      if (frame?.type === 'debug.log') addDebugEntry(frame.payload);
    };
    client.addMessageHandler(debug.handler);
  }
}

// The gateway forgets subscriptions with the connection, so every new connection asks again.
function watchReconnects(client) {
  if (debug.watchedClient === client) return;
  debug.watchedClient = client;
  client.onConnectionChange((state) => {
    if (state === 'connected' && debug.on) client.subscribeDebugLog();
  });
}

export function setDebugMode(on) {
  debug.on = on;
  const toggle = byId('debug-mode-toggle');
  if (toggle) toggle.checked = on;
  byId('debug-panel')?.classList.toggle('hidden', !on);
  const client = settingsState.client;
  if (on) {
    if (client) {
      watchReconnects(client);
      subscribe(client);
    }
    addDebugEntry({ timestamp: new Date().toISOString(), level: 'info', module: 'Client', message: 'Debug mode enabled, receiving Gateway logs...' });
    return;
  }
  if (client) {
    client.unsubscribeDebugLog();
    if (debug.handler) client.removeMessageHandler(debug.handler);
  }
  debug.handler = null;
}

async function copyEntries(button) {
  if (debug.entries.length === 0) return;
  const lines = debug.entries.map(debugLine);
  try {
    await navigator.clipboard.writeText(lines.join('\n'));
  } catch (error) {
    console.error('[Settings] Copying the debug log failed:', error);
    return;
  }
  const title = button.title;
  button.title = `${t('common.copied')} ${lines.length} ${t('debug.log_lines')}`;
  button.classList.add('copied');
  setTimeout(() => {
    button.title = title;
    button.classList.remove('copied');
  }, COPIED_SHOWN_MS);
}

function wireResize(panel) {
  const handle = byId('debug-resize-handle');
  handle?.addEventListener('pointerdown', (event) => {
    const startY = event.clientY;
    const startHeight = panel.getBoundingClientRect().height;
    document.body.classList.add('debug-resizing');
    const move = (moved) => {
      const limit = window.innerHeight * MAX_HEIGHT_SHARE;
      panel.style.height = `${Math.min(limit, Math.max(MIN_HEIGHT, startHeight + (startY - moved.clientY)))}px`;
    };
    const stop = () => {
      document.body.classList.remove('debug-resizing');
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', stop);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', stop);
  });
}

export function debugEntries() {
  return debug.entries;
}

export function initDebugLog() {
  const panel = byId('debug-panel');
  if (!panel) return;
  panel.innerHTML = debugPanelMarkup();
  applyTranslations(panel);
  byId('debug-mode-toggle')?.addEventListener('change', (event) => setDebugMode(event.target.checked));
  byId('debug-clear-btn')?.addEventListener('click', clearEntries);
  byId('debug-close-btn')?.addEventListener('click', () => setDebugMode(false));
  byId('debug-copy-btn')?.addEventListener('click', (event) => copyEntries(event.currentTarget));
  wireResize(panel);
}
