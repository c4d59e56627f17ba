import { describe, expect, it } from 'vitest';
import { decodeRememberedFolder } from '../src/panel/files/stored-folder.js';
import { folderTabTitle } from '../src/panel/files/tab-title.js';
import { encodeWorkspaceDirectory, panelWorkspaceKey } from '../src/panel/workspace.js';

const project = { scopeKey: 'session:s1', projectId: 'p1', directory: '/work/app/', directories: ['/work/app/', 'D:\\Extra'] };
const outputOnly = { scopeKey: 'draft:none', directory: '/out', directories: [] };
const bare = { scopeKey: 'default', directories: [] };
const key = panelWorkspaceKey(project);

describe('remembered folder of a pane', () => {
  it.each([
    ['nothing stored', null, project, null],
    ['the encoded folder of the same workspace', encodeWorkspaceDirectory(project, '/work/app/src'), project, '/work/app/src'],
    ['a folder kept exactly as stored', JSON.stringify({ workspaceKey: key, directory: ' /work/app/x ' }), project, ' /work/app/x '],
    ['the same workspace key after normalizing its folders', encodeWorkspaceDirectory({ ...project, directory: '/work/app', directories: ['/work/app', 'd:/extra/'] }, '/work/app/src'), project, '/work/app/src'],
    ['a folder of another workspace', encodeWorkspaceDirectory(outputOnly, '/out/a'), project, null],
    ['a blank folder', JSON.stringify({ workspaceKey: key, directory: '  ' }), project, null],
    ['a folder that is not text', JSON.stringify({ workspaceKey: key, directory: 7 }), project, null],
    ['a record without its workspace key', JSON.stringify({ directory: '/work/app' }), project, null],
    ['other JSON values', JSON.stringify('/work/app'), project, null],
    ['a JSON array', JSON.stringify([key, '/work/app']), project, null],
    ['a bare path inside a project folder', '/work/app/lib', project, '/work/app/lib'],
    ['a bare drive path inside the second folder, any case', 'd:\\EXTRA\\deep', project, 'd:\\EXTRA\\deep'],
    ['a bare path beside the project folder', '/work/application', project, null],
    ['a bare path inside the output folder when there are no project folders', '/out/x', outputOnly, '/out/x'],
    ['a bare path with no folder to hold it', '/anything', bare, null],
  ])('%s', (_, stored, workspace, expected) => {
    expect(decodeRememberedFolder(stored, workspace)).toBe(expected);
  });
});

describe('tab text of a folder', () => {
  it.each([
    ['/Users/me/project', 'project'],
    ['/Users/me/project/', 'project'],
    ['C:\\Work\\proj\\', 'proj'],
    ['docs', 'docs'],
    ['/', '/'],
  ])('%s reads %s', (folder, expected) => {
    expect(folderTabTitle(folder)).toBe(expected);
  });
});
