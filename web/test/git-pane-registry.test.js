// The page-wide Git operation registry: one operation per directory, announced on document.
import { afterEach, describe, expect, it } from 'vitest';
import { announceProjectGitChanged, beginGitOperation, isGitOperationRunning } from '../src/git/operation-registry.js';

const heard = [];
const listener = (event) => heard.push(event.detail);
document.addEventListener('kestrine:git-operation-changed', listener);

afterEach(() => {
  heard.length = 0;
});

describe('Git operation registry', () => {
  it('holds one operation per directory, whatever its spelling', () => {
    const release = beginGitOperation('C:\\Work\\Repo\\');
    expect(isGitOperationRunning('c:/work/repo')).toBe(true);
    expect(beginGitOperation('c:/work/repo/')).toBeNull();
    expect(isGitOperationRunning('/other')).toBe(false);
    const other = beginGitOperation('/other');
    expect(other).toBeTypeOf('function');
    release();
    other();
    expect(isGitOperationRunning('c:/work/repo')).toBe(false);
    expect(isGitOperationRunning('/other')).toBe(false);
  });

  it('announces busy and idle with the directory as given, once per release', () => {
    const release = beginGitOperation('/Repo/');
    beginGitOperation('/Repo');
    release();
    release();
    expect(heard).toEqual([
      { directory: '/Repo/', busy: true },
      { directory: '/Repo/', busy: false },
    ]);
    const again = beginGitOperation('/Repo');
    expect(again).toBeTypeOf('function');
    again();
  });

  it('keeps case for POSIX paths', () => {
    const release = beginGitOperation('/Users/Me/repo');
    expect(isGitOperationRunning('/users/me/repo')).toBe(false);
    release();
  });

  it('announces a changed repository with a reason only when one is given', () => {
    const changes = [];
    const record = (event) => changes.push(event.detail);
    document.addEventListener('kestrine:project-git-changed', record);
    announceProjectGitChanged('/repo');
    announceProjectGitChanged('/repo', 'branch');
    document.removeEventListener('kestrine:project-git-changed', record);
    expect(changes).toStrictEqual([{ directory: '/repo' }, { directory: '/repo', reason: 'branch' }]);
  });
});
