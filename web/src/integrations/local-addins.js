// The local integrations of the plug-in hub: the Excel, Word and PowerPoint add-ins and the
// Chrome extension folder, with the host commands that install, check and remove them.
//
// Interface for the plug-in hub:
//   configureLocalIntegrations({ refreshPluginCards, openLocalDetails, openSettings, notify })
//     once, before the hub renders: its own redraw, its card expander and the settings opener.
//   renderOfficeAddins() → entries, in the order conn-excel, conn-word, conn-powerpoint, conn-chrome:
//     { id, icon, logo, color, name, desc, enabled, disabled?, onToggle(checkbox),
//       onConfigure?() (Office entries), details? (HTML text), onDetailAction?(action) (Chrome) }
//     Call it at every count, render and click: `enabled` follows the last known state.
//   initChromeExtension(render, notify) → asks the host for the extension's folder and state.
//   getChromeExtensionState() → { enabled (bool | null), path, statusKey, pathError }.

import { invoke } from '../host/index.js';
import { t } from '../i18n/index.js';
import { showConfirm } from '../shell/confirm.js';
import { showToast } from '../shell/toast.js';

const OFFICE = [
  { id: 'conn-excel', kind: 'excel', flag: 'excel-plugin-installed', logo: '/logos/excel.svg', color: '#217346', icon: '📊' },
  { id: 'conn-word', kind: 'word', flag: 'word-plugin-installed', logo: '/logos/word.svg', color: '#2b579a', icon: '📝' },
  { id: 'conn-powerpoint', kind: 'ppt', flag: 'ppt-plugin-installed', logo: '/logos/powerpoint.svg', color: '#d24726', icon: '📽' },
];
const CHROME = { id: 'conn-chrome', logo: '/logos/chrome.svg', color: '#4285f4', icon: '🧩' };

const hooks = {
  refreshPluginCards: () => {},
  openLocalDetails: () => {},
  openSettings: () => {},
  notify: showToast,
};

export function configureLocalIntegrations(given = {}) {
  for (const key of Object.keys(hooks)) if (typeof given[key] === 'function') hooks[key] = given[key];
}

const chrome = { enabled: null, path: '', pathError: false, statusError: false };

export function getChromeExtensionState() {
  let statusKey = 'settings.chrome_ext_not_ready';
  if (chrome.statusError) statusKey = 'settings.chrome_ext_status_fail';
  else if (chrome.enabled === null) statusKey = 'settings.chrome_ext_status_loading';
  else if (chrome.enabled) statusKey = 'settings.chrome_ext_ready';
  return { enabled: chrome.enabled, path: chrome.path, statusKey, pathError: chrome.pathError };
}

export async function initChromeExtension(render, notify) {
  if (typeof notify === 'function') hooks.notify = notify;
  const [path, status] = await Promise.allSettled([invoke('chrome_extension_path'), invoke('chrome_extension_status')]);
  if (path.status === 'fulfilled') {
    chrome.path = String(path.value ?? '');
    chrome.pathError = false;
  } else {
    console.warn('[ChromeExt] Cannot resolve extension path:', path.reason);
    chrome.path = '';
    chrome.pathError = true;
  }
  if (status.status === 'fulfilled') {
    chrome.enabled = status.value === true;
    chrome.statusError = false;
  } else {
    console.warn('[ChromeExt] Cannot query extension state:', status.reason);
    chrome.statusError = true;
  }
  render?.();
}

const errorText = (error) => String(error?.message ?? error);
const readFlag = (flag) => {
  try {
    return localStorage.getItem(flag) === '1';
  } catch {
    return false;
  }
};
const writeFlag = (flag, on) => {
  try {
    localStorage.setItem(flag, on ? '1' : '0');
  } catch {
    // Storage refused: the flag stays as it was, the next status check corrects it.
  }
};

// Installs or removes through `commands`; the checkbox goes back when that fails or is refused.
async function toggle(checkbox, { name, install, uninstall, done }) {
  const on = checkbox.checked;
  if (!on && !(await showConfirm(t('connections.remove_confirm', name)))) {
    checkbox.checked = true;
    return;
  }
  try {
    const message = await invoke(on ? install : uninstall);
    done(on);
    hooks.notify('success', name, [String(message ?? '')]);
  } catch (error) {
    checkbox.checked = !on;
    hooks.notify('error', name, [t(on ? 'connections.install_failed' : 'connections.remove_failed', errorText(error))]);
  }
  hooks.refreshPluginCards();
}

