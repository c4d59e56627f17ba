import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// The pane kinds are tested on their own; here they are plain providers.
vi.mock('../src/panel/files/index.js', () => ({
  createFilesPaneProvider: () => ({ kind: 'files', icon: '', titleKey: 'panel.pane_files', mount() {} }),
}));
vi.mock('../src/panel/terminal/index.js', () => ({
  createTerminalPaneProvider: () => ({ kind: 'terminal', icon: '', titleKey: 'panel.pane_terminal', mount() {} }),
}));

const fakes = vi.hoisted(() => ({ popover: null, changes: null }));
vi.mock('../src/panel/artifacts/index.js', () => ({
  artifactsPaneHooks: { mount() {}, unmount() {} },
  startArtifactTracking() {},
}));
vi.mock('../src/git/changes-pane/index.js', () => ({
  createChangesPane: () => {
    fakes.changes = {
      provider: { kind: 'changes', icon: '', titleKey: 'panel.pane_changes', singleton: true, showInAddMenu: false, mount() {} },
      show: vi.fn(),
      visibilityChanged: vi.fn(),
      dispose() {},
    };
    return fakes.changes;
  },
}));
vi.mock('../src/git/popover/index.js', () => ({
  createProjectGitPopover: (options) => {
    fakes.popover = { options, sync: vi.fn(), dispose() {} };
    return fakes.popover;
  },
}));

let startup;
let state;
let entities;
let t;

const project = { id: 'p1', kind: 'project', name: 'Site', workspace: '/srv/site', extraWorkspaces: ['/srv/docs'], gitRepositories: [] };

function skeleton() {
  document.body.innerHTML = `
    <main id="workspace"><div id="messages"></div></main>
    <aside id="artifacts-panel" class="artifacts-panel collapsed">
      <div id="panel-tabbar"><div id="panel-add-row"><button id="panel-add-btn"></button></div></div>
      <div id="panel-body-host"></div><div id="panel-empty" hidden></div>
    </aside>
    <button id="artifacts-toggle"></button>`;
}

beforeEach(async () => {
  vi.resetModules();
  vi.useFakeTimers();
  localStorage.clear();
  skeleton();
  startup = await import('../src/panel/startup.js');
  const { Sidebar } = await import('../src/sidebar/sidebar.js');
  // The sidebar's list load, which marks the lists loaded for the panel.
  entities = {
    loadEntityList: (client) => new Sidebar({
      client: { listCodingAgentDrivers: async () => [], ...client },
      state,
      list: document.createElement('div'),
      selectSession: async () => {},
      onEntitiesLoaded: startup.markEntitiesLoaded,
    }).loadAgents({ autoSelect: false }),
  };
  ({ conversationState: state } = await import('../src/chat/session-state.js'));
  ({ t } = await import('../src/i18n/index.js'));
});

afterEach(() => {
  vi.useRealTimers();
});

// The side panel answers the agent's browser requests through the client it is given.
const gatewayClient = (fields = {}) => ({ addMessageHandler() {}, isConnected: () => false, send() {}, ...fields });

describe('workspace readiness', () => {
  it.each([
    ['no session and no owner', {}, false, true],
    ['a session whose owner is not known yet', { currentSession: 's1' }, false, false],
    ['the same once the lists are loaded', { currentSession: 's1' }, true, true],
    ['a session owned by a loaded project', { currentSession: 's2', entities: [project] }, false, true],
    ['a draft of an agent that is not loaded', { selectedAgentId: 'a9' }, false, false],
  ])('%s', (_name, fields, loaded, ready) => {
    Object.assign(state, { sessionOwners: new Map([['s2', 'p1']]) }, fields);
    if (loaded) startup.markEntitiesLoaded();
    expect(startup.isWorkspaceReady()).toBe(ready);
  });
});

