// The settings view: it lies over the workspace, turns the sidebar into its navigation and
// shows one page at a time; each page switch loads what that page needs.

import './settings.css';
import { t, applyTranslations } from '../i18n/index.js';
import { invoke, open as openDialog } from '../host/index.js';
import { setPanelExpanded, syncPanelToggle } from '../panel/split-view.js';
import { setOutputDirectory } from '../panel/startup.js';
import { navigationMarkup, pagesMarkup } from './markup.js';
import { clearLoadedFlags, setSettingsClient, settingsState } from './state.js';
import { initWorkingMode, onWorkingModeChanged } from './working-mode.js';
import { clearConfigHints, loadPage, wireConfigPages } from './config-pages.js';
import { refreshProviderNames } from './catalog.js';
import { initDebugLog } from './debug-log.js';
import { mountGatewayWarning } from './gateway-warning.js';

const CONFIG_TABS = ['models', 'tools', 'security'];
const byId = (id) => document.getElementById(id);

// The view's place in the main area, once mounted.
let area = null;
let pickDirectory = (defaultPath) => openDialog({ directory: true, multiple: false, defaultPath: defaultPath || undefined });

export function settingsOpen() {
  return settingsState.open;
}

function collapseSidePanel() {
  const panel = byId('artifacts-panel');
  if (!panel || panel.classList.contains('collapsed')) return;
  setPanelExpanded(panel, false);
  syncPanelToggle();
}

function showOutputPath(path) {
  const input = byId('output-path-input');
  if (!input) return;
  input.value = path ?? '';
  input.title = path ?? '';
}

async function loadOutputPath() {
  const client = settingsState.client;
  if (!client) return;
  try {
    const settings = await client.getSettings();
    setOutputDirectory(settings?.outputPath || settings?.defaultOutputPath || undefined);
    showOutputPath(settings?.outputPath || '');
  } catch {
    const input = byId('output-path-input');
    if (input) {
      input.value = t('common.load_failed');
      input.title = '';
    }
  }
}

// Shown by the main area, which closes the view that was open and hides the chat first.
function showView() {
  settingsState.open = true;
  byId('sidebar')?.classList.add('settings-open');
  const nav = byId('settings-sidebar-nav');
  nav?.classList.remove('hidden');
  nav?.removeAttribute('aria-hidden');
  clearLoadedFlags();
  clearConfigHints();
  collapseSidePanel();
  byId('settings-view')?.classList.remove('hidden');
  loadOutputPath();
}

function hideView() {
  settingsState.open = false;
  byId('sidebar')?.classList.remove('settings-open');
  const nav = byId('settings-sidebar-nav');
  nav?.classList.add('hidden');
  nav?.setAttribute('aria-hidden', 'true');
  byId('settings-view')?.classList.add('hidden');
}

export function closeSettings() {
  area?.close();
}

function visibleTab(tab) {
  const button = document.querySelector(`.settings-tab[data-tab="${tab}"]`);
  if (!button || button.classList.contains('hidden') || button.closest('.hidden')) return 'account';
  return tab;
}

// Marks the tab and its page as the shown ones; returns the tab marked.
function markSettingsTab(requested) {
  const tab = visibleTab(requested);
  settingsState.tab = tab;
  for (const button of document.querySelectorAll('.settings-tab')) {
    const active = button.dataset.tab === tab;
    button.classList.toggle('active', active);
    if (active) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  for (const page of document.querySelectorAll('.settings-tab-content')) {
    page.classList.toggle('active', page.dataset.tab === tab);
  }
  return tab;
}

export function showSettingsTab(requested) {
  const tab = markSettingsTab(requested);
  const view = byId('settings-view');
  if (view) view.scrollTop = 0;
  loadPage(tab);
}

export function openSettings(tab = 'account') {
  if (!area) return;
  if (!settingsState.open) area.open();
  showSettingsTab(tab);
}

export function toggleSettings() {
  if (settingsState.open) closeSettings();
  else openSettings('account');
}

async function browseOutputPath() {
  const client = settingsState.client;
  if (!client) return;
  const current = byId('output-path-input')?.value ?? '';
  const chosen = await pickDirectory(current);
  const folder = Array.isArray(chosen) ? chosen[0] : chosen;
  if (typeof folder !== 'string' || folder === '') return;
  showOutputPath(folder);
  try {
    const settings = await client.updateSettings({ outputPath: folder });
    setOutputDirectory(settings?.outputPath || settings?.defaultOutputPath || undefined);
  } catch (error) {
    console.error('[Settings] Update output dir failed:', error);
  }
}

async function resetOutputPath() {
  const client = settingsState.client;
  if (!client) return;
  try {
    const settings = await client.updateSettings({ outputPath: null });
    setOutputDirectory(settings?.outputPath || settings?.defaultOutputPath || undefined);
    showOutputPath(settings?.outputPath || '');
  } catch (error) {
    console.error('[Settings] Reset output dir failed:', error);
  }
}

function wireSecretToggles(root) {
  root.addEventListener('click', (event) => {
    const button = event.target.closest('.secret-toggle');
    if (!button) return;
    const input = byId(button.dataset.secretFor);
    if (input) input.type = input.type === 'password' ? 'text' : 'password';
  });
}

function wireNavigation(nav, view) {
  nav.addEventListener('click', (event) => {
    if (event.target.closest('#settings-back-btn')) return closeSettings();
    const tab = event.target.closest('.settings-tab');
    if (tab) showSettingsTab(tab.dataset.tab);
  });
  document.addEventListener('click', (event) => {
    const link = event.target.closest('[data-settings-link]');
    if (link) return openSettings(link.dataset.settingsLink);
    if (event.target.closest('#settings-btn')) toggleSettings();
  });
  byId('output-path-browse', view)?.addEventListener('click', () => browseOutputPath());
  byId('output-path-reset', view)?.addEventListener('click', () => resetOutputPath());
}

function reshowAfterModeChange() {
  if (settingsState.open && CONFIG_TABS.includes(settingsState.tab)) showSettingsTab(settingsState.tab);
  else if (settingsState.open && settingsState.tab === 'connections') showSettingsTab('connections');
}

// Builds the view once at module start, so the appearance controls exist when the theme
// and side-panel code wire them. Returns the view's interface (null without its elements).
export function mountSettingsView({ mainArea }) {
  const view = byId('settings-view');
  const nav = byId('settings-sidebar-nav');
  if (!view || !nav || view.childElementCount > 0) return null;
  area = mainArea.register('settings', { show: showView, hide: hideView, nav: 'settings' });
  nav.innerHTML = navigationMarkup();
  nav.setAttribute('aria-hidden', 'true');
  view.innerHTML = pagesMarkup();
  applyTranslations(nav);
  applyTranslations(view);
  refreshProviderNames(view);
  wireNavigation(nav, view);
  wireSecretToggles(view);
  wireConfigPages(view);
  initDebugLog();
  onWorkingModeChanged(reshowAfterModeChange);
  initWorkingMode();
  mountGatewayWarning({ element: byId('gateway-not-local'), readGatewayConfig: () => invoke('get_gateway_config') });
  // Only marked: resetting the scroll position here would lay out the whole page before its
  // first frame, and the page's data is loaded when the view is opened.
  markSettingsTab('account');
  return {
    openSettings, closeSettings, showSettingsTab, settingsOpen,
    setClient: setSettingsClient,
    // The directory picker of the files page; tests put their own in its place.
    setDirectoryPicker(picker) { pickDirectory = picker; },
  };
}
