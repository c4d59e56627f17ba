import { exit, listen } from '../host/index.js';
import { t } from '../i18n/index.js';
import { showConfirm } from './confirm.js';

// The host's question when closing the main window ends the application (no tray icon could
// bring a hidden window back).
export const QUIT_REQUESTED_EVENT = 'app:quit-requested';

// Quits at once when nothing runs; while a run is going the person is asked first. Further
// close requests during the question are the same request.
export function wireQuitOnClose({ activeRunCount, confirm = showConfirm, quit = exit }) {
  let asking = false;
  return listen(QUIT_REQUESTED_EVENT, async () => {
    if (asking) return;
    asking = true;
    try {
      const running = activeRunCount();
      if (running > 0 && !(await confirm(t('app.confirm_quit_running', running)))) return;
      await quit(0);
    } catch (error) {
      console.warn('[Quit] Could not quit:', error);
    } finally {
      asking = false;
    }
  });
}
