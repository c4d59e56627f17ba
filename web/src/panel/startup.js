// The main window's side panel: its pane providers, the Git changes pane controller and the
// project Git popover, and `syncScope`, which keeps the panel on the open conversation and
// tells the panes when the conversation's project folders change.

import './panel.css';
import { t } from '../i18n/index.js';
import { conversationState } from '../chat/session-state.js';
import { PANEL_WORKSPACE_CHANGED } from './events.js';
import { createSidePanel } from './side-panel.js';
import { initPanelSizing, setChangesPaneController, setPanelExpanded, storedPanelWidth, syncPanelToggle } from './split-view.js';
import { panelWorkspaceKey, resolvePanelWorkspace } from './workspace.js';
import { createFilesPaneProvider } from './files/index.js';
import { artifactsPaneHooks, startArtifactTracking } from './artifacts/index.js';
import { artifactsPaneIcon, terminalPaneIcon } from './icons.js';
import { lazyPaneProvider } from './lazy-pane.js';
import { createChangesPane } from '../git/changes-pane/index.js';
import { resolveChangesTarget } from '../git/changes-pane/target.js';
import { createProjectGitPopover } from '../git/popover/index.js';
import { createBrowserIntegration, createBrowserPaneProvider, startBrowserBridge } from '../browser/index.js';

const SCOPE_SYNC_MS = 500;

// Written after the connection, by the settings page and by the entity list loader.
const wiring = {
  outputDirectory: undefined,
  entitiesLoaded: false,
  lastSignature: '',
  chatShown: () => true,
};

let gatewayClient = null;
let sidePanel = null;
let changesController = null;
let gitPopover = null;
let browserProvider = null;

const byId = (id) => document.getElementById(id);

export function getOutputDirectory() {
  return wiring.outputDirectory;
}

export function setOutputDirectory(directory) {
  wiring.outputDirectory = typeof directory === 'string' && directory !== '' ? directory : undefined;
  syncScope();
}

export function isEntitiesLoaded() {
  return wiring.entitiesLoaded;
}

export function markEntitiesLoaded() {
  wiring.entitiesLoaded = true;
  syncScope();
}

export function currentWorkspace() {
  const state = conversationState;
  return resolvePanelWorkspace({
    sessionId: state.currentSession,
    selectedAgentId: state.selectedAgentId,
    sessionOwners: state.sessionOwners,
    entities: state.entities,
    outputDirectory: wiring.outputDirectory,
  });
}

export function isWorkspaceReady() {
  const state = conversationState;
  const session = state.currentSession;
  const owner = session ? state.sessionOwners.get(session) : state.selectedAgentId;
  if (!session && owner == null) return true;
  return state.entities.some((entity) => entity?.id === owner) || wiring.entitiesLoaded;
}

function workspaceSignature() {
  return `${panelWorkspaceKey(currentWorkspace())}:${isWorkspaceReady()}`;
}

export function syncScope() {
  gitPopover?.sync();
  if (!sidePanel) return;
  const session = conversationState.currentSession ?? null;
  if (sidePanel.scope() !== session) sidePanel.setScope(session);
  const signature = workspaceSignature();
  if (signature === wiring.lastSignature) return;
  wiring.lastSignature = signature;
  document.dispatchEvent(new CustomEvent(PANEL_WORKSPACE_CHANGED));
}

function chatHidden() {
  return !wiring.chatShown() || Boolean(byId('workspace')?.classList.contains('chat-hidden'));
}

export function currentGitProject(projectId) {
  if (projectId === undefined && chatHidden()) return null;
  const id = projectId ?? currentWorkspace().projectId;
  const project = conversationState.entities.find((entity) => entity?.id === id && entity.kind === 'project');
  if (!project || typeof project.workspace !== 'string' || project.workspace === '') return null;
  const { name, workspace, extraWorkspaces, gitRepositories } = project;
  return { id: project.id, name, workspace, extraWorkspaces, gitRepositories };
}

function expandPanel() {
  setPanelExpanded(byId('artifacts-panel'), true, storedPanelWidth());
  syncPanelToggle();
}

