import { invoke } from '../host/index.js';
import { initI18n, zhMessages, enMessages } from '../i18n/index.js';
import { applyBrand } from '../shell/brand.js';
import { applyInitialTheme, wireThemeControls } from '../shell/theme.js';
import { markPlatform, wireTitleBar } from '../shell/titlebar.js';
import { wireQuitOnClose } from '../shell/quit.js';
import { showHostVersion } from '../pages/host-status.js';
import { busySessionCount, initApp } from './init.js';
import { mountSettingsView } from '../settings/view.js';
import { initSetupWizard, showSetupWizard } from '../wizard/setup-wizard.js';
import { registerSetupWizard } from './setup-hook.js';
import { initShareImage } from '../share/share-image.js';
import { mountVoiceControls } from '../voice/controls.js';
import { initUpdateUi, scheduleUpdateChecks } from '../updates/index.js';

function closeSplashWhenPainted() {
  const close = () => invoke('splash_close').catch(() => {});
  if (window.__kestrineLoaderPainted) close();
  else document.addEventListener('startup-loader-painted', close, { once: true });
}

// The main window's module start, in order; initApp comes last.
export function startMainWindow() {
  initI18n(zhMessages, enMessages);
  const brandLoaded = applyBrand();
  markPlatform();
  mountSettingsView();
  initUpdateUi({ getActiveTaskCount: busySessionCount });
  brandLoaded.finally(scheduleUpdateChecks);
  initSetupWizard();
  registerSetupWizard(showSetupWizard);
  applyInitialTheme();
  wireThemeControls();
  wireTitleBar();
  wireQuitOnClose({ activeRunCount: busySessionCount }).catch((error) => console.warn('[Quit] Not listening for close requests:', error));
  initShareImage();
  mountVoiceControls();
  closeSplashWhenPainted();
  showHostVersion(document.getElementById('app-version'));
  return initApp();
}
