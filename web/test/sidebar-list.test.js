import { beforeEach, describe, expect, it, vi } from 'vitest';
import { startInlineRename } from '../src/sidebar/rename.js';
import { Sidebar } from '../src/sidebar/sidebar.js';
import { ConversationOwnerController } from '../src/owner/controller.js';
import { findDefaultAssistant, listOwnerOptions } from '../src/owner/owners.js';
import { t } from '../src/i18n/index.js';

function renameRow(title) {
  document.body.innerHTML = `<div class="session-item"><span class="session-title"></span></div>`;
  const row = document.body.firstChild;
  row.firstChild.textContent = title;
  return row;
}

describe('inline rename', () => {
  const key = (input, name) => input.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }));

  it.each([
    ['Enter then blur commits once', (input) => { input.value = ' New '; key(input, 'Enter'); input.dispatchEvent(new Event('blur')); }, ['New']],
    ['Escape never renames, even when the field loses focus after it', (input) => { input.value = 'Other'; key(input, 'Escape'); input.dispatchEvent(new Event('blur')); }, []],
    ['blur commits', (input) => { input.value = 'Blurred'; input.dispatchEvent(new Event('blur')); }, ['Blurred']],
    ['the same title sends nothing', (input) => { input.value = 'Old '; key(input, 'Enter'); }, []],
    ['a blank title sends nothing', (input) => { input.value = '   '; key(input, 'Enter'); }, []],
  ])('%s', async (name, act, commits) => {
    const row = renameRow('Old');
    const onCommit = vi.fn(async () => {});
    const onSettled = vi.fn();
    const input = startInlineRename(row, 'Old', { onCommit, onSettled });
    expect(startInlineRename(row, 'Old', { onCommit, onSettled })).toBeNull();
    act(input);
    await vi.waitFor(() => expect(onSettled).toHaveBeenCalledTimes(1));
    expect(onCommit.mock.calls.map(([title]) => title)).toEqual(commits);
  });
});

function fakeClient(overrides = {}) {
  return {
    getAgents: vi.fn(async () => [{ id: 'main', name: '<b>Main</b>', default: true, color: 'red;background:url(x)' }]),
    getSessions: vi.fn(async () => [{ id: 's1', agentId: 'main', title: '<img src=x onerror=alert(1)>', updatedAt: 2 }]),
    switchAgent: vi.fn(async () => ({ agent: { sessionKey: 's1' }, sessions: [] })),
    listCodingAgentDrivers: vi.fn(async () => []),
    ...overrides,
  };
}

function newSidebar(client) {
  document.body.innerHTML = '<div id="session-list"></div>';
  const state = { entities: [], entityOverrides: new Map(), entityRevision: 0, sessionOwners: new Map(), selectedAgentId: null, currentSession: null, selectionGeneration: 0, nextGeneration() { this.selectionGeneration += 1; return this.selectionGeneration; } };
  return new Sidebar({ client, state, list: document.getElementById('session-list'), selectSession: vi.fn(async (id) => { state.currentSession = id; }) });
}

