// Live runs feed the artifact list: files a tool result produced become artifacts of the open
// session, and a finished run of the open session reloads its saved artifacts.

import { conversationState } from '../../chat/session-state.js';
import { addArtifact, loadSessionArtifacts, setArtifactsClient } from './artifacts.js';
import { extractArtifacts } from './extract.js';

function addToolResultArtifacts(event, sessionId) {
  for (const artifact of extractArtifacts(event.tool, event.args, event.result)) {
    addArtifact(artifact, true, sessionId).catch((error) => console.error('[Artifact] Add failed:', error));
  }
}

export function handleGatewayProgress(event, client) {
  const sessionId = event?.sessionId;
  if (!sessionId || sessionId !== conversationState.currentSession) return;
  if (event.type === 'tool_result' && event.tool) addToolResultArtifacts(event, sessionId);
  else if (event.type === 'complete') loadSessionArtifacts(client, sessionId, { replace: true });
}

// Returns the function that stops the tracking.
export function startArtifactTracking({ client }) {
  setArtifactsClient(client);
  const stop = client.onProgress((event) => handleGatewayProgress(event, client));
  return () => {
    stop();
    setArtifactsClient(null);
  };
}
