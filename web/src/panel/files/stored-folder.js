// The folder each files pane remembers, stored per pane together with the workspace it
// belongs to, so a pane reopened in another project does not start in a foreign folder.

import { readStored, writeStored } from '../storage.js';
import { encodeWorkspaceDirectory, isPathInside, panelWorkspaceKey } from '../workspace.js';

const FOLDER_KEY_PREFIX = 'kestrine-files-pane-dir:';

function folderStorageKey(paneId) {
  return `${FOLDER_KEY_PREFIX}${paneId}`;
}

function parseJson(text) {
  try {
    return { parsed: true, value: JSON.parse(text) };
  } catch {
    return { parsed: false };
  }
}

function isRecord(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// A bare path from before folders were stored with their workspace.
function bareFolderFits(path, workspace) {
  const directories = workspace.directories ?? [];
  if (directories.length > 0) return directories.some((directory) => isPathInside(path, directory));
  return typeof workspace.directory === 'string' && workspace.directory !== '' && isPathInside(path, workspace.directory);
}

export function decodeRememberedFolder(stored, workspace) {
  if (stored === null || stored === undefined) return null;
  const json = parseJson(stored);
  if (!json.parsed) return bareFolderFits(stored, workspace) ? stored : null;
  const { value } = json;
  if (!isRecord(value) || !('workspaceKey' in value) || !('directory' in value)) return null;
  if (value.workspaceKey !== panelWorkspaceKey(workspace)) return null;
  if (typeof value.directory !== 'string' || value.directory.trim() === '') return null;
  return value.directory;
}

export function rememberedFolder(paneId, workspace) {
  return decodeRememberedFolder(readStored(folderStorageKey(paneId)), workspace);
}

export function rememberFolder(paneId, workspace, folder) {
  writeStored(folderStorageKey(paneId), encodeWorkspaceDirectory(workspace, folder));
}

const HIDDEN_KEY = 'kestrine-files-pane-hidden';

export function readShowHidden() {
  return readStored(HIDDEN_KEY) === '1';
}

export function storeShowHidden(show) {
  writeStored(HIDDEN_KEY, show ? '1' : '0');
}
