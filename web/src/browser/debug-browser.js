// The title bar's debug-browser button: asks the gateway to launch its debug browser and
// shows the launch's state (loading, then success or error for a moment).

import { setDebugBrowserConnected } from '../shell/titlebar.js';

const LAUNCH_TIMEOUT_MS = 30_000;
const RESULT_SHOWN_MS = 2000;

export async function launchDebugBrowser(client, button, timers = globalThis) {
  if (button.classList.contains('loading')) return;
  button.classList.remove('success', 'error');
  button.classList.add('loading');
  let state = 'error';
  try {
    const reply = await client.request('browser.launch', {}, LAUNCH_TIMEOUT_MS);
    if (reply?.success === true) state = 'success';
    else console.warn('[Browser] Debug browser did not start:', reply?.error);
    setDebugBrowserConnected(reply?.connected === true);
  } catch (error) {
    console.warn('[Browser] Debug browser launch failed:', error);
  }
  button.classList.remove('loading');
  button.classList.add(state);
  timers.setTimeout(() => button.classList.remove(state), RESULT_SHOWN_MS);
}

export function wireDebugBrowserButton(client) {
  const button = document.getElementById('browser-launch-btn');
  button?.addEventListener('click', () => launchDebugBrowser(client, button));
}
