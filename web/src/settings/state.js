// State shared by the settings view, the working mode and the configuration pages.

export const settingsState = {
  open: false,
  tab: 'account',
  client: null,
  // Set when a load starts; cleared on failure, on every opening and on every mode change.
  serverConfigLoaded: false,
  agentModelsLoaded: false,
};

export function clearLoadedFlags() {
  settingsState.serverConfigLoaded = false;
  settingsState.agentModelsLoaded = false;
}

export function setSettingsClient(client) {
  settingsState.client = client ?? null;
}
