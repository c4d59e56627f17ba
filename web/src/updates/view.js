// Draws the update state into the banner, the dialog and the settings item, and wires
// their buttons to the updater.

import { bareVersion } from './config.js';
import { isBusy, isPromptStatus, updateStatusText } from './updater.js';

const INDETERMINATE_WIDTH = 18;

function formatBytes(bytes) {
  if (!Number.isFinite(bytes)) return '';
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function createUpdateView({ root = document, updater, t, activeTaskCount = () => 0 }) {
  const byId = (id) => root.getElementById(id);
  const show = (element, shown) => element?.classList.toggle('hidden', !shown);
  const setText = (id, text) => {
    const element = byId(id);
    if (element) element.textContent = text;
  };

  function renderBanner(state, forced) {
    const banner = byId('update-banner');
    if (!banner) return;
    show(banner, updater.bannerShown());
    const version = bareVersion(state.result?.latestVersion);
    setText('update-banner-text', forced ? t('update.force_banner', version) : t('update.banner', version));
    show(byId('update-banner-dismiss'), !forced);
  }

  function renderProgress(state, busy) {
    show(byId('update-progress'), busy);
    if (!busy) return;
    const percent = state.progressPercent;
    const known = Number.isFinite(percent);
    setText('update-progress-text', updateStatusText(state, t));
    setText('update-progress-percent', known ? `${percent}%` : '');
    const fill = byId('update-progress-fill');
    if (fill) {
      fill.style.width = `${known ? percent : INDETERMINATE_WIDTH}%`;
      fill.classList.toggle('indeterminate', !known);
    }
    const downloaded = state.status === 'downloading' ? formatBytes(state.downloadedBytes) : '';
    const total = Number.isFinite(state.totalBytes) ? ` / ${formatBytes(state.totalBytes)}` : '';
    setText('update-progress-bytes', downloaded ? `${downloaded}${total}` : '');
  }

  function renderDialog(state, forced, busy) {
    const modal = byId('update-force-modal');
    if (!modal) return;
    const shown = updater.isDialogOpen();
    show(modal, shown);
    if (!shown) return;
    const version = bareVersion(state.result?.latestVersion);
    setText('update-modal-title', t(forced ? 'update.force_title' : 'update.modal_title'));
    setText('update-force-text', forced ? t('update.force_desc') : t('update.modal_desc', version));
    const tasks = Math.max(0, Number(activeTaskCount()) || 0);
    show(byId('update-task-warning'), tasks > 0);
    setText('update-task-warning', tasks > 0 ? t('update.active_tasks_warning', tasks) : '');
    renderProgress(state, busy);
    const failed = state.status === 'install_error';
    show(byId('update-modal-error'), failed);
    setText('update-modal-error', failed
      ? `${t('update.install_failed_detail')}${state.message ? `：${state.message}` : ''}` : '');
    show(byId('update-manual-download'), failed);
    show(byId('update-modal-close'), !forced && !busy);
    show(byId('update-modal-cancel'), !forced && !busy);
    const action = byId('update-force-action');
    if (action) {
      action.disabled = busy;
      action.textContent = busy ? updateStatusText(state, t) : t(failed ? 'update.retry' : 'update.install_now');
    }
  }

  function renderSettings(state, busy) {
    const latest = state.result?.latestVersion;
    setText('update-latest-version', latest ? `v${bareVersion(latest)}` : '—');
    const status = byId('update-status-text');
    if (status) {
      status.textContent = updateStatusText(state, t);
      status.title = state.status === 'error' ? state.message : '';
    }
    const check = byId('update-check-btn');
    if (check) {
      check.disabled = state.status === 'checking' || busy;
      check.textContent = t(state.status === 'checking' ? 'update.checking' : 'update.check_now');
    }
    const prompt = isPromptStatus(state.status);
    const install = byId('update-download-btn');
    if (install) {
      install.disabled = !(state.result?.updateAvailable && prompt && !busy);
      install.textContent = t(state.status === 'install_error' ? 'update.retry' : 'update.install_now');
    }
    show(byId('settings-update-badge'), prompt);
    byId('settings-btn')?.classList.toggle('has-update-badge', prompt);
  }

  function render(state = updater.getState()) {
    updater.markForcedDialog();
    const forced = Boolean(state.result?.forceUpdate);
    const busy = isBusy(state);
    renderBanner(state, forced);
    renderDialog(state, forced, busy);
    renderSettings(state, busy);
  }

  function wire() {
    const on = (id, handler) => byId(id)?.addEventListener('click', () => {
      handler();
      render();
    });
    on('update-banner-action', () => updater.setDialogOpen(true));
    on('update-download-btn', () => updater.setDialogOpen(true));
    on('update-banner-dismiss', () => updater.dismissUpdate());
    on('update-check-btn', () => updater.checkForUpdates({ force: true }));
    on('update-modal-close', () => updater.setDialogOpen(false));
    on('update-modal-cancel', () => updater.setDialogOpen(false));
    on('update-manual-download', () => updater.openManualDownload());
    on('update-force-action', () => updater.installUpdate());
  }

  return { render, wire };
}
