// Turns a diff text (or an untracked file's content) into numbered rows.

import { BLOCK_ROWS, rowBlock } from '../../util/row-blocks.js';

const HUNK_HEADER = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;

// Reads a diff line by line, one trailing carriage return cut from each, without splitting the
// whole text first. After next() the fields describe the line read (a missing number is null);
// mark() is where the following line starts, from which a new reader continues the same way.
class DiffLineReader {
  constructor(text, untracked, { offset = 0, oldLine = 0, newLine = 0, inHunk = false } = {}) {
    this.text = text;
    this.untracked = untracked;
    this.offset = offset;
    this.nextOld = oldLine;
    this.nextNew = newLine;
    this.inHunk = inHunk;
    this.kind = '';
    this.content = '';
    this.oldLine = null;
    this.newLine = null;
  }

  done() {
    return this.offset >= this.text.length;
  }

  mark() {
    return { offset: this.offset, oldLine: this.nextOld, newLine: this.nextNew, inHunk: this.inHunk };
  }

  next() {
    const { text, offset } = this;
    if (offset >= text.length) return false;
    let end = text.indexOf('\n', offset);
    if (end === -1) end = text.length;
    const cut = end > offset && text.charCodeAt(end - 1) === 13 ? end - 1 : end;
    this.offset = end + 1;
    this.classify(text.slice(offset, cut));
    return true;
  }

  classify(line) {
    if (this.untracked) {
      this.nextNew += 1;
      this.take('added', `+${line}`, null, this.nextNew);
      return;
    }
    const first = line[0];
    const hunk = first === '@' && line[1] === '@' ? HUNK_HEADER.exec(line) : null;
    if (hunk) {
      this.nextOld = Number(hunk[1]);
      this.nextNew = Number(hunk[2]);
      this.inHunk = true;
      this.take('hunk', line, null, null);
    } else if (this.inHunk && first === '+') {
      this.take('added', line, null, this.nextNew++);
    } else if (this.inHunk && first === '-') {
      this.take('removed', line, this.nextOld++, null);
    } else if (this.inHunk && first === ' ') {
      this.take('context', line, this.nextOld++, this.nextNew++);
    } else {
      if (line.startsWith('diff ')) this.inHunk = false;
      this.take('meta', line, null, null);
    }
  }

  take(kind, content, oldLine, newLine) {
    this.kind = kind;
    this.content = content;
    this.oldLine = oldLine;
    this.newLine = newLine;
  }
}

// Rows of {kind, oldLine, newLine, content}; a missing number is null.
export function classifyDiffLines(text, untracked) {
  const rows = [];
  const reader = new DiffLineReader(text, untracked);
  while (reader.next()) {
    const { kind, content, oldLine, newLine } = reader;
    rows.push({ kind, content, oldLine, newLine });
  }
  return rows;
}

const startsSomeLine = (text, prefix) => text.startsWith(prefix) || text.includes(`\n${prefix}`);
const BINARY_PATCH_LINE = /(?:^|\n)GIT binary patch\r?(?:\n|$)/;

// Untracked content is binary only as the host's marker; a diff when Git said so.
export function isBinaryDiff(text, untracked) {
  if (untracked) return text === 'Binary file';
  return startsSomeLine(text, 'Binary files') || BINARY_PATCH_LINE.test(text);
}

const LINE_CLASSES = Object.fromEntries(['hunk', 'added', 'removed', 'context', 'meta']
  .map((kind) => [kind, `changes-diff-line changes-diff-${kind}`]));

// Markup escapes of a line's text. A carriage return goes in as a reference, which the parser
// keeps as it is; a NUL, which the parser would drop, shows as U+FFFD.
const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '\r': '&#13;', '\0': '&#0;' };
const escapeLine = (text) => text.replace(/[&<>\r\0]/g, (ch) => ESCAPES[ch]);

const numberCell = (className, number) => `<span class="changes-line-number ${className}">${number ?? ''}</span>`;

const lineMarkup = ({ kind, content, oldLine, newLine }) => `<div class="${LINE_CLASSES[kind]}">`
  + `${numberCell('changes-old-line', oldLine)}${numberCell('changes-new-line', newLine)}`
  + `<span class="changes-line-content">${content === '' ? ' ' : escapeLine(content)}</span></div>`;

// Reads up to a block of lines into `block` as whole lines, parsed from one string (much
// cheaper than building them node by node); the number read.
function readWholeLines(reader, block) {
  let markup = '';
  let count = 0;
  while (count < BLOCK_ROWS && reader.next()) {
    markup += lineMarkup(reader);
    count += 1;
  }
  block.innerHTML = markup;
  return count;
}

// A light line is one element holding only its text, cloned from its kind's shape: no markup
// to escape or parse. The text is what the whole line's parsed markup would hold.
let lightShapes = null;

function lightLine(kind, content) {
  lightShapes ??= Object.fromEntries(Object.entries(LINE_CLASSES).map(([name, className]) => {
    const shape = document.createElement('div');
    shape.className = className;
    return [name, shape];
  }));
  const line = lightShapes[kind].cloneNode(false);
  line.textContent = content === '' ? ' ' : content.replaceAll('\0', '\ufffd');
  return line;
}

function readLightLines(reader, block) {
  let count = 0;
  while (count < BLOCK_ROWS && reader.next()) {
    block.append(lightLine(reader.kind, reader.content));
    count += 1;
  }
  return count;
}

// Blocks not yet whole -> where their lines start in their diff.
const pendingLines = new WeakMap();

// Every line goes in as text: file contents and paths never become markup. The blocks from
// `whole.first` to `whole.last` get whole lines; the others get light ones until fillDiffBlock
// makes them whole, reading their lines again from where they start.
export function renderDiffLines(text, untracked, whole = { first: 0, last: Infinity }) {
  const code = document.createElement('div');
  code.className = 'changes-diff-code';
  const reader = new DiffLineReader(text, untracked);
  for (let index = 0; !reader.done(); index += 1) {
    const block = rowBlock('changes-diff-block', BLOCK_ROWS);
    if (index >= whole.first && index <= whole.last) {
      setBlockRows(block, readWholeLines(reader, block));
    } else {
      const start = reader.mark();
      block.classList.add('changes-light-block');
      setBlockRows(block, readLightLines(reader, block));
      pendingLines.set(block, { text, untracked, start });
    }
    code.append(block);
  }
  return code;
}

function setBlockRows(block, count) {
  if (count !== BLOCK_ROWS) block.style.setProperty('--block-rows', String(count));
}

// Makes a block of light lines whole; a whole block stays as it is.
export function fillDiffBlock(block) {
  const pending = pendingLines.get(block);
  if (pending === undefined) return;
  pendingLines.delete(block);
  block.classList.remove('changes-light-block');
  readWholeLines(new DiffLineReader(pending.text, pending.untracked, pending.start), block);
}
