// Where the agent's model and tool configuration comes from: the local configuration
// ("standalone"), a team router ("router") or the managed cloud ("managed").

import { t } from '../i18n/index.js';
import { clearLoadedFlags, settingsState } from './state.js';

export const WORKING_MODES = ['standalone', 'router', 'managed'];
export const WORKING_MODE_STORAGE_KEY = 'kestrine-working-mode';

const MODEL_SOURCES = { standalone: 'local', router: 'managed', managed: 'tolva_managed' };
// The groups of local configuration controls that a managed mode locks.
const LOCKED_GROUPS = ['orchestration', 'provider-keys', 'audit', 'decision', 'fallback', 'web-search', 'image'];

const mode = {
  current: 'standalone',
  standaloneAllowed: true,
  confirmedSource: 'local',
  counter: 0,
  sync: Promise.resolve(),
  syncClient: null,
  onChanged: null,
  // The cloud sign-in that the managed mode needs: { schedule(previous), require(previous, force) }.
  loginGate: null,
  previous: null,
};

export function setManagedLoginGate(gate) {
  mode.loginGate = gate;
}

const byId = (id) => document.getElementById(id);
const isMode = (value) => WORKING_MODES.includes(value);

export function workingMode() {
  return mode.current;
}

export function isStandaloneAllowed() {
  return mode.standaloneAllowed;
}

// Local configuration is editable only in standalone mode, and only when the brand allows it.
export function isLocallyManaged() {
  return mode.current === 'standalone' && mode.standaloneAllowed;
}

export function workingModeSync() {
  return mode.sync;
}

export function confirmedModelSource() {
  return mode.confirmedSource;
}

export function modelSourceOf(value) {
  return MODEL_SOURCES[value] ?? 'local';
}

export function storedWorkingMode(storage = globalThis.localStorage) {
  try {
    const value = storage?.getItem(WORKING_MODE_STORAGE_KEY);
    return isMode(value) ? value : null;
  } catch {
    return null;
  }
}

function storeMode(value) {
  try {
    localStorage.setItem(WORKING_MODE_STORAGE_KEY, value);
  } catch {
    // storage unavailable: the mode holds for this page life
  }
}

// Called with the previous and new mode after a change; the settings view re-shows its page.
export function onWorkingModeChanged(listener) {
  mode.onChanged = listener;
}

function lockLabel() {
  return mode.current === 'router' ? t('mode.managed_by_router') : t('mode.managed_by_cloud');
}

function applyLocks() {
  const locked = !isLocallyManaged();
  for (const group of LOCKED_GROUPS) {
    for (const node of document.querySelectorAll(`[data-mode-lock="${group}"]`)) {
      node.classList.toggle('mode-locked', locked);
      node.inert = locked;
      let overlay = node.querySelector(':scope > .mode-lock-overlay');
      if (locked && !overlay) {
        overlay = document.createElement('div');
        overlay.className = 'mode-lock-overlay';
        node.append(overlay);
      }
      if (overlay) {
        overlay.hidden = !locked;
        overlay.textContent = locked ? lockLabel() : '';
      }
    }
  }
}

// Also run on every "locale-changed".
export function renderConfigSource() {
  const managed = !isLocallyManaged();
  const modelsSource = byId('models-config-source');
  if (modelsSource) {
    if (!managed) modelsSource.textContent = t('settings.local_config');
    else modelsSource.textContent = mode.current === 'router' ? t('settings.router_config') : t('settings.cloud_config');
  }
  const toolsSource = byId('tools-config-source');
  if (toolsSource) toolsSource.textContent = managed ? t('settings.mixed_config') : t('settings.local_config');
  const note = byId('models-managed-note');
  if (note) {
    note.classList.toggle('hidden', !managed);
    note.textContent = managed ? lockLabel() : '';
  }
  byId('models-save-row')?.classList.toggle('hidden', managed);
  applyLocks();
}

function renderCards() {
  for (const card of document.querySelectorAll('.working-mode-card')) {
    const active = card.dataset.mode === mode.current;
    card.classList.toggle('active', active);
    card.setAttribute('aria-pressed', String(active));
  }
}

function renderConnections() {
  const shown = mode.current !== 'standalone' || document.body.classList.contains('brand-lock-services');
  const entry = document.querySelector('.settings-tab[data-tab="connections"]');
  entry?.classList.toggle('hidden', !shown);
  document.querySelector('.settings-nav-group[data-group="connections"]')?.classList.toggle('router-unavailable', !shown);
  byId('router-managed-config')?.classList.toggle('hidden', mode.current !== 'router');
  const toggle = byId('llm-source-toggle');
  if (toggle) {
    toggle.checked = mode.current === 'router';
    toggle.disabled = true;
  }
}