describe('syncScope', () => {
  it('follows the open session and announces each change of the workspace once', async () => {
    const heard = vi.fn();
    document.addEventListener('kestrine:panel-workspace-changed', heard);
    const client = gatewayClient({ getAgents: async () => [project], getSessions: async () => [{ id: 's1', agentId: 'p1' }] });
    const panel = startup.startSidePanel({ client });
    expect(panel.scope()).toBeNull();
    expect(heard).toHaveBeenCalledTimes(1);

    state.currentSession = 's1';
    document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: 's1' } }));
    expect(panel.scope()).toBe('s1');
    expect(startup.currentWorkspace()).toMatchObject({ scopeKey: 'session:s1', directories: [] });
    expect(heard).toHaveBeenCalledTimes(2);

    await entities.loadEntityList(client);
    expect(startup.currentWorkspace()).toMatchObject({ projectId: 'p1', directory: '/srv/site', directories: ['/srv/site', '/srv/docs'] });
    expect(startup.isEntitiesLoaded()).toBe(true);
    expect(heard).toHaveBeenCalledTimes(3);
    vi.advanceTimersByTime(1500);
    expect(heard).toHaveBeenCalledTimes(3);

    startup.setOutputDirectory('/out');
    expect(heard).toHaveBeenCalledTimes(3);
    state.currentSession = null;
    vi.advanceTimersByTime(500);
    expect(panel.scope()).toBeNull();
    expect(startup.currentWorkspace()).toEqual({ scopeKey: 'draft:none', directory: '/out', directories: [] });
    expect(heard).toHaveBeenCalledTimes(4);
    document.removeEventListener('kestrine:panel-workspace-changed', heard);
  });

  it('reads the output folder from the settings and logs a failure', async () => {
    await startup.loadOutputDirectory({ getSettings: async () => ({ outputPath: '', defaultOutputPath: '/default' }) });
    expect(startup.getOutputDirectory()).toBe('/default');
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    await startup.loadOutputDirectory({ getSettings: async () => { throw new Error('down'); } });
    expect(error.mock.calls[0][0]).toBe('[Panel] Could not resolve the output directory:');
    expect(startup.getOutputDirectory()).toBe('/default');
    error.mockRestore();
  });
});

describe('opening the changes of a project directory', () => {
  it('opens the changes pane and expands the panel only for a directory of the current project', () => {
    Object.assign(state, { currentSession: 's1', sessionOwners: new Map([['s1', 'p1']]), entities: [project] });
    localStorage.setItem('artifacts-panel-width', '420');
    const panel = startup.startSidePanel({ client: gatewayClient() });
    expect(fakes.popover.options.onOpenChanges).toBe(startup.openProjectChanges);
    for (const target of [{ projectId: 'p2', directory: '/srv/site' }, { projectId: 'p1', directory: '/srv/other' }]) {
      startup.openProjectChanges(target);
      expect(panel.has('changes')).toBe(false);
    }
    const target = { projectId: 'p1', directory: '/srv/docs/' };
    startup.openProjectChanges(target);
    expect(fakes.changes.show).toHaveBeenCalledWith(target);
    expect(panel.has('changes')).toBe(true);
    const element = document.getElementById('artifacts-panel');
    expect(element.classList.contains('collapsed')).toBe(false);
    expect(element.style.width).toBe('420px');
    expect(fakes.changes.visibilityChanged).toHaveBeenCalled();
    expect(document.getElementById('artifacts-toggle').getAttribute('aria-pressed')).toBe('true');
  });
});

describe('project of the Git popover', () => {
  beforeEach(() => {
    Object.assign(state, { currentSession: 's1', sessionOwners: new Map([['s1', 'p1']]), entities: [project, { id: 'p2', kind: 'project', workspace: '' }] });
  });

  it('is the current project while the chat is shown', () => {
    expect(startup.currentGitProject()).toEqual({
      id: 'p1', name: 'Site', workspace: '/srv/site', extraWorkspaces: ['/srv/docs'], gitRepositories: [],
    });
    document.getElementById('workspace').classList.add('chat-hidden');
    expect(startup.currentGitProject()).toBeNull();
    expect(startup.currentGitProject('p1')).toMatchObject({ id: 'p1' });
    expect(startup.currentGitProject('p2')).toBeNull();
    expect(JSON.parse(startup.contextKey())).toEqual(['s1', 'p1', false, true]);
  });

  it('saves monitoring through the gateway and keeps the returned project as a local override', async () => {
    await expect(startup.saveMonitoring('p1', [])).rejects.toThrow(t('project_git.gateway_unavailable'));
    const saved = { ...project, gitRepositories: [{ directory: '/srv/site', enabled: false }] };
    const client = gatewayClient({ updateProject: vi.fn(async () => saved) });
    startup.startSidePanel({ client });
    await startup.saveMonitoring('p1', saved.gitRepositories);
    expect(client.updateProject).toHaveBeenCalledWith('p1', { gitRepositories: saved.gitRepositories });
    expect(state.entities[0]).toBe(saved);
    expect(state.entityOverrides.get('p1')).toEqual({ revision: 1, entity: saved });
    expect(fakes.popover.sync).toHaveBeenCalled();

    // A list requested before the save arrives after it: the saved record wins.
    let release;
    const slow = { getAgents: () => new Promise((resolve) => { release = resolve; }), getSessions: async () => [] };
    const loading = entities.loadEntityList(slow);
    await startup.saveMonitoring('p1', saved.gitRepositories);
    release([project]);
    await loading;
    expect(state.entities[0]).toBe(saved);
  });
});
