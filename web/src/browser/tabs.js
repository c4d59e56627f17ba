// The browser tabs of the side panel, by native view label ("bv-" + pane id): which
// conversation each belongs to, its address and title, the take-over flag, and the
// history and downloads that the host reports for the views.

import { listen } from '../host/index.js';

export const VIEW_LABEL_PREFIX = 'bv-';
const HISTORY_LIMIT = 300;

const tabs = new Map();
const history = [];
const downloads = [];
const watchers = new Set();

export const viewLabelOf = (paneId) => `${VIEW_LABEL_PREFIX}${paneId}`;

export function registerTab(label, sessionId) {
  const tab = tabs.get(label) ?? { label, sessionId: sessionId ?? null, url: '', title: '', takenOver: false };
  tabs.set(label, tab);
  return tab;
}

export function forgetTab(label) {
  tabs.delete(label);
}

export const tabOf = (label) => tabs.get(label) ?? null;

export function tabsOf(sessionId) {
  return [...tabs.values()].filter((tab) => tab.sessionId === sessionId)
    .map(({ label, url, title, takenOver }) => ({ label, url, title, takenOver }));
}

// A tab's change reaches the panes that show it.
export function onTabChange(watcher) {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

function changed(tab) {
  for (const watcher of watchers) watcher(tab);
}

export function setTakenOver(label, on) {
  const tab = tabs.get(label);
  if (!tab) return;
  tab.takenOver = on === true;
  changed(tab);
}

export function recordNavigation({ label, url, title } = {}) {
  const tab = tabs.get(label);
  if (!tab) return;
  tab.url = typeof url === 'string' ? url : tab.url;
  tab.title = typeof title === 'string' ? title : tab.title;
  const last = history[0];
  if (tab.url && !(last?.label === label && last.url === tab.url)) {
    history.unshift({ label, url: tab.url, title: tab.title, time: Date.now() });
    history.length = Math.min(history.length, HISTORY_LIMIT);
  } else if (last?.label === label && last.url === tab.url) {
    last.title = tab.title;
  }
  changed(tab);
}

export function recordDownload(download = {}) {
  downloads.unshift({ ...download, time: Date.now() });
}

// Up to `limit` entries (1 to 300, default 50) whose address or title holds `query`.
export function historyEntries({ query = '', limit } = {}) {
  const count = Math.min(HISTORY_LIMIT, Math.max(1, Number.isFinite(Number(limit)) ? Math.trunc(Number(limit)) : 50));
  const needle = String(query ?? '').toLowerCase();
  return history.filter((entry) => !needle || `${entry.url} ${entry.title}`.toLowerCase().includes(needle)).slice(0, count);
}

export function clearHistory() {
  history.length = 0;
}

export function downloadEntries(label) {
  return downloads.filter((entry) => entry.label === label);
}

export function clearDownloads(label) {
  for (let index = downloads.length - 1; index >= 0; index -= 1) if (downloads[index].label === label) downloads.splice(index, 1);
}

let listening = null;

// Starts hearing the host's view events once.
export function listenToViews() {
  listening ??= Promise.all([
    listen('browser-view:navigated', (event) => recordNavigation(event?.payload)),
    listen('browser-view:download', (event) => recordDownload(event?.payload)),
  ]).catch((error) => console.warn('[Browser] Cannot hear the browser views:', error));
  return listening;
}
