// The open conversation's artifact list, shared by every artifacts pane, and the operations
// that fill and empty it. Every artifact belongs to the session it came from: it is saved to
// that session and shown only while that session is still the open one.

import { invoke } from '../../host/index.js';
import { conversationState } from '../../chat/session-state.js';
import { normalizePathSeparators } from '../../util/format.js';
import { setPanelExpanded, syncPanelToggle } from '../split-view.js';
import { newestFirst } from './categories.js';
import { addedArtifactPaths } from './extract.js';
import { ArtifactsPane } from './pane.js';

const artifactList = [];
const panes = new Map();
let gatewayClient = null;
let loadGeneration = 0;
// Per session, the saves still on their way; a reload waits for them so it cannot miss them.
const pendingSaves = new Map();

const savedFields = ['type', 'path', 'filename', 'content', 'language', 'size', 'timestamp'];

export function setArtifactsClient(client) {
  gatewayClient = client ?? null;
}

// True, false, or null when the check itself failed.
async function fileExists(path) {
  try {
    return Boolean(await invoke('file_exists', { filePath: path }));
  } catch (error) {
    console.warn('[Artifact] File existence check failed', error);
    return null;
  }
}

function trackPendingSave(sessionId, saving) {
  if (!sessionId) return;
  const pending = pendingSaves.get(sessionId) ?? new Set();
  pendingSaves.set(sessionId, pending);
  pending.add(saving);
  saving.then(() => {
    pending.delete(saving);
    if (!pending.size) pendingSaves.delete(sessionId);
  });
}

// Settles with the reply; never rejects.
function saveToSession(artifact, sessionId) {
  if (!sessionId || !gatewayClient) return Promise.resolve();
  const record = Object.fromEntries(savedFields.map((field) => [field, artifact[field]]));
  return Promise.resolve()
    .then(() => gatewayClient.saveArtifact(sessionId, record))
    .catch((error) => console.error('[Artifact] Save failed:', error));
}

// Checks that a file still exists, then saves the artifact without waiting for the reply.
async function keepArtifact(artifact, sessionId) {
  if (artifact.type === 'file' && artifact.path && await fileExists(artifact.path) === false) {
    console.warn('[Artifact] File not found, skipping:', artifact.path);
    addedArtifactPaths.delete(normalizePathSeparators(artifact.path));
    return { kept: false, saved: Promise.resolve() };
  }
  return { kept: true, saved: saveToSession(artifact, sessionId) };
}

export async function addArtifact(artifact, persist = true, sessionId = conversationState.currentSession) {
  if (persist) {
    const keeping = keepArtifact(artifact, sessionId);
    trackPendingSave(sessionId, keeping.then(({ saved }) => saved));
    if (!(await keeping).kept) return;
  }
  if (sessionId !== conversationState.currentSession) return;
  artifactList.push(artifact);
  for (const pane of panes.values()) pane.insert(artifact);
  for (const pane of panes.values()) pane.renderTabs(artifactList);
}

export function clearArtifacts(collapse = true) {
  artifactList.length = 0;
  for (const pane of panes.values()) pane.clear();
  if (collapse) {
    setPanelExpanded(document.getElementById('artifacts-panel'), false);
    syncPanelToggle();
  }
  addedArtifactPaths.clear();
}

// Shows a session's saved artifacts, newest first, without saving them again. A later load
// or the opening of another session stops it. With `replace` the list is emptied first,
// unless the session has no saved artifacts.
export async function loadSessionArtifacts(client, sessionId, { replace = false } = {}) {
  if (!client) return;
  const generation = ++loadGeneration;
  const current = () => generation === loadGeneration && conversationState.currentSession === sessionId;
  let saved;
  try {
    await Promise.all(pendingSaves.get(sessionId) ?? []);
    saved = await client.getArtifacts(sessionId);
  } catch (error) {
    console.error('[Artifacts] Load failed:', error);
    return;
  }
  if (!current()) return;
  const artifacts = newestFirst(saved);
  if (replace) {
    if (!artifacts.length) return;
    clearArtifacts(false);
  }
  for (const artifact of artifacts) {
    if (!current()) return;
    await addArtifact(artifact, false, sessionId);
  }
}

export const artifactsPaneHooks = {
  mount(body, pane) {
    const view = new ArtifactsPane(body, () => artifactList);
    panes.set(pane.id, view);
    for (const artifact of artifactList) view.insert(artifact);
    view.renderTabs(artifactList);
  },
  unmount(body, pane) {
    panes.get(pane.id)?.dispose();
    panes.delete(pane.id);
  },
};
