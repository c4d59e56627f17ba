// Renders a growing Markdown answer without re-rendering what is already settled: text up to
// the last blank line that ends a block outside a code fence, and a closed fence, is rendered
// once and kept; only the tail after it is rendered again on each frame and at the end, so the
// cost per token does not grow with the answer. An open fence in the tail is drawn a few lines
// at a time, so a long code block costs the same per token as prose.

import { highlightCodePart, renderMarkdown } from '../markdown/index.js';

// The same fence rule as the renderer's: a closing fence repeats the opening run.
const fenceOpening = /^( {0,3})(`{3,}(?=[^`]*$)|~{3,})(.*)$/;
// An indented line or a list marker may belong to the list above the blank line.
const listContinuation = /^(\s|[*+-](\s|$)|\d{1,9}[.)](\s|$))/;
const listStart = /[\s\d*+-]/;
// Complete lines of an open fence held back while they end inside a multi-line construct,
// and the longest unfinished line redrawn as a whole.
const pendingLimit = 2048;

function fenceCloses(line, fence) {
  const rest = line.replace(/^ {0,3}/, '');
  return rest.startsWith(fence.run) && /^[~`]* *$/.test(rest.slice(fence.run.length));
}

// The code the renderer shows for an open fence: the last line end is dropped, and one kept
// where the code is empty or ends in a blank line.
function shownCode(code) {
  if (!code) return '';
  const shown = code.endsWith('\n') ? code.slice(0, -1) : code;
  return shown === '' || shown.endsWith('\n') ? `${shown}\n` : shown;
}

// An open fence drawn as its code grows: complete lines are highlighted once and kept, and
// only what follows them is drawn again.
class OpenFence {
  constructor(tail, opening) {
    tail.innerHTML = renderMarkdown(`${opening}\n`);
    this.language = fenceOpening.exec(opening)?.[3] ?? '';
    this.code = tail.querySelector('pre code, pre.mermaid-source');
    this.settled = 0;
    this.settledNodes = 0;
    // A settled part's last line end is shown only once more code follows it.
    this.heldNewline = false;
  }

  get ready() {
    return this.code !== null;
  }

  update(source) {
    const code = source.replace(/\r\n?/g, '\n');
    const pending = code.slice(this.settled);
    const lastNewline = pending.lastIndexOf('\n');
    if (lastNewline !== -1) {
      const lines = pending.slice(0, lastNewline + 1);
      const part = highlightCodePart(lines, this.language);
      if (part.complete || lines.length > pendingLimit) this.settle(part.html, lines.length);
    } else if (pending.length > pendingLimit) {
      this.settle(highlightCodePart(pending, this.language).html, pending.length);
    }
    this.drawPending(code);
  }

  settle(html, length) {
    this.removePending();
    if (this.heldNewline) this.code.append('\n');
    this.heldNewline = html.endsWith('\n');
    this.code.insertAdjacentHTML('beforeend', this.heldNewline ? html.slice(0, -1) : html);
    this.settled += length;
    this.settledNodes = this.code.childNodes.length;
  }

  drawPending(code) {
    this.removePending();
    let rest = shownCode(code).slice(this.settled - (this.heldNewline ? 1 : 0));
    if (rest.startsWith('\n')) {
      this.code.append('\n');
      rest = rest.slice(1);
    }
    if (rest) this.code.insertAdjacentHTML('beforeend', highlightCodePart(rest, this.language).html);
  }

  removePending() {
    while (this.code.childNodes.length > this.settledNodes) this.code.lastChild.remove();
  }
}

export class StreamRenderer {
  constructor(body) {
    this.body = body;
    // Settled blocks go straight into the body before the tail, so that finishing never moves them.
    this.tail = document.createElement('div');
    this.tail.className = 'stream-tail';
    body.replaceChildren(this.tail);
    this.reset();
  }

  reset() {
    this.settledLength = 0;
    this.settledText = '';
    this.scanPosition = 0;
    this.fence = null;
    this.boundary = 0;
    this.blankEnd = 0;
    this.openFence = null;
  }

  // Moves the boundary over every complete line added since the last call. A blank line ends
  // a block only once the next line is known not to continue a list across it; a fence at the
  // line start begins a block, and its closing line ends it.
  advance(text) {
    let lineStart = this.scanPosition;
    for (let newline = text.indexOf('\n', lineStart); newline !== -1; newline = text.indexOf('\n', lineStart)) {
      const line = text.slice(lineStart, newline).replace(/\r$/, '');
      const blank = line.trim() === '';
      if (!this.fence && !blank && this.blankEnd > this.settledLength && !listContinuation.test(line)) this.boundary = this.blankEnd;
      if (this.fence) {
        if (fenceCloses(line, this.fence)) this.closeFence(newline + 1);
      } else {
        this.scanLine(line, lineStart, newline, blank);
      }
      if (!blank) this.blankEnd = 0;
      lineStart = newline + 1;
    }
    this.scanPosition = lineStart;
    // The line being typed decides as soon as its first character rules out a list.
    if (!this.fence && this.blankEnd > this.settledLength && lineStart < text.length && !listStart.test(text[lineStart])) this.boundary = this.blankEnd;
  }

  scanLine(line, lineStart, newline, blank) {
    const opening = fenceOpening.exec(line);
    if (opening) {
      this.fence = { run: opening[2], start: lineStart, bodyStart: newline + 1, leftEdge: opening[1] === '' };
      if (this.fence.leftEdge && lineStart > this.settledLength) this.boundary = lineStart;
    } else if (blank && lineStart > this.settledLength) {
      this.blankEnd = newline + 1;
    }
  }

  closeFence(end) {
    if (this.fence.leftEdge && this.fence.start >= this.settledLength) this.boundary = end;
    this.fence = null;
  }

  render(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    this.advance(text);
    if (this.boundary > this.settledLength) {
      this.openFence = null;
      this.tail.insertAdjacentHTML('beforebegin', renderMarkdown(text.slice(this.settledLength, this.boundary)));
      this.settledLength = this.boundary;
      this.settledText = text.slice(0, this.settledLength);
    }
    if (this.fence?.leftEdge && this.fence.start === this.settledLength) this.renderOpenFence(text);
    else {
      this.openFence = null;
      this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    }
  }

  renderOpenFence(text) {
    if (!this.openFence) this.openFence = new OpenFence(this.tail, text.slice(this.fence.start, this.fence.bodyStart - 1).replace(/\r$/, ''));
    if (this.openFence.ready) this.openFence.update(text.slice(this.fence.bodyStart));
    else this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
  }

  // The finished answer: settled blocks stay in place and only the tail is rendered again, into
  // the body itself, as a message rendered in one piece holds its blocks.
  finish(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    const tail = document.createElement('template');
    tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    this.tail.replaceWith(tail.content);
  }

  restart() {
    this.body.replaceChildren(this.tail);
    this.reset();
  }
}
