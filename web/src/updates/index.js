// Self-update in the main window: the banner, the dialog and the settings item, the
// scheduled checks, and the developer hooks for trying them by hand.

import './updates.css';
import { Channel, getVersion, invoke, openUrl } from '../host/index.js';
import { applyTranslations, t } from '../i18n/index.js';
import { brandConfig } from '../shell/brand.js';
import { bareVersion, isDevOrigin, setDevFeedOverride } from './config.js';
import { bannerMarkup, dialogMarkup } from './markup.js';
import { createUpdater } from './updater.js';
import { createUpdateView } from './view.js';

const safeStorage = () => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
};

export const updater = createUpdater({
  invoke,
  openUrl,
  t,
  makeChannel: (onmessage) => new Channel(onmessage),
  storage: safeStorage(),
  location: window.location,
  brand: () => brandConfig,
});

function fillContainers() {
  const banner = document.getElementById('update-banner');
  if (banner && !banner.firstElementChild) banner.innerHTML = bannerMarkup();
  const modal = document.getElementById('update-force-modal');
  if (modal && !modal.firstElementChild) {
    modal.innerHTML = dialogMarkup();
    modal.setAttribute('role', 'dialog');
    modal.setAttribute('aria-modal', 'true');
    modal.classList.add('update-modal');
  }
  if (banner) applyTranslations(banner);
  if (modal) applyTranslations(modal);
}

function installDeveloperHooks(taskCount) {
  window.__testUpdate = (kind = 'available') => updater.simulate(kind);
  window.__testUpdateFlow = () => updater.simulateFlow();
  window.__checkUpdateReal = (manifestUrl) => updater.runCheck(manifestUrl || updater.config().feedUrl);
  window.__setUpdateFeed = (url) => setDevFeedOverride(safeStorage(), 'devFeed', url);
  window.__setSignedUpdateFeed = (url) => setDevFeedOverride(safeStorage(), 'devSignedFeed', url);
  window.__clearUpdateFeed = () => {
    setDevFeedOverride(safeStorage(), 'devFeed', '');
    setDevFeedOverride(safeStorage(), 'devSignedFeed', '');
  };
  if (!isDevOrigin(window.location)) return taskCount;
  const query = new URLSearchParams(window.location.search);
  const simulation = query.get('updateTest');
  if (['available', 'force', 'progress'].includes(simulation)) {
    if (simulation === 'progress') updater.simulateFlow();
    else updater.simulate(simulation);
    updater.setDialogOpen(true);
  }
  return query.has('updateTestTasks') ? () => 2 : taskCount;
}

export function initUpdateUi({ getActiveTaskCount = () => 0 } = {}) {
  fillContainers();
  const taskCount = installDeveloperHooks(getActiveTaskCount);
  const view = createUpdateView({ updater, t, activeTaskCount: taskCount });
  view.wire();
  updater.subscribe((state) => view.render(state));
  document.addEventListener('locale-changed', () => view.render());
  getVersion().then((version) => {
    const element = document.getElementById('update-current-version');
    if (element) element.textContent = `v${bareVersion(version)}`;
  }).catch(() => {});
  return updater;
}

export const scheduleUpdateChecks = () => updater.scheduleUpdateChecks();
