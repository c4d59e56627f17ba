// Which project directories belong to a conversation, and the text forms used to compare
// them. Paths from other systems (drive letters, UNC shares) compare without case.

const CASE_FOLDED = /^(?:[A-Za-z]:|\/\/)/;

export function normalizeWorkspacePath(path) {
  const trimmed = String(path ?? '').trim().replace(/\\/g, '/').replace(/\/+$/, '');
  const normalized = trimmed === '' ? '/' : trimmed;
  return CASE_FOLDED.test(normalized) ? normalized.toLowerCase() : normalized;
}

export function sameDirectory(left, right) {
  return normalizeWorkspacePath(left) === normalizeWorkspacePath(right);
}

export function isPathInside(path, directory) {
  const inner = normalizeWorkspacePath(path);
  const outer = normalizeWorkspacePath(directory);
  if (inner === outer) return true;
  return inner.startsWith(outer === '/' ? '/' : `${outer}/`);
}

function isBlank(value) {
  return typeof value !== 'string' || value.trim() === '';
}

function uniqueDirectories(candidates) {
  const seen = new Set();
  const directories = [];
  for (const candidate of candidates) {
    if (isBlank(candidate)) continue;
    const key = normalizeWorkspacePath(candidate);
    if (seen.has(key)) continue;
    seen.add(key);
    directories.push(candidate);
  }
  return directories;
}

function scopeKeyOf(sessionId, owner) {
  if (sessionId) return `session:${sessionId}`;
  return `draft:${owner ?? 'none'}`;
}

export function resolvePanelWorkspace({ sessionId, selectedAgentId, sessionOwners, entities, outputDirectory } = {}) {
  const owner = sessionId ? sessionOwners?.get?.(sessionId) : selectedAgentId;
  const project = owner == null ? null
    : (entities ?? []).find((entity) => entity?.id === owner && entity.kind === 'project') ?? null;
  const extra = Array.isArray(project?.extraWorkspaces) ? project.extraWorkspaces : [];
  const directories = project ? uniqueDirectories([project.workspace, ...extra]) : [];
  const output = typeof outputDirectory === 'string' ? outputDirectory.trim() : '';
  const workspace = { scopeKey: scopeKeyOf(sessionId, owner), directories };
  if (project) workspace.projectId = project.id;
  const directory = directories[0] ?? (output || undefined);
  if (directory !== undefined) workspace.directory = directory;
  return workspace;
}

export function panelWorkspaceKey(workspace) {
  return JSON.stringify([
    workspace?.scopeKey,
    workspace?.projectId ?? null,
    workspace?.directory == null ? null : normalizeWorkspacePath(workspace.directory),
    (workspace?.directories ?? []).map(normalizeWorkspacePath),
  ]);
}

export function encodeWorkspaceDirectory(workspace, directory) {
  return JSON.stringify({ workspaceKey: panelWorkspaceKey(workspace), directory });
}
