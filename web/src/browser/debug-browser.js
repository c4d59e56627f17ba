// The title bar's debug-browser button: asks the gateway to launch its debug browser and
// shows the launch's state (loading, then success or error for a moment); a failure is also
// told as a toast with the gateway's reason.

import { t, translateServerText } from '../i18n/index.js';
import { setDebugBrowserConnected } from '../shell/titlebar.js';
import { showToast } from '../shell/toast.js';
import { errorText } from '../util/error-text.js';

const LAUNCH_TIMEOUT_MS = 30_000;
const RESULT_SHOWN_MS = 2000;

export async function launchDebugBrowser(client, button, timers = globalThis, notify = showToast) {
  if (button.classList.contains('loading')) return;
  button.classList.remove('success', 'error');
  button.classList.add('loading');
  let state = 'error';
  let reason = '';
  try {
    const reply = await client.request('browser.launch', {}, LAUNCH_TIMEOUT_MS);
    if (reply?.success === true) state = 'success';
    else {
      console.warn('[Browser] Debug browser did not start:', reply?.error);
      reason = errorText(reply?.error);
    }
    setDebugBrowserConnected(reply?.connected === true);
  } catch (error) {
    console.warn('[Browser] Debug browser launch failed:', error);
    reason = errorText(error);
  }
  if (state === 'error') notify('error', t('browser.launch_failed'), [translateServerText(reason)]);
  button.classList.remove('loading');
  button.classList.add(state);
  timers.setTimeout(() => button.classList.remove(state), RESULT_SHOWN_MS);
}

export function wireDebugBrowserButton(client) {
  const button = document.getElementById('browser-launch-btn');
  button?.addEventListener('click', () => launchDebugBrowser(client, button));
}
