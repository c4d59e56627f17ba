// Start-up of the plug-ins page, the cloud account and agents, and message routing with
// WeChat, with the hooks they add to the sidebar and the settings.

import { conversationState } from '../chat/session-state.js';
import { mountCloud } from '../cloud/index.js';
import { mountPluginsPage } from '../plugins/index.js';
import { startRouting } from '../router/index.js';

// What the cloud and routing areas share of the chat area.
function chatAreaDeps(client, mountedPage) {
  const { conversation } = mountedPage;
  return {
    client,
    mainArea: mountedPage.mainArea,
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
  mountPluginsPage(client, { mainArea: mountedPage.mainArea });
  const { conversation } = mountedPage;
  const cloud = mountCloud({
    ...chatAreaDeps(client, mountedPage),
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
      cloud.showSidebarList('agent');
      mountedPage.composer?.setComposerEnabled();
    },
  };
}

// After the entity list: routing, its configuration and the WeChat page.
export async function startRouterAreas(client, mountedPage) {
  const { routing } = await startRouting(chatAreaDeps(client, mountedPage));
  mountedPage.routing = routing;
  window.__kestrineSidebar?.sidebar?.render();
}
