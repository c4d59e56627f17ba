// The sidebar's stored preferences in the web view's local storage; unreadable values read as
// empty, and a failed write is ignored.

const KEYS = {
  pinned: 'kestrine_pinned_agents',
  order: 'kestrine_agent_order',
  sort: 'kestrine_sidebar_entity_sort',
  collapsed: 'kestrine_collapsed_agent_sessions',
  width: 'sidebar-width',
};

const SECTIONS = ['pinned', 'projects', 'agents'];
const SORT_MODES = ['newest', 'manual'];

function readJson(key) {
  try {
    const text = localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

function write(key, value) {
  try {
    localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
  } catch {
    // storage full or unavailable: the preference lasts until the page reloads
  }
}

function stringsOf(value) {
  return Array.isArray(value) ? value.filter((item) => typeof item === 'string') : [];
}

export function uniqueIds(ids) {
  return [...new Set(ids.filter((id) => typeof id === 'string' && id !== ''))];
}

export const readPinned = () => stringsOf(readJson(KEYS.pinned));
export const writePinned = (ids) => write(KEYS.pinned, ids);
export const readOrder = () => uniqueIds(stringsOf(readJson(KEYS.order)));
export const writeOrder = (ids) => write(KEYS.order, uniqueIds(ids));
export const readCollapsed = () => new Set(stringsOf(readJson(KEYS.collapsed)));
export const writeCollapsed = (ids) => write(KEYS.collapsed, [...ids]);

// Only the three sections with one of the two modes survive.
export function readSortModes() {
  const value = readJson(KEYS.sort);
  if (!value || typeof value !== 'object' || Array.isArray(value)) return {};
  return Object.fromEntries(Object.entries(value)
    .filter(([section, mode]) => SECTIONS.includes(section) && SORT_MODES.includes(mode)));
}

export const writeSortModes = (modes) => write(KEYS.sort, modes);

export function readWidth() {
  try {
    const width = Number.parseInt(localStorage.getItem(KEYS.width) ?? '', 10);
    return Number.isFinite(width) ? width : null;
  } catch {
    return null;
  }
}

export const writeWidth = (width) => write(KEYS.width, String(Math.round(width)));
