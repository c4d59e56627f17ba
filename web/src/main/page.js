// The main window's page, composed in one place: each feature is mounted with the services
// it uses and hands back the interface the others call. The start-up steps run in the order
// of the initialisation sequence once the gateway is reached; a few features are wired to
// ones mounted after them, and those links are closed here.

import { t, getLocale, setLocale, applyTranslations, documentLanguage } from '../i18n/index.js';
import { mountConversation } from '../chat/index.js';
import { conversationState } from '../chat/session-state.js';
import { mountComposer } from '../composer/index.js';
import { mountRunControls } from '../runctl/index.js';
import { setStatus, refreshStatusLine } from '../shell/status.js';
import { setDebugBrowserConnected } from '../shell/titlebar.js';
import { hideLoader } from './loader.js';
import { runSetupWizard } from './setup-hook.js';
import { showCollaborationResult } from './collaboration.js';
import { mountScheduler } from '../scheduler/main-window.js';
import {
  currentWorkspace, isWorkspaceReady, loadOutputDirectory, markEntitiesLoaded, openProjectChanges, startSidePanel, syncScope,
} from '../panel/startup.js';
import { installCanvasBridge } from '../integrations/canvas.js';
import { handleCanvasPrompt } from '../integrations/canvas-prompt.js';
import { wireDebugBrowserButton } from '../browser/debug-browser.js';
import { getCurrentWindow } from '../host/index.js';
import { syncWorkingMode, workingMode, workingModeSync } from '../settings/working-mode.js';
import { mountCloud } from '../cloud/index.js';
import { mountPluginsPage } from '../plugins/index.js';
import { startRouting } from '../router/index.js';
import { mountSidebar } from '../sidebar/index.js';
import { startLocalIntegrations } from './local-integrations.js';
import { startMemoryAreas } from '../memory/startup.js';
import { startVoice } from '../voice/controls.js';
import { installTestHooks } from '../pages/test-hooks.js';

const BROWSER_STATUS_INTERVAL_MS = 15_000;

const CONNECTION_STATUS = {
  connecting: ['status.connecting', 'running'],
  disconnected: ['status.disconnected', 'error'],
  reconnecting: ['status.reconnecting', 'running'],
};

