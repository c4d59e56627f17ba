import { t, getLocale, setLocale, applyTranslations, documentLanguage } from '../i18n/index.js';
import { mountConversation } from '../chat/index.js';
import { mountComposer } from '../composer/index.js';
import { mountRunControls } from '../runctl/index.js';
import { setStatus, refreshStatusLine } from '../shell/status.js';
import { setDebugBrowserConnected } from '../shell/titlebar.js';
import { createGatewayClient } from './gateway.js';
import { hideLoader, setLoadingText } from './loader.js';
import { connectWithRetries, waitingText } from './retry.js';
import { runSetupWizard } from './setup-hook.js';
import { startEntityList } from './entities.js';
import { showCollaborationResult } from './collaboration.js';
import { mountScheduler } from '../scheduler/main-window.js';
import { conversationState } from '../chat/session-state.js';
import { loadOutputDirectory, startSidePanel } from '../panel/startup.js';
import { installCanvasBridge } from '../integrations/canvas.js';
import { handleCanvasPrompt } from '../integrations/canvas-prompt.js';
import { wireDebugBrowserButton } from '../browser/debug-browser.js';
import { getCurrentWindow } from '../host/index.js';
import { setSettingsClient } from '../settings/state.js';
import { syncWorkingMode, workingMode, workingModeSync } from '../settings/working-mode.js';
import { startCloudAndPlugins, startRouterAreas } from './cloud-routing.js';
import { startLocalIntegrations } from './local-integrations.js';
import { startMemoryAreas } from '../memory/startup.js';
import { startVoice } from '../voice/controls.js';

const BROWSER_STATUS_INTERVAL_MS = 15_000;
const LATE_RETRY_MS = 3000;

const CONNECTION_STATUS = {
  connecting: ['status.connecting', 'running'],
  disconnected: ['status.disconnected', 'error'],
  reconnecting: ['status.reconnecting', 'running'],
};

function sendLanguage(client, language) {
  client.request('language.update', { language }).catch(() => {});
}

function onConnected(client) {
  refreshStatusLine();
  mountedPage.runtime?.refreshChatRuntime(true);
  mountedPage.cloud?.refreshCloudStatus();
  mountedPage.runControls?.controls.refreshWorkState(conversationState.currentSession);
  syncWorkingMode(workingMode(), client).catch(() => {});
  sendLanguage(client, getLocale());
}

function watchBrowserStatus(client) {
  client.addMessageHandler((frame) => {
    if (frame?.type === 'browser.status' && frame.payload) setDebugBrowserConnected(frame.payload.connected === true);
  });
  const poll = () => client.request('browser.status')
    .then((reply) => setDebugBrowserConnected(reply?.connected === true))
    .catch(() => {});
  poll();
  setInterval(poll, BROWSER_STATUS_INTERVAL_MS);
  wireDebugBrowserButton(client);
}

function watchCanvasPrompts(client) {
  client.addMessageHandler((frame) => {
    if (frame?.type !== 'canvas.prompt' || !frame.payload) return;
    handleCanvasPrompt(frame.payload, {
      state: conversationState,
      switchAgent: (id) => window.__kestrineSidebar?.sidebar.switchToAgent(id),
      composer: mountedPage.composer,
      focusWindow: () => getCurrentWindow().setFocus().catch(() => {}),
    }).catch((error) => console.warn('[Canvas] Prompt failed:', error));
  });
}

function watchConnection(client) {
  client.onConnectionChange((state) => {
    if (state === 'connected') return onConnected(client);
    const [key, dot] = CONNECTION_STATUS[state] ?? [];
    if (key) setStatus(t(key), dot);
  });
  if (client.isConnected()) onConnected(client);
}

function translatePage() {
  applyTranslations();
  document.documentElement.lang = documentLanguage();
}

function wireLocaleSelect(client) {
  const select = document.getElementById('locale-select');
  if (!select) return;
  select.value = getLocale();
  select.addEventListener('change', () => {
    const language = select.value === 'en' ? 'en' : 'zh';
    setLocale(language);
    mountedPage.runtime?.updateSendButton();
    document.documentElement.lang = documentLanguage(language);
    refreshStatusLine();
    sendLanguage(client, language);
  });
}

