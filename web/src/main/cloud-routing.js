// Start-up of the plug-ins page, the cloud account and agents, and message routing with
// WeChat, with the hooks they add to the sidebar and the settings.

import { conversationState } from '../chat/session-state.js';
import { mountCloud } from '../cloud/index.js';
import { closePluginsPage, mountPluginsPage, onPluginsOpening } from '../plugins/index.js';
import { startRouting } from '../router/index.js';
import { closeSettings } from '../settings/view.js';

const byId = (id) => document.getElementById(id);

// Opening an entity conversation leaves the router conversation.
function leaveRouter(state) {
  if (!state.routerActive) return;
  state.routerActive = false;
  document.body.classList.remove('router-active');
  byId('router-bind-area')?.classList.add('hidden');
  byId('input-area')?.classList.remove('hidden');
}

function closeViews() {
  closeSettings();
  document.dispatchEvent(new CustomEvent('kestrine:close-middle-views', { detail: { restoreChat: false } }));
}

// What the cloud and routing areas share of the chat area.
function chatAreaDeps(client, mountedPage) {
  const { conversation } = mountedPage;
  return {
    client,
    state: conversationState,
    messages: conversation.messageList,
    progress: conversation.progressCards,
    runtime: conversation.runtime,
    composer: () => mountedPage.composer ?? null,
    sidebar: () => window.__kestrineSidebar?.sidebar ?? null,
    renderOwner: () => window.__kestrineSidebar?.owner?.renderSessionOwner(),
    hideInteractionPanels: () => mountedPage.runControls?.controls.hideInteractionPanels(),
    renderWorkMode: () => mountedPage.runControls?.controls.renderWorkMode(),
  };
}

// Before the entity list: the sidebar is mounted with the groups these areas draw.
export function startCloudAndPlugins(client, mountedPage) {
  mountPluginsPage(client);
  onPluginsOpening(() => closeSettings());
  const { conversation } = mountedPage;
  const cloud = mountCloud({
    ...chatAreaDeps(client, mountedPage),
    closeViews,
    closeSettings,
    selectSession: (sessionId) => conversation.selectSession(sessionId),
    makeSessionReferenceDraggable: (element, reference) => mountedPage.makeSessionReferenceDraggable?.(element, reference),
  });
  mountedPage.cloud = cloud;
  // The connection came up before this step; later connects re-check through the start-up hook.
  if (client.isConnected()) cloud.refreshCloudStatus();
  mountedPage.sidebarGroups = {
    onSessionsLoaded: (sessions) => cloud.indexSessions(sessions),
    appendGroups: (fragment) => {
      cloud.appendCloudGroup(fragment);
      mountedPage.routing?.appendRouterCard(fragment);
    },
    beforeSelect: () => {
      leaveRouter(conversationState);
      closePluginsPage();
      cloud.showSidebarList('agent');
      mountedPage.composer?.setComposerEnabled();
    },
  };
}

// After the entity list: routing, its configuration and the WeChat page.
export async function startRouterAreas(client, mountedPage) {
  const { routing } = await startRouting({
    ...chatAreaDeps(client, mountedPage),
    closeViews,
  });
  mountedPage.routing = routing;
  window.__kestrineSidebar?.sidebar?.render();
}
