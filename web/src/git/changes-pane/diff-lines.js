// Turns a diff text (or an untracked file's content) into numbered rows.

import { BLOCK_ROWS, rowBlock } from '../../util/row-blocks.js';

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

function splitLines(text) {
  const lines = text.split('\n');
  if (lines.at(-1) === '') lines.pop();
  return lines.map((line) => (line.endsWith('\r') ? line.slice(0, -1) : line));
}

// Calls visit(kind, content, oldLine, newLine) for every line; a missing number is null.
function eachDiffLine(text, untracked, visit) {
  let oldLine = 0;
  let newLine = 0;
  let inHunk = false;
  for (const line of splitLines(text)) {
    if (untracked) {
      newLine += 1;
      visit('added', `+${line}`, null, newLine);
      continue;
    }
    const hunk = line.startsWith('@@') ? HUNK_HEADER.exec(line) : null;
    if (hunk) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[2]);
      inHunk = true;
      visit('hunk', line, null, null);
    } else if (inHunk && line.startsWith('+')) {
      visit('added', line, null, newLine++);
    } else if (inHunk && line.startsWith('-')) {
      visit('removed', line, oldLine++, null);
    } else if (inHunk && line.startsWith(' ')) {
      visit('context', line, oldLine++, newLine++);
    } else {
      if (line.startsWith('diff ')) inHunk = false;
      visit('meta', line, null, null);
    }
  }
}

// Rows of {kind, oldLine, newLine, content}; a missing number is null.
export function classifyDiffLines(text, untracked) {
  const rows = [];
  eachDiffLine(text, untracked, (kind, content, oldLine, newLine) => rows.push({ kind, content, oldLine, newLine }));
  return rows;
}

// Untracked content is binary only as the host's marker; a diff when Git said so.
export function isBinaryDiff(text, untracked) {
  if (untracked) return text === 'Binary file';
  return splitLines(text).some((line) => line.startsWith('Binary files') || line === 'GIT binary patch');
}

const LINE_CLASSES = Object.fromEntries(['hunk', 'added', 'removed', 'context', 'meta']
  .map((kind) => [kind, `changes-diff-line changes-diff-${kind}`]));

// Markup escapes of a line's text. A carriage return goes in as a reference, which the parser
// keeps as it is; a NUL, which the parser would drop, shows as U+FFFD.
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\r': '&#13;', '\0': '&#0;' };
const escapeLine = (text) => text.replace(/[&<>\r\0]/g, (ch) => ESCAPES[ch]);

const numberCell = (className, number) => `<span class="changes-line-number ${className}">${number ?? ''}</span>`;

// Every line goes in as escaped text: file contents and paths never become markup. Each block
// is parsed from one string, much cheaper than building its rows node by node.
export function renderDiffLines(text, untracked) {
  const code = document.createElement('div');
  code.className = 'changes-diff-code';
  const lines = [];
  eachDiffLine(text, untracked, (kind, content, oldLine, newLine) => {
    lines.push(`<div class="${LINE_CLASSES[kind]}">${numberCell('changes-old-line', oldLine)}${numberCell('changes-new-line', newLine)}`
      + `<span class="changes-line-content">${content === '' ? ' ' : escapeLine(content)}</span></div>`);
  });
  const blocks = [];
  for (let start = 0; start < lines.length; start += BLOCK_ROWS) {
    const block = rowBlock('changes-diff-block', Math.min(BLOCK_ROWS, lines.length - start));
    block.innerHTML = lines.slice(start, start + BLOCK_ROWS).join('');
    blocks.push(block);
  }
  code.append(...blocks);
  return code;
}