describe('loading the list', () => {
  beforeEach(() => localStorage.clear());

  it('shows names and titles from the gateway as text and drops an unsafe colour', async () => {
    const sidebar = newSidebar(fakeClient());
    await sidebar.loadAgents({ autoSelect: false });
    const list = sidebar.list;
    expect(list.querySelector('.agent-card-name').textContent).toBe('<b>Main</b>');
    expect(list.querySelector('.session-title').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(list.querySelector('img, b')).toBeNull();
    expect(list.querySelector('.agent-card-icon').getAttribute('style')).not.toContain('url');
  });

  it('a failed reload keeps the previous list; only a failed first load shows the hint', async () => {
    const client = fakeClient();
    const sidebar = newSidebar(client);
    await sidebar.loadAgents({ autoSelect: false });
    client.getSessions.mockRejectedValueOnce(new Error('down'));
    await sidebar.loadAgents({ autoSelect: false });
    expect(sidebar.state.entities.map((entity) => entity.id)).toEqual(['main']);
    expect(sidebar.list.querySelectorAll('.agent-session-item')).toHaveLength(1);
    expect(sidebar.list.querySelector('.sidebar-load-failed')).toBeNull();

    const first = newSidebar(fakeClient({ getAgents: vi.fn(async () => { throw new Error('down'); }) }));
    await first.loadAgents({ autoSelect: false });
    expect(first.state.entities).toEqual([]);
    expect(first.list.querySelector('.sidebar-load-failed')).not.toBeNull();
  });

  it('opens the default entity on the first load', async () => {
    const client = fakeClient();
    const sidebar = newSidebar(client);
    await sidebar.loadAgents();
    expect(client.switchAgent).toHaveBeenCalledWith('main', undefined);
    expect(sidebar.state.currentSession).toBe('s1');
  });

  it('keeps a conversation opened while the first load was on its way', async () => {
    const client = fakeClient();
    const sidebar = newSidebar(client);
    sidebar.state.currentSession = 'opened-meanwhile';
    await sidebar.loadAgents();
    expect(client.switchAgent).not.toHaveBeenCalled();
    expect(sidebar.state.currentSession).toBe('opened-meanwhile');
  });
});

describe('conversation owners', () => {
  it.each([
    ['the default agent', [{ id: 'p', kind: 'project', default: true }, { id: 'x', default: true }, { id: 'main' }], 'x'],
    ['"main" without a default', [{ id: 'a' }, { id: 'main' }], 'main'],
    ['the assistant by name', [{ id: 'a' }, { id: 'b', name: '  KESTRINE assistant ' }], 'b'],
  ])('the assistant is %s', (name, entities, expected) => {
    expect(findDefaultAssistant(entities).id).toBe(expected);
  });

  it('without an assistant nothing can be created', async () => {
    expect(() => findDefaultAssistant([{ id: 'p', kind: 'project', default: true }])).toThrow('Kestrine Assistant is unavailable.');
    const entities = [{ id: 'main', name: 'M' }, { id: 'a', name: 'A' }, { id: 'p', kind: 'project', name: 'P' }];
    expect(listOwnerOptions(entities).map((option) => `${option.kind}:${option.id}`)).toEqual(['assistant:main', 'project:p', 'agent:a']);
  });

  function controller() {
    const resolvers = [];
    const gateway = {
      createSession: vi.fn((title, room, cloud, agentId) => new Promise((resolve) => resolvers.push(() => resolve({ id: `s-${agentId}-${resolvers.length}` })))),
    };
    const owners = new ConversationOwnerController({
      gateway, getEntities: () => [{ id: 'main', default: true }, { id: 'p', kind: 'project' }], getApprovalMode: () => 'ask', activate: vi.fn(),
    });
    return { owners, gateway, resolvers };
  }

  it('two creates for the same owner share one conversation', async () => {
    const { owners, gateway, resolvers } = controller();
    const first = owners.create();
    const second = owners.create();
    await vi.waitFor(() => expect(resolvers).toHaveLength(1));
    resolvers[0]();
    expect(await first).toBe(await second);
    expect(gateway.createSession).toHaveBeenCalledTimes(1);
  });

  it('a create for another owner waits for the pending one and makes its own', async () => {
    const { owners, gateway, resolvers } = controller();
    const first = owners.create();
    const second = owners.create('p');
    await vi.waitFor(() => expect(resolvers).toHaveLength(1));
    resolvers[0]();
    expect((await first).id).toBe('s-main-1');
    await vi.waitFor(() => expect(resolvers).toHaveLength(2));
    resolvers[1]();
    expect((await second).id).toBe('s-p-2');
    expect(gateway.createSession.mock.calls.map((call) => [call[3], call[4]])).toEqual([['main', 'ask'], ['p', 'ask']]);
  });
});

describe('rendering the list', () => {
  beforeEach(() => localStorage.clear());

  const sessionsOf = (count, agentId = 'main') => Array.from({ length: count }, (_, index) => ({ id: `s${index}`, agentId, title: `T${index}`, updatedAt: 1000 - index }));

  it('six conversations show five rows and the pager; one click shows all six', async () => {
    const sidebar = newSidebar(fakeClient({ getSessions: vi.fn(async () => sessionsOf(6)) }));
    await sidebar.loadAgents({ autoSelect: false });
    expect(sidebar.list.querySelectorAll('.agent-session-item')).toHaveLength(5);
    const more = sidebar.list.querySelector('.agent-session-pagination-more');
    expect(more.textContent).toBe(t("sidebar.sessions_expand", 1, 6));
    more.click();
    expect(sidebar.list.querySelectorAll('.agent-session-item')).toHaveLength(6);
    expect(sidebar.list.querySelector('.agent-session-pagination')).toBeNull();
  });

  it('the open conversation at the twelfth row raises the limit to fifteen', async () => {
    const sidebar = newSidebar(fakeClient({ getSessions: vi.fn(async () => sessionsOf(20)) }));
    sidebar.state.currentSession = 's11';
    await sidebar.loadAgents({ autoSelect: false });
    expect(sidebar.list.querySelectorAll('.agent-session-item')).toHaveLength(15);
    expect(sidebar.list.querySelector('.agent-session-item.active').dataset.sessionId).toBe('s11');
  });

  it('no entities show only the note', async () => {
    const sidebar = newSidebar(fakeClient({ getAgents: vi.fn(async () => []) }));
    await sidebar.loadAgents({ autoSelect: false });
    expect([...sidebar.list.children].map((node) => node.className)).toEqual(['sidebar-note']);
  });

  it('a sort mode chosen in the menu is stored; pinning from the card menu moves the card to Pinned', async () => {
    const client = fakeClient({ getAgents: vi.fn(async () => [{ id: 'main', default: true, name: 'M' }, { id: 'b', name: 'B' }]) });
    const sidebar = newSidebar(client);
    await sidebar.loadAgents({ autoSelect: false });
    sidebar.list.querySelector('.sidebar-section-sort-trigger').click();
    sidebar.list.querySelector('[data-sort-mode="newest"]').click();
    expect(JSON.parse(localStorage.getItem('kestrine_sidebar_entity_sort'))).toEqual({ agents: 'newest' });
    sidebar.list.querySelector('.local-agent-card[data-agent-id="b"] .agent-card-more').click();
    const items = [...sidebar.list.querySelectorAll('.local-agent-card[data-agent-id="b"] .agent-menu-item')].map((item) => item.dataset.action);
    expect(items).toEqual(['pin']);
    sidebar.list.querySelector('.local-agent-card[data-agent-id="b"] [data-action="pin"]').click();
    expect(sidebar.list.querySelector('.local-agent-card[data-agent-id="b"]').dataset.sidebarSection).toBe('pinned');
    expect(JSON.parse(localStorage.getItem('kestrine_agent_order'))).toEqual(['b', 'main']);
  });
});

describe('switching to an agent', () => {
  it.each([
    ['the reply\'s agent name', { agent: { sessionKey: 's1', name: 'Writer' }, sessions: [] }, 'Writer'],
    ['the entity id without a name', { agent: { sessionKey: 's1' }, sessions: [] }, 'writer'],
  ])('opens the conversation naming %s for when it is empty', async (_, reply, agentName) => {
    const sidebar = newSidebar(fakeClient({ switchAgent: vi.fn(async () => reply) }));
    await sidebar.switchToAgent('writer');
    expect(sidebar.deps.selectSession).toHaveBeenCalledWith('s1', { agentName });
  });
});
