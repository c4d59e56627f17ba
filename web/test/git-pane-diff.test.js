// Group membership of status entries and the numbering of diff rows.
import { describe, expect, it } from 'vitest';
import { classifyDiffLines, fillDiffBlock, isBinaryDiff, renderDiffLines } from '../src/git/changes-pane/diff-lines.js';
import { entryInGroup, entryLetter, resolveChangesTarget } from '../src/git/changes-pane/target.js';

describe('group membership', () => {
  it.each([
    ['M', ' ', { unstaged: false, staged: true }, 'M', null],
    [' ', 'M', { unstaged: true, staged: false }, null, 'M'],
    ['M', 'M', { unstaged: true, staged: true }, 'M', 'M'],
    ['?', '?', { unstaged: true, staged: false }, null, '?'],
    ['!', '!', { unstaged: false, staged: false }, null, null],
    ['A', 'D', { unstaged: true, staged: true }, 'A', 'D'],
    ['R', ' ', { unstaged: false, staged: true }, 'R', null],
  ])('index %j, worktree %j', (index, worktree, groups, stagedLetter, unstagedLetter) => {
    const entry = { path: 'f', index, worktree };
    expect({ unstaged: entryInGroup(entry, 'unstaged'), staged: entryInGroup(entry, 'staged') }).toEqual(groups);
    if (stagedLetter) expect(entryLetter(entry, 'staged')).toBe(stagedLetter);
    if (unstagedLetter) expect(entryLetter(entry, 'unstaged')).toBe(unstagedLetter);
  });
});

describe('targets', () => {
  const workspace = { scopeKey: 'session:1', projectId: 'p1', directories: ['C:\\Work\\Repo\\', '/srv/b'] };

  it('resolve to the workspace spelling of a listed directory of the same project', () => {
    expect(resolveChangesTarget({ projectId: 'p1', directory: 'c:/work/repo' }, workspace))
      .toEqual({ projectId: 'p1', directory: 'C:\\Work\\Repo\\' });
    expect(resolveChangesTarget({ projectId: 'p2', directory: '/srv/b' }, workspace)).toBeNull();
    expect(resolveChangesTarget({ projectId: 'p1', directory: '/srv/B' }, workspace)).toBeNull();
    expect(resolveChangesTarget({ projectId: undefined, directory: '/srv/b' }, { ...workspace, projectId: undefined })).toBeNull();
  });
});

const numbers = (rows) => rows.map(({ kind, oldLine, newLine }) => [kind, oldLine, newLine]);

describe('diff rows', () => {
  it('number context, added and removed lines from the hunk header', () => {
    const text = [
      'diff --git a/f b/f', 'index 1..2 100644', '--- a/f', '+++ b/f',
      '@@ -10,3 +12,4 @@ function name', ' same', '+added', '-removed', ' tail', '\\ No newline at end of file',
      'diff --git a/g b/g', '+++ b/g', '',
    ].join('\r\n');
    expect(numbers(classifyDiffLines(text, false))).toEqual([
      ['meta', null, null], ['meta', null, null], ['meta', null, null], ['meta', null, null],
      ['hunk', null, null], ['context', 10, 12], ['added', null, 13], ['removed', 11, null], ['context', 12, 14],
      ['meta', null, null], ['meta', null, null], ['meta', null, null],
    ]);
  });

  it('show untracked content as added lines numbered from 1', () => {
    const rows = classifyDiffLines('one\n@@ -1 +1 @@\n\n', true);
    expect(rows.map((row) => [row.kind, row.newLine, row.content])).toEqual([
      ['added', 1, '+one'], ['added', 2, '+@@ -1 +1 @@'], ['added', 3, '+'],
    ]);
  });

  it('recognise binary results', () => {
    expect(isBinaryDiff('Binary file', true)).toBe(true);
    expect(isBinaryDiff('Binary files differ', true)).toBe(false);
    expect(isBinaryDiff('diff --git a/x b/x\nBinary files a/x and b/x differ\n', false)).toBe(true);
    expect(isBinaryDiff('diff --git a/x b/x\nGIT binary patch\r\n', false)).toBe(true);
    expect(isBinaryDiff('Binary file', false)).toBe(false);
  });

  it('render lines as text, an empty line as one space', () => {
    const code = renderDiffLines('@@ -1 +1 @@\n-<img src=x onerror=alert(1)>\n\n', false);
    expect(code.querySelector('img')).toBeNull();
    const rows = [...code.querySelectorAll('.changes-diff-line')];
    expect(rows.map((row) => row.className)).toEqual([
      'changes-diff-line changes-diff-hunk', 'changes-diff-line changes-diff-removed', 'changes-diff-line changes-diff-meta',
    ]);
    expect(rows[1].querySelector('.changes-line-content').textContent).toBe('-<img src=x onerror=alert(1)>');
    expect(rows[1].querySelector('.changes-old-line').textContent).toBe('1');
    expect(rows[2].querySelector('.changes-line-content').textContent).toBe(' ');
  });

  it.each([
    ['markup', '+</span><b>bold</b><span class="changes-old-line">9'],
    ['character references', '+&amp; &lt; &#13; &nbsp;'],
    ['a carriage return inside the line', '+left\rright'],
    ['quotes and a non-breaking space', '+"a" \'b\' \u00a0c'],
  ])('keep %s in a line exactly as its text', (_name, line) => {
    const code = renderDiffLines(`@@ -1 +1 @@\n${line}\n`, false);
    const rows = [...code.querySelectorAll('.changes-diff-line')];
    expect(rows).toHaveLength(2);
    expect(code.querySelector('b')).toBeNull();
    expect(rows[1].querySelector('.changes-line-content').textContent).toBe(line);
    expect(rows[1].querySelector('.changes-new-line').textContent).toBe('1');
    expect(rows[1].querySelectorAll('span')).toHaveLength(3);
  });
  it('fill far blocks later with the same lines, numbers and texts as blocks built whole', () => {
    const body = Array.from({ length: 150 }, (_, index) => [' same', '+add\r', '-gone\u0000', '\\ No newline'][index % 4]);
    const text = ['diff --git a/f b/f', '@@ -5,9 +7,9 @@', ...body.slice(0, 90), '@@ -200 +300 @@ tail', ...body.slice(90), ''].join('\n');
    const lines = (code) => [...code.querySelectorAll('.changes-diff-line')].map((row) => [row.className, row.innerHTML]);
    const wholeCode = renderDiffLines(text, false);
    const lightCode = renderDiffLines(text, false, { first: 0, last: 0 });
    expect(lightCode.querySelectorAll('.changes-light-block')).toHaveLength(2);
    const lightTexts = [...lightCode.querySelectorAll('.changes-light-block > .changes-diff-line')].map((row) => row.textContent);
    expect(lightTexts).toEqual([...wholeCode.querySelectorAll('.changes-line-content')].slice(64).map((cell) => cell.textContent));
    for (const block of lightCode.children) fillDiffBlock(block);
    expect(lightCode.querySelector('.changes-light-block')).toBeNull();
    expect(lines(lightCode)).toEqual(lines(wholeCode));
    expect([...lightCode.children].map((block) => block.style.getPropertyValue('--block-rows'))).toEqual(['64', '64', '25']);
  });
});
