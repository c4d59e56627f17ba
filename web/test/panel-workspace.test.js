import { describe, expect, it, vi } from 'vitest';
import {
  encodeWorkspaceDirectory, isPathInside, normalizeWorkspacePath, panelWorkspaceKey, resolvePanelWorkspace,
} from '../src/panel/workspace.js';
import { acquirePanelOverlay, isPanelOverlayOpen, onPanelOverlayChange, releasePanelOverlay } from '../src/panel/overlay.js';

describe('workspace paths', () => {
  it.each([
    ['C:\\Work\\', 'c:/work'],
    ['c:/work', 'c:/work'],
    ['/Users/Me/', '/Users/Me'],
    ['  /srv/site//  ', '/srv/site'],
    ['\\\\Server\\Share\\Dir', '//server/share/dir'],
    ['/', '/'],
    ['   ', '/'],
    ['relative/Dir/', 'relative/Dir'],
  ])('normalizes %j to %j', (path, expected) => {
    expect(normalizeWorkspacePath(path)).toBe(expected);
  });

  it.each([
    ['/a/b', '/a/b', true],
    ['/a/b/c.txt', '/a/b/', true],
    ['/a/bc', '/a/b', false],
    ['/anything', '/', true],
    ['C:\\Work\\Notes.md', 'c:/work', true],
    ['/A/b', '/a', false],
  ])('isPathInside(%j, %j) is %s', (path, directory, expected) => {
    expect(isPathInside(path, directory)).toBe(expected);
  });
});

describe('resolvePanelWorkspace', () => {
  const project = { id: 'p1', kind: 'project', workspace: '/a/b/', extraWorkspaces: ['/a/b', ' ', null, '/c'] };
  const agent = { id: 'agent1', kind: 'agent', workspace: '/ignored' };
  const owners = new Map([['s1', 'p1'], ['s2', 'agent1']]);
  const entities = [agent, project];

  it('keeps the first of repeated project directories unnormalized and leaves out blank entries', () => {
    const workspace = resolvePanelWorkspace({ sessionId: 's1', sessionOwners: owners, entities, outputDirectory: '/out' });
    expect(workspace).toEqual({ scopeKey: 'session:s1', projectId: 'p1', directory: '/a/b/', directories: ['/a/b/', '/c'] });
  });

  it.each([
    ['a session owned by an agent, with an output folder', { sessionId: 's2', outputDirectory: '  /out  ' },
      { scopeKey: 'session:s2', directory: '/out', directories: [] }],
    ['a draft of the selected project (the session map is not consulted)', { selectedAgentId: 'p1' },
      { scopeKey: 'draft:p1', projectId: 'p1', directory: '/a/b/', directories: ['/a/b/', '/c'] }],
    ['a draft without owner or output folder', { outputDirectory: ' ' }, { scopeKey: 'draft:none', directories: [] }],
    ['a session whose owner is unknown', { sessionId: 's9', selectedAgentId: 'p1' }, { scopeKey: 'session:s9', directories: [] }],
  ])('resolves %s', (_name, input, expected) => {
    expect(resolvePanelWorkspace({ sessionOwners: owners, entities, ...input })).toEqual(expected);
  });

  it('gives equal keys for workspaces that differ only in path spelling', () => {
    const a = { scopeKey: 'session:s1', projectId: 'p1', directory: 'C:\\Work\\', directories: ['C:\\Work\\'] };
    const b = { scopeKey: 'session:s1', projectId: 'p1', directory: 'c:/work', directories: ['c:/work'] };
    expect(panelWorkspaceKey(a)).toBe(panelWorkspaceKey(b));
    expect(panelWorkspaceKey({ scopeKey: 'draft:none', directories: [] })).toBe('["draft:none",null,null,[]]');
    expect(JSON.parse(encodeWorkspaceDirectory(a, '/x'))).toEqual({ workspaceKey: panelWorkspaceKey(a), directory: '/x' });
  });
});

describe('overlay counter', () => {
  it('tells listeners once when the first overlay opens and once when the last closes, past a throwing listener', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const heard = [];
    const removeThrowing = onPanelOverlayChange(() => { throw new Error('listener'); });
    const remove = onPanelOverlayChange((open) => heard.push(open));
    releasePanelOverlay();
    acquirePanelOverlay();
    acquirePanelOverlay();
    releasePanelOverlay();
    expect(isPanelOverlayOpen()).toBe(true);
    releasePanelOverlay();
    releasePanelOverlay();
    expect(isPanelOverlayOpen()).toBe(false);
    expect(heard).toEqual([true, false]);
    expect(error.mock.calls.map((call) => call[0])).toEqual(['[Overlay] Listener failed:', '[Overlay] Listener failed:']);
    remove();
    removeThrowing();
    acquirePanelOverlay();
    releasePanelOverlay();
    expect(heard).toEqual([true, false]);
    error.mockRestore();
  });
});