function sendLanguage(client, language) {
  client.request('language.update', { language }).catch(() => {});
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

function watchConnection(client, onConnected) {
  client.onConnectionChange((state) => {
    if (state === 'connected') return onConnected();
    const [key, dot] = CONNECTION_STATUS[state] ?? [];
    if (key) setStatus(t(key), dot);
    return undefined;
  });
  if (client.isConnected()) onConnected();
}

export function translatePage() {
  applyTranslations();
  document.documentElement.lang = documentLanguage();
}

function wireLocaleSelect(client, onSwitched) {
  const select = document.getElementById('locale-select');
  if (!select) return;
  select.value = getLocale();
  select.addEventListener('change', () => {
    const language = select.value === 'en' ? 'en' : 'zh';
    setLocale(language);
    onSwitched();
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

// Sessions with an active turn or a running runtime status: what an update would stop.
function busySessions(runtime) {
  if (!runtime) return 0;
  const running = [...runtime.runtimeBySession].filter(([, entry]) => entry?.state === 'running').map(([id]) => id);
  return new Set([...runtime.store.activeTurnBySession.keys(), ...running]).size;
}

// A prompt from the hub or the scheduler goes into the composer, ready to send.
function fillComposerWith(composer, text) {
  if (!composer || composer.elements.input.disabled) return;
  composer.setText(text);
  composer.runtime.updateSendButton();
  composer.focus();
}

// mainArea: the owner of the area beside the sidebar; settings: the settings view's interface.
// Returns { steps: [[name, step(client)]], busySessionCount(), reloadEntities() }.
export function createMainPage({ mainArea, settings = null }) {
  const state = conversationState;
  // Filled by the steps in turn; later steps and the links below read them.
  let conversation = null;
  let composer = null;
  let runControls = null;
  let plugins = null;
  let cloud = null;
  let sidebar = null;
  let routing = null;
  let panelHook = null;

  const runtime = () => conversation?.runtime ?? null;
  const fillComposer = (text) => fillComposerWith(composer, text);
  const reloadEntities = () => sidebar?.sidebar.loadAgents({ autoSelect: false });

  // The parts of the chat area that the cloud and routing views reach.
  const chatArea = (client) => ({
    client,
    mainArea,
    state,
    messages: conversation.messageList,
    progress: conversation.progressCards,
    runtime: conversation.runtime,
    composer: () => composer,
    sidebar: () => sidebar?.sidebar ?? null,
    renderOwner: () => sidebar?.owner?.renderSessionOwner(),
    hideInteractionPanels: () => runControls?.controls.hideInteractionPanels(),
    renderWorkMode: () => runControls?.controls.renderWorkMode(),
  });

  function onConnected(client) {
    refreshStatusLine();
    runtime()?.refreshChatRuntime(true);
    cloud?.refreshCloudStatus();
    runControls?.controls.refreshWorkState(state.currentSession);
    syncWorkingMode(workingMode(), client).catch(() => {});
    sendLanguage(client, getLocale());
  }

  function mountPageComposer(client) {
    const mounted = mountComposer(document, {
      client,
      state,
      conversation,
      // A message typed while no conversation is open goes to a new one of the selected owner.
      createSession: () => {
        const owner = sidebar?.owner?.controller;
        if (!owner) return Promise.reject(new Error('Unable to create a session'));
        return owner.create(state.selectedAgentId ?? undefined);
      },
      workingModeSwitch: workingModeSync,
    });
    composer = mounted.composer;
    client.addMessageHandler((frame) => {
      if (frame?.type === 'recording.forward' && frame.payload) composer.attachRecording(frame.payload);
    });
  }

  function watchCanvasPrompts(client) {
    client.addMessageHandler((frame) => {
      if (frame?.type !== 'canvas.prompt' || !frame.payload) return;
      handleCanvasPrompt(frame.payload, {
        state,
        switchAgent: (id) => sidebar?.sidebar.switchToAgent(id),
        composer,
        focusWindow: () => getCurrentWindow().setFocus().catch(() => {}),
      }).catch((error) => console.warn('[Canvas] Prompt failed:', error));
    });
  }

  function mountCloudAndPlugins(client) {
    plugins = mountPluginsPage(client, { mainArea, fillComposer });
    cloud = mountCloud({
      ...chatArea(client),
      selectSession: (sessionId) => conversation.selectSession(sessionId),
      makeSessionReferenceDraggable: (element, reference) => composer?.makeSessionReferenceDraggable(element, reference),
    });
    // The connection came up before this step; later connects re-check through onConnected.
    if (client.isConnected()) cloud.refreshCloudStatus();
  }

  function mountPageScheduler(client) {
    const scheduler = mountScheduler({
      client, state, conversation, runtime: runtime(), sidebar: () => sidebar?.sidebar ?? null, mainArea, fillComposer,
    });
    installTestHooks({ Scheduler: scheduler });
  }

  // Resolves once the first load (and the default agent's opening) has finished.
  async function mountEntityList(client) {
    state.onEntitiesLoaded = markEntitiesLoaded;
    sidebar = mountSidebar({
      client,
      state,
      conversation,
      mainArea,
      runtime: runtime(),
      makeSessionReferenceDraggable: (element, reference) => composer?.makeSessionReferenceDraggable(element, reference),
      onTitleChanged: (sessionId, title) => composer?.applySessionTitle(sessionId, title),
      groups: {
        onSessionsLoaded: (sessions) => cloud?.indexSessions(sessions),
        appendGroups: (fragment) => {
          cloud?.appendCloudGroup(fragment);
          routing?.appendRouterCard(fragment);
        },
        beforeSelect: () => {
          cloud?.showSidebarList('agent');
          composer?.setComposerEnabled();
        },
      },
    });
    conversation.onAgentRunFinished((agentId) => sidebar.sidebar.refreshAgentSessions(agentId));
    installTestHooks({ Sidebar: sidebar, Panel: { ...panelHook, reloadEntities } });
    await sidebar.sidebar.loadAgents();
  }

  // What runs once the gateway is reached, in order; each step is guarded on its own so
  // that one failing area does not keep the others from starting.
  const steps = [
    ['settings', (client) => settings?.setClient(client)],
    ['browser status', watchBrowserStatus],
    ['connection state', (client) => watchConnection(client, () => onConnected(client))],
    ['translations', translatePage],
    ['language select', (client) => wireLocaleSelect(client, () => runtime()?.updateSendButton())],
    ['conversation', (client) => { conversation = mountConversation(document, { client, mainArea }); }],
    ['composer', mountPageComposer],
    ['voice', (client) => startVoice(client, { conversation, composer, runtime: runtime(), state })],
    ['run controls', (client) => {
      runControls = mountRunControls(document, { client, state, conversation });
      installTestHooks({ RunControls: runControls.controls });
    }],
    ['canvas bridge', installCanvasBridge],
    ['canvas prompts', watchCanvasPrompts],
    ['side panel', (client) => {
      const sidePanel = startSidePanel({ client, chatShown: mainArea.chatShown });
      panelHook = { sidePanel, conversationState: state, syncScope, currentWorkspace, isWorkspaceReady, openProjectChanges };
      installTestHooks({ Panel: panelHook });
    }],
    ['output directory', (client) => { loadOutputDirectory(client); }],
    ['reveal', hideLoader],
    ['setup wizard', offerSetup],
    ['collaboration results', (client) => client.onCollaborationResult((result) => showCollaborationResult(result, {
      currentSession: state.currentSession,
      container: document.getElementById('messages'),
      scrollToEnd: () => conversation?.messageList.scrollToBottom(),
    }))],
    ['cloud and plug-ins', mountCloudAndPlugins],
    ['local integrations', () => startLocalIntegrations({ plugins, settings })],
    ['scheduler', mountPageScheduler],
    ['entity list', mountEntityList],
    ['router and WeChat', async (client) => {
      ({ routing } = await startRouting(chatArea(client)));
      sidebar?.sidebar.render();
    }],
    ['status line', refreshStatusLine],
    ['memory and evolution', startMemoryAreas],
  ];

  return { steps, busySessionCount: () => busySessions(runtime()), reloadEntities };
}