async function offerSetup(client) {
  if (!client.isSetupRequired()) return;
  console.log('[Init] First-time setup needed, showing wizard');
  await runSetupWizard(client);
}

// What start-up mounted, for the steps that build on it.
const mountedPage = {};

// Sessions with an active turn or a running runtime status: what an update would stop.
export function busySessionCount() {
  const runtime = mountedPage.runtime;
  if (!runtime) return 0;
  const running = [...runtime.runtimeBySession].filter(([, entry]) => entry?.state === 'running').map(([id]) => id);
  return new Set([...runtime.store.activeTurnBySession.keys(), ...running]).size;
}

function watchCollaborationResults(client) {
  client.onCollaborationResult((result) => showCollaborationResult(result, {
    currentSession: conversationState.currentSession,
    container: document.getElementById('messages'),
    scrollToEnd: () => mountedPage.conversation?.messageList.scrollToBottom(),
  }));
}

// A message typed while no conversation is open goes to a new one of the selected owner.
function createConversationForMessage() {
  const owner = window.__kestrineSidebar?.owner?.controller;
  if (!owner) return Promise.reject(new Error('Unable to create a session'));
  return owner.create(conversationState.selectedAgentId ?? undefined);
}

function mountPageComposer(client) {
  const { conversation } = mountedPage;
  const mounted = mountComposer(document, {
    client, state: conversationState, conversation, createSession: createConversationForMessage, workingModeSwitch: workingModeSync,
  });
  mountedPage.runtime = conversation.runtime;
  mountedPage.composer = mounted.composer;
  mountedPage.makeSessionReferenceDraggable = (element, reference) => mounted.composer.makeSessionReferenceDraggable(element, reference);
  client.addMessageHandler((frame) => {
    if (frame?.type === 'recording.forward' && frame.payload) mounted.composer.attachRecording(frame.payload);
  });
}

// What runs once the gateway is reached, in order; each step is guarded on its own so
// that one failing area does not keep the others from starting.
const STARTUP_STEPS = [
  ['settings', setSettingsClient],
  ['browser status', watchBrowserStatus],
  ['connection state', watchConnection],
  ['translations', translatePage],
  ['language select', wireLocaleSelect],
  ['conversation', (client) => { mountedPage.conversation = mountConversation(document, { client }); }],
  ['composer', mountPageComposer],
  ['voice', (client) => startVoice(client, { ...mountedPage, state: conversationState })],
  ['run controls', (client) => {
    mountedPage.runControls = mountRunControls(document, { client, state: conversationState, conversation: mountedPage.conversation });
    // Browser tests read the work states and runtime status through this hook.
    window.__kestrineRunControls = mountedPage.runControls.controls;
  }],
  ['canvas bridge', installCanvasBridge],
  ['canvas prompts', watchCanvasPrompts],
  ['side panel', (client) => { startSidePanel({ client }); }],
  ['output directory', (client) => { loadOutputDirectory(client); }],
  ['reveal', hideLoader],
  ['setup wizard', offerSetup],
  ['collaboration results', watchCollaborationResults],
  ['cloud and plug-ins', (client) => startCloudAndPlugins(client, mountedPage)],
  ['local integrations', startLocalIntegrations],
  ['scheduler', (client) => {
    mountedPage.scheduler = mountScheduler({
      client, state: conversationState, conversation: mountedPage.conversation, runtime: mountedPage.runtime,
      sidebar: () => window.__kestrineSidebar?.sidebar ?? null,
    });
    window.__kestrineScheduler = mountedPage.scheduler;
  }],
  ['entity list', (client) => startEntityList(client, mountedPage)],
  ['router and WeChat', (client) => startRouterAreas(client, mountedPage)],
  ['status line', refreshStatusLine],
  ['memory and evolution', startMemoryAreas],
];

async function runStartupSteps(client) {
  window.__gatewayClient = client;
  for (const [name, step] of STARTUP_STEPS) {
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

export async function initApp({ createClient = createGatewayClient, attempts } = {}) {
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
    await runStartupSteps(client);
    return;
  }
  setLoadingText(t('app.timeout'));
  showFailure(new Error(t('app.gateway_timeout')));
  await awaitLateConnection(client);
  console.log('[Init] Gateway connected after start-up gave up');
  await runStartupSteps(client);
}
