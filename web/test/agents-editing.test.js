// Folder identity of projects, what the entity editor sends, and the assignment card texts.
import { describe, expect, it } from 'vitest';
import { addFolder, makePrimary, removeFolder, sameFolder } from '../src/agents/folders.js';
import { entityRequest } from '../src/agents/payload.js';
import { formatAssignmentTime, requestPreview } from '../src/agents/assignments.js';
import { archiveRefusal } from '../src/agents/archive.js';

describe('project folders', () => {
  it.each([
    ['/home/ann/code', '/home/ann/code/', true],
    ['/home/ann/code', '  /home/ann/code//  ', true],
    ['/home/ann/code', '/home/ann/Code', false],
    ['/', '//', true],
    ['C:\\Work\\App', 'c:/work/app/', true],
    ['C:\\Work\\App', 'C:\\Work\\App\\', true],
    ['\\\\server\\Share', '\\\\SERVER\\share', true],
    ['C:\\Work\\App', 'C:\\Work\\Apps', false],
  ])('%j and %j are the same folder: %s', (a, b, same) => {
    expect(sameFolder(a, b)).toBe(same);
  });

  it('adds trimmed folders, refuses blanks and duplicates, and keeps the primary first', () => {
    let folders = addFolder([], '  /srv/one ');
    expect(folders).toEqual(['/srv/one']);
    expect(addFolder(folders, '/srv/one/')).toBeNull();
    expect(addFolder(folders, '   ')).toBeNull();
    folders = addFolder(addFolder(folders, '/srv/two'), '/srv/three');
    expect(makePrimary(folders, 2)).toEqual(['/srv/three', '/srv/one', '/srv/two']);
    expect(removeFolder(folders, 0)).toEqual(['/srv/two', '/srv/three']);
  });
});

describe('entity requests', () => {
  const project = { kind: 'project', name: ' Site ', description: '  ', color: '#3b82f6', rules: '  ', folders: ['/a', '/b'], icon: 'tabler:folder', systemPrompt: 'x' };
  const agent = { kind: 'agent', name: 'Writer', description: 'Drafts', color: '', icon: ' tabler:pencil ', systemPrompt: '  ', folders: [] };

  it('creating omits empty rules and prompts and sends the folders split', () => {
    expect(entityRequest(null, project)).toEqual({
      type: 'agents.create', payload: { id: '', kind: 'project', name: 'Site', color: '#3b82f6', workspace: '/a', extraWorkspaces: ['/b'] },
    });
    expect(entityRequest(null, agent)).toEqual({
      type: 'agents.create', payload: { id: '', kind: 'agent', name: 'Writer', description: 'Drafts', icon: 'tabler:pencil' },
    });
  });

  it('editing sends cleared rules and prompts as empty texts', () => {
    expect(entityRequest('site', project)).toEqual({
      type: 'agents.update',
      payload: { agentId: 'site', updates: { name: 'Site', color: '#3b82f6', workspace: '/a', extraWorkspaces: ['/b'], defaultRules: '' } },
    });
    expect(entityRequest('writer', agent).payload.updates).toEqual({ name: 'Writer', description: 'Drafts', icon: 'tabler:pencil', systemPrompt: '' });
  });
});

describe('assignment cards', () => {
  const card = (text) => ({ requests: text === undefined ? [] : [{ text }] });

  it('previews the first request on one line, cut after 60 characters', () => {
    const sixty = 'a'.repeat(60);
    expect(requestPreview(card(sixty)).text).toBe(sixty);
    expect(requestPreview(card(`${sixty}b`)).text).toBe(`${sixty}…`);
    expect(requestPreview(card('  hello \n\t there  '))).toEqual({ text: 'hello there', full: 'hello there' });
    expect(requestPreview(card()).full).toBe('');
  });

  it.each([
    ['sixty emoji are shown whole', '😀'.repeat(60), '😀'.repeat(60)],
    ['a sixty-first emoji is cut off whole', '😀'.repeat(61), `${'😀'.repeat(60)}…`],
    ['an emoji that ends the sixty stays whole', `${'a'.repeat(59)}😀b`, `${'a'.repeat(59)}😀…`],
  ])('counts characters, not UTF-16 units: %s', (_, text, shown) => {
    expect(requestPreview(card(text)).text).toBe(shown);
  });

  it('shows the time alone today and with month and day otherwise', () => {
    const now = new Date(2026, 4, 20, 18, 0);
    expect(formatAssignmentTime(new Date(2026, 4, 20, 9, 5).getTime(), now)).toBe('09:05');
    expect(formatAssignmentTime(new Date(2026, 4, 19, 23, 59).getTime(), now)).toBe('5/19 23:59');
    expect(formatAssignmentTime(0, now)).toBe('');
  });

  it('the default entity, "main" and built-in ones cannot be archived', () => {
    expect(archiveRefusal({ id: 'main', name: 'Assistant' })).toMatch(/Assistant/);
    expect(archiveRefusal({ id: 'x', name: 'X', default: true })).toMatch(/X/);
    expect(archiveRefusal({ id: 'd', name: 'Designer', locked: true })).toMatch(/Designer/);
    expect(archiveRefusal({ id: 'mine', name: 'Mine' })).toBeNull();
  });
});
