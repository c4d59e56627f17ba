// Turns a diff text (or an untracked file's content) into numbered rows.

import { fillRowBlocks } from '../../util/row-blocks.js';

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

function splitLines(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

// Rows of {kind, oldLine, newLine, content}; a missing number is null.
export function classifyDiffLines(text, untracked) {
  let oldLine = 0;
  let newLine = 0;
  let inHunk = false;
  const row = (kind, content, oldNumber = null, newNumber = null) => ({ kind, content, oldLine: oldNumber, newLine: newNumber });
  return splitLines(text).map((line) => {
    if (untracked) {
      newLine += 1;
      return row('added', `+${line}`, null, newLine);
    }
    const hunk = HUNK_HEADER.exec(line);
    if (hunk) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[2]);
      inHunk = true;
      return row('hunk', line);
    }
    if (inHunk && line.startsWith('+')) return row('added', line, null, newLine++);
    if (inHunk && line.startsWith('-')) return row('removed', line, oldLine++);
    if (inHunk && line.startsWith(' ')) return row('context', line, oldLine++, newLine++);
    if (line.startsWith('diff ')) inHunk = false;
    return row('meta', line);
  });
}

// Untracked content is binary only as the host's marker; a diff when Git said so.
export function isBinaryDiff(text, untracked) {
  if (untracked) return text === 'Binary file';
  return splitLines(text).some((line) => line.startsWith('Binary files') || line === 'GIT binary patch');
}

let lineTemplate = null;

// One row of three cells, each holding one text node, cloned for every line.
function diffLineTemplate() {
  if (lineTemplate) return lineTemplate;
  lineTemplate = document.createElement('div');
  for (const className of ['changes-line-number changes-old-line', 'changes-line-number changes-new-line', 'changes-line-content']) {
    const cell = document.createElement('span');
    cell.className = className;
    cell.append(document.createTextNode(''));
    lineTemplate.append(cell);
  }
  return lineTemplate;
}

// Every line goes in as text: file contents and paths never become markup.
export function renderDiffLines(text, untracked) {
  const code = document.createElement('div');
  code.className = 'changes-diff-code';
  const template = diffLineTemplate();
  const rows = classifyDiffLines(text, untracked).map((line) => {
    const row = template.cloneNode(true);
    row.className = `changes-diff-line changes-diff-${line.kind}`;
    const [oldCell, newCell, content] = row.childNodes;
    if (line.oldLine !== null) oldCell.firstChild.data = String(line.oldLine);
    if (line.newLine !== null) newCell.firstChild.data = String(line.newLine);
    content.firstChild.data = line.content === '' ? ' ' : line.content;
    return row;
  });
  code.append(...fillRowBlocks([], rows, 'changes-diff-block'));
  return code;
}