export function openProjectChanges(target) {
  if (!resolveChangesTarget(target, currentWorkspace())) return;
  const before = workspaceSignature();
  syncScope();
  if (workspaceSignature() !== before) return;
  changesController?.show(target);
  if (sidePanel?.open('changes')) expandPanel();
}

export async function saveMonitoring(projectId, repositories) {
  if (!gatewayClient) throw new Error(t('project_git.gateway_unavailable'));
  const entity = await gatewayClient.updateProject(projectId, { gitRepositories: repositories });
  const state = conversationState;
  state.entityRevision += 1;
  state.entityOverrides.set(entity.id, { revision: state.entityRevision, entity });
  const index = state.entities.findIndex((item) => item?.id === entity.id);
  if (index >= 0) state.entities.splice(index, 1, entity);
  gitPopover?.sync();
  return entity;
}

export function contextKey() {
  const workspaceElement = byId('workspace');
  return JSON.stringify([
    conversationState.currentSession ?? null,
    currentWorkspace().projectId,
    !wiring.chatShown(),
    Boolean(workspaceElement?.classList.contains('chat-hidden')),
  ]);
}

// The artifacts, files, browser, terminal and changes kinds, in this order (the add menu's order).
function paneProviders() {
  return [
    { kind: 'artifacts', icon: artifactsPaneIcon, titleKey: 'panel.pane_artifacts', singleton: false, ...artifactsPaneHooks },
    createFilesPaneProvider({ workspace: currentWorkspace }),
    browserProvider,
    lazyPaneProvider(
      { kind: 'terminal', icon: terminalPaneIcon, titleKey: 'panel.pane_terminal', singleton: false, showInAddMenu: true },
      () => import('./terminal/index.js').then(({ createTerminalPaneProvider }) => createTerminalPaneProvider({ workspace: currentWorkspace, ready: isWorkspaceReady })),
    ),
    changesController.provider,
  ];
}

function createPanel() {
  return createSidePanel({
    tabBar: byId('panel-tabbar'),
    bodyHost: byId('panel-body-host'),
    addButton: byId('panel-add-btn'),
    emptyState: byId('panel-empty'),
    defaultKinds: ['artifacts'],
    initialScope: null,
    providers: paneProviders(),
  });
}

export async function loadOutputDirectory(client) {
  try {
    const settings = await client.getSettings();
    setOutputDirectory(settings?.outputPath || settings?.defaultOutputPath || undefined);
  } catch (error) {
    console.error('[Panel] Could not resolve the output directory:', error);
  }
}

// chatShown(): whether the chat is shown (no view over it); the Git popover follows it.
export function startSidePanel({ client, chatShown } = {}) {
  gatewayClient = client ?? null;
  if (chatShown) wiring.chatShown = chatShown;
  if (gatewayClient) startArtifactTracking({ client: gatewayClient });
  changesController = createChangesPane({
    workspace: currentWorkspace,
    visible: () => !byId('artifacts-panel')?.classList.contains('collapsed'),
  });
  setChangesPaneController(changesController);
  initPanelSizing();
  browserProvider = createBrowserPaneProvider({ session: () => conversationState.currentSession ?? null });
  sidePanel = createPanel();
  startBrowserBridge({
    findClient: () => gatewayClient,
    integration: createBrowserIntegration({
      scope: () => sidePanel.scope(), activate: (kind) => sidePanel.open(kind), syncScope, expand: expandPanel, provider: browserProvider,
    }),
    knowsSession: (id) => id === conversationState.currentSession || conversationState.sessionOwners.has(id),
    currentSession: () => conversationState.currentSession ?? null,
  });
  gitPopover = createProjectGitPopover({
    host: byId('project-git-host'),
    project: currentGitProject,
    contextKey,
    onOpenChanges: openProjectChanges,
    saveMonitoring,
  });
  window.addEventListener('beforeunload', () => {
    gitPopover?.dispose();
    changesController?.dispose();
  });
  // The chat view sets the current session on this event first; its listener was added earlier.
  document.addEventListener('kestrine:select-session', () => syncScope());
  syncScope();
  setInterval(syncScope, SCOPE_SYNC_MS);
  return sidePanel;
}