function officeEntry(office) {
  const name = t(`connections.${office.kind}_name`);
  return {
    id: office.id,
    icon: office.icon,
    logo: office.logo,
    color: office.color,
    name,
    desc: t(`connections.${office.kind}_desc`),
    enabled: readFlag(office.flag),
    onToggle: (checkbox) => toggle(checkbox, {
      name,
      install: `${office.kind}_plugin_install`,
      uninstall: `${office.kind}_plugin_uninstall`,
      done: (on) => writeFlag(office.flag, on),
    }),
    onConfigure: () => hooks.openSettings('connections'),
  };
}

const escapeHtml = (text) => String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

// The hub routes clicks on `data-detail-action` to the entry; copying and opening the folder
// need its path, so they wait for it.
function chromeDetails() {
  const state = getChromeExtensionState();
  const placeholder = t(state.pathError ? 'settings.chrome_ext_path_fail' : 'settings.chrome_ext_path_loading');
  const noPath = state.pathError || !state.path ? ' disabled' : '';
  const button = (action, key, extra = '') => `<button type="button" class="plg-btn${action === 'chrome-open-settings' ? ' primary' : ''}" data-detail-action="${action}"${extra}>${escapeHtml(t(key))}</button>`;
  return `<div class="chrome-ext-details">
<div class="plg-status${state.enabled ? ' is-ready' : ''}">${escapeHtml(t(state.statusKey))}</div>
<label class="chrome-ext-path-label" for="chrome-ext-path">${escapeHtml(t('settings.chrome_ext_path'))}</label>
<input type="text" id="chrome-ext-path" class="chrome-ext-path" readonly value="${escapeHtml(state.path)}" placeholder="${escapeHtml(placeholder)}">
<div class="chrome-ext-actions">${button('chrome-copy', 'connections.chrome_copy', noPath)}${button('chrome-open-folder', 'connections.chrome_open_folder', noPath)}${button('chrome-open-settings', 'connections.chrome_open_settings')}</div>
<ol class="chrome-ext-steps"><li>${escapeHtml(t('settings.chrome_ext_step_open'))}</li><li>${escapeHtml(t('settings.chrome_ext_step_load'))}</li><li>${escapeHtml(t('settings.chrome_ext_step_pin'))}</li></ol>
<div class="chrome-ext-hint">${escapeHtml(t('settings.chrome_ext_hint'))}</div>
</div>`;
}

async function copyPath() {
  await navigator.clipboard.writeText(chrome.path);
}

export async function chromeDetailAction(action) {
  if (chrome.pathError || !chrome.path) {
    hooks.notify('error', t('connections.chrome_name'), [t('settings.chrome_ext_path_fail')]);
    return;
  }
  const name = t('connections.chrome_name');
  if (action === 'chrome-copy') {
    try {
      await copyPath();
      hooks.notify('success', name, [t('settings.chrome_ext_copied')]);
    } catch {
      hooks.notify('error', name, [t('settings.chrome_ext_copy_fail')]);
    }
  } else if (action === 'chrome-open-folder') {
    try {
      await invoke('file_open', { filePath: chrome.path });
    } catch {
      hooks.notify('error', name, [t('settings.chrome_ext_open_fail')]);
    }
  } else if (action === 'chrome-open-settings') {
    await copyPath().catch(() => {});
    try {
      await invoke('chrome_extension_open_settings');
    } catch (error) {
      hooks.notify('error', name, [t('settings.chrome_ext_settings_fail', errorText(error))]);
    }
  }
}

function chromeEntry() {
  const name = t('connections.chrome_name');
  const entry = {
    id: CHROME.id,
    icon: CHROME.icon,
    logo: CHROME.logo,
    color: CHROME.color,
    name,
    desc: t('connections.chrome_desc'),
    enabled: chrome.enabled === true,
    disabled: chrome.enabled === null,
    onToggle: (checkbox) => toggle(checkbox, {
      name,
      install: 'chrome_extension_install',
      uninstall: 'chrome_extension_uninstall',
      done: (on) => {
        chrome.enabled = on;
        hooks.openLocalDetails('conn-chrome');
      },
    }),
    details: chromeDetails(),
    onDetailAction: chromeDetailAction,
  };
  return entry;
}

export function renderOfficeAddins() {
  return [...OFFICE.map(officeEntry), chromeEntry()];
}
