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

const lineMarkup = ({ kind, shown, oldLine, newLine }) => `<div class="${LINE_CLASSES[kind]}">`
  + `${numberCell('changes-old-line', oldLine)}${numberCell('changes-new-line', newLine)}<span class="changes-line-content">${shown}</span></div>`;

// A light line holds only its text.
const lightMarkup = ({ kind, shown }) => `<div class="${LINE_CLASSES[kind]}">${shown}</div>`;

// Blocks not yet whole -> their lines.
const pendingLines = new WeakMap();

// Every line goes in as escaped text: file contents and paths never become markup. Each block
// is parsed from one string, much cheaper than building its rows node by node. The blocks from
// `whole.first` to `whole.last` get whole lines; the others get light ones until fillDiffBlock
// makes them whole.
export function renderDiffLines(text, untracked, whole = { first: 0, last: Infinity }) {
  const code = document.createElement('div');
  code.className = 'changes-diff-code';
  const lines = [];
  eachDiffLine(text, untracked, (kind, content, oldLine, newLine) => {
    lines.push({ kind, shown: content === '' ? ' ' : escapeLine(content), oldLine, newLine });
  });
  const blocks = [];
  for (let start = 0; start < lines.length; start += BLOCK_ROWS) {
    const blockLines = lines.slice(start, start + BLOCK_ROWS);
    const block = rowBlock('changes-diff-block', blockLines.length);
    const index = blocks.length;
    if (index >= whole.first && index <= whole.last) {
      block.innerHTML = blockLines.map(lineMarkup).join('');
    } else {
      block.classList.add('changes-light-block');
      block.innerHTML = blockLines.map(lightMarkup).join('');
      pendingLines.set(block, blockLines);
    }
    blocks.push(block);
  }
  code.append(...blocks);
  return code;
}

// Makes a block of light lines whole; a whole block stays as it is.
export function fillDiffBlock(block) {
  const lines = pendingLines.get(block);
  if (lines === undefined) return;
  pendingLines.delete(block);
  block.classList.remove('changes-light-block');
  block.innerHTML = lines.map(lineMarkup).join('');
}
