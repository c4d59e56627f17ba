// The cloud account and cloud conversations as the main window's modules share them.

export const cloudState = {
  loggedIn: false,
  loginChecked: false,
  agents: [],
  // chat room id -> { sessionId, agentName, title }, in the order the sessions were listed.
  sessionByChatroom: new Map(),
  chatroomBySession: new Map(),
  managedLoginPending: false,
  managedLoginFallback: null,
  pendingLoginRetry: null,
};

export const USERNAME_STORAGE_KEY = 'corvane-username';
export const DEFAULT_CLOUD_AGENT_NAME = 'Cloud Agent';