export function applyWorkingMode() {
  renderCards();
  renderConfigSource();
  byId('agent-models-section')?.classList.toggle('hidden', !isLocallyManaged());
  byId('corvane-account-section')?.classList.toggle('hidden', mode.current !== 'managed');
  renderConnections();
}

// `remember` false leaves the stored choice as it is, so that it stays a choice of the user's
// or the brand's.
export function setWorkingMode(next, { remember = true } = {}) {
  const value = isMode(next) ? next : 'standalone';
  const previous = mode.current;
  if (value !== previous) clearLoadedFlags();
  mode.current = value;
  if (remember) storeMode(value);
  applyWorkingMode();
  if (value !== previous) {
    mode.previous = previous;
    mode.onChanged?.(previous, value);
  }
  if (value === 'managed' && previous !== 'managed') mode.loginGate?.schedule(previous);
  if (settingsState.client) syncWorkingMode(value);
}

function showSyncStatus(text, failed) {
  const status = byId('working-mode-sync-status');
  if (!status) return;
  status.textContent = text;
  status.classList.toggle('error', failed);
}

// Requests wait for each other; one that is no longer the newest is dropped before it is sent.
export function syncWorkingMode(value, client = settingsState.client) {
  if (!client) return mode.sync;
  const source = modelSourceOf(value);
  mode.counter += 1;
  const ticket = mode.counter;
  const newest = () => ticket === mode.counter && settingsState.client === client;
  showSyncStatus(t('mode.switching'), false);
  const step = mode.sync.catch(() => {}).then(async () => {
    if (!newest()) return;
    try {
      const reply = await client.setLlmSource(source);
      if (reply?.source !== source) throw new Error(`Gateway returned ${reply?.source} instead of ${source}`);
      mode.confirmedSource = source;
      if (newest()) showSyncStatus(reply.error ? String(reply.error) : '', Boolean(reply.error));
    } catch (error) {
      if (newest()) {
        console.error('[WorkingMode] Gateway switch failed:', error);
        showSyncStatus(error?.message || t('mode.switch_failed'), true);
        if (value === 'managed') mode.loginGate?.require(mode.previous, true);
      }
      throw error;
    }
  });
  mode.sync = step;
  step.catch(() => {});
  return step;
}

function cardLocked(card) {
  return card.classList.contains('locked');
}

function chooseCard(card) {
  if (document.body.classList.contains('brand-lock-workmode') || cardLocked(card)) return;
  if (card.dataset.mode === mode.current) return;
  setWorkingMode(card.dataset.mode);
}

function wireCards() {
  for (const card of document.querySelectorAll('.working-mode-card')) {
    card.addEventListener('click', () => chooseCard(card));
    card.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return;
      event.preventDefault();
      chooseCard(card);
    });
  }
}

// The brand's block is read as `workModes`, else as `workMode`, with the same rules.
export function brandWorkModes(brand) {
  const block = brand?.workModes ?? brand?.workMode;
  return block && typeof block === 'object' && !Array.isArray(block) ? block : null;
}

function lockCards(except) {
  for (const card of document.querySelectorAll('.working-mode-card')) {
    card.classList.toggle('locked', !except.includes(card.dataset.mode));
  }
}

export function applyBrandWorkModes(brand, stored = storedWorkingMode()) {
  const block = brandWorkModes(brand);
  if (!block) return;
  const fallback = isMode(block.default) ? block.default : null;
  let target = mode.current;
  if (fallback && (block.lockMode || !stored)) target = fallback;
  const enabled = Array.isArray(block.enabled) ? block.enabled.filter(isMode) : [];
  if (enabled.length > 0) {
    mode.standaloneAllowed = enabled.includes('standalone');
    if (!enabled.includes(target)) target = fallback && enabled.includes(fallback) ? fallback : enabled[0];
    lockCards(enabled);
  }
  if (block.lockMode) {
    document.body.classList.add('brand-lock-workmode');
    lockCards([target]);
  }
  setWorkingMode(target);
}

export function initWorkingMode() {
  wireCards();
  document.addEventListener('brand-loaded', (event) => applyBrandWorkModes(event.detail));
  document.addEventListener('locale-changed', renderConfigSource);
  // Without a stored choice the page starts standalone, but stores nothing: the brand, which
  // applies later, may still choose its default mode.
  const stored = storedWorkingMode();
  setWorkingMode(stored ?? 'standalone', { remember: stored !== null });
}
