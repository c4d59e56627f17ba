// Opening, revealing and saving a copy of a file for the panes and the preview window: a failure
// is shown to the person as a toast with the host's reason.

import { invoke } from '../host/index.js';
import { t } from '../i18n/index.js';
import { showToast } from '../shell/toast.js';
import { errorText } from '../util/error-text.js';

const FAILURE_TITLES = {
  file_open: 'files.open_failed',
  file_reveal: 'files.reveal_failed',
  file_save_as: 'files.save_as_failed',
};

// True when the host carried the action out.
export async function runFileCommand(command, args, notify = showToast) {
  try {
    await invoke(command, args);
    return true;
  } catch (error) {
    console.warn(`[Files] ${command} failed:`, error);
    notify('error', t(FAILURE_TITLES[command] ?? 'common.failed'), [errorText(error)]);
    return false;
  }
}
