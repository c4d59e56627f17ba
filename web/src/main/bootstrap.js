import { invoke } from '../host/index.js';
import { initI18n, zhMessages, enMessages } from '../i18n/index.js';
import { applyBrand } from '../shell/brand.js';
import { applyInitialTheme, wireThemeControls } from '../shell/theme.js';
import { markPlatform, wireTitleBar } from '../shell/titlebar.js';
import { wireQuitOnClose } from '../shell/quit.js';
import { showHostVersion } from '../pages/host-status.js';
import { installTestHooks } from '../pages/test-hooks.js';
import { initApp } from './init.js';
import { createMainArea } from './main-area.js';
import { createMainPage } from './page.js';
import { loaderPainted } from './loader.js';
import { mountSettingsView } from '../settings/view.js';
import { mountMemoryAreas } from '../memory/startup.js';
import { setActiveNav } from '../sidebar/highlight.js';
import { initSetupWizard, showSetupWizard } from '../wizard/setup-wizard.js';
import { registerSetupWizard } from './setup-hook.js';
import { initShareImage } from '../share/share-image.js';
import { mountVoiceControls } from '../voice/controls.js';
import { initUpdateUi, scheduleUpdateChecks } from '../updates/index.js';

function closeSplashWhenPainted() {
  const close = () => invoke('splash_close').catch(() => {});
  if (loaderPainted()) close();
  else document.addEventListener('startup-loader-painted', close, { once: true });
}

// The main window's module start, in order; initApp comes last. The views over the chat and
// the settings exist from here on; the rest of the page is mounted once the gateway is reached.
export function startMainWindow() {
  initI18n(zhMessages, enMessages);
  const brandLoaded = applyBrand();
  markPlatform();
  const mainArea = createMainArea({ markNav: setActiveNav });
  const settings = mountSettingsView({ mainArea });
  const page = createMainPage({ mainArea, settings });
  const memory = mountMemoryAreas({ onImported: () => page.reloadEntities() });
  initUpdateUi({ getActiveTaskCount: page.busySessionCount });
  brandLoaded.finally(scheduleUpdateChecks);
  initSetupWizard();
  registerSetupWizard(showSetupWizard);
  applyInitialTheme();
  wireThemeControls();
  wireTitleBar();
  wireQuitOnClose({ activeRunCount: page.busySessionCount }).catch((error) => console.warn('[Quit] Not listening for close requests:', error));
  const share = initShareImage();
  mountVoiceControls();
  closeSplashWhenPainted();
  showHostVersion(document.getElementById('app-version'));
  installTestHooks({ MainArea: mainArea, Settings: settings, Memory: memory, Share: share });
  return initApp({ page });
}
