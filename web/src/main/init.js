// The main window's initialisation sequence: reach the gateway (with the waiting texts of the
// start-up animation), then run the page's start-up steps.

import { t } from '../i18n/index.js';
import { setStatus } from '../shell/status.js';
import { createGatewayClient } from './gateway.js';
import { hideLoader, setLoadingText } from './loader.js';
import { connectWithRetries, waitingText } from './retry.js';
import { createMainArea } from './main-area.js';
import { createMainPage, translatePage } from './page.js';

const LATE_RETRY_MS = 3000;

async function runStartupSteps(client, steps) {
  window.__gatewayClient = client;
  for (const [name, step] of steps) {
    try {
      await step(client);
    } catch (error) {
      console.error(`[Init] Start-up step "${name}" failed:`, error);
    }
  }
}

function showFailure(error) {
  console.error('[Init] Gateway connection failed:', error);
  setStatus(t('status.error'), 'error');
  translatePage();
  hideLoader();
}

// After the attempts ran out the gateway may still come up; start-up then finishes on it.
async function awaitLateConnection(client) {
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, LATE_RETRY_MS));
    try {
      await client.connect();
      return;
    } catch {
      // still down; the status line already says so
    }
  }
}

function showWaiting(attempt, startedAt) {
  const seconds = Math.round((Date.now() - startedAt) / 1000);
  setLoadingText(waitingText(attempt, seconds));
  setStatus(t('app.waiting_gateway', seconds), 'running');
}

// page: the composed main page (its start-up steps); without one, a page over a main area of
// its own.
export async function initApp({ createClient = createGatewayClient, attempts, page = createMainPage({ mainArea: createMainArea() }) } = {}) {
  const startedAt = Date.now();
  setStatus(t('status.connecting'), 'running');
  let client;
  try {
    client = await createClient();
  } catch (error) {
    showFailure(error);
    return;
  }
  const connected = await connectWithRetries(() => client.connect(), {
    attempts,
    onWaited: (attempt) => showWaiting(attempt, startedAt),
  });
  if (connected) {
    console.log('[Init] Gateway connected');
    await runStartupSteps(client, page.steps);
    return;
  }
  setLoadingText(t('app.timeout'));
  showFailure(new Error(t('app.gateway_timeout')));
  await awaitLateConnection(client);
  console.log('[Init] Gateway connected after start-up gave up');
  await runStartupSteps(client, page.steps);
}
