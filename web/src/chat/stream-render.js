// Renders a growing Markdown answer without re-rendering what is already settled: text up to
// the last blank line that ends a block outside a code fence is rendered once and kept; only the
// tail after it is rendered again on each frame and at the end, so the cost per token does not
// grow with the answer.

import { renderMarkdown } from '../markdown/index.js';

const fenceLine = /^ {0,3}(```|~~~)/;
// An indented line or a list marker may belong to the list above the blank line.
const listContinuation = /^(\s|[*+-](\s|$)|\d{1,9}[.)](\s|$))/;
const listStart = /[\s\d*+-]/;

export class StreamRenderer {
  constructor(body) {
    this.body = body;
    // Settled blocks go straight into the body before the tail, so that finishing never moves them.
    this.tail = document.createElement('div');
    this.tail.className = 'stream-tail';
    body.replaceChildren(this.tail);
    this.settledLength = 0;
    this.scanPosition = 0;
    this.inFence = false;
    this.boundary = 0;
    this.blankEnd = 0;
  }

  // Moves the boundary over every complete line added since the last call. A blank line ends
  // a block only once the next line is known not to continue a list across it.
  advance(text) {
    let lineStart = this.scanPosition;
    for (let newline = text.indexOf('\n', lineStart); newline !== -1; newline = text.indexOf('\n', lineStart)) {
      const line = text.slice(lineStart, newline);
      const blank = line.trim() === '';
      if (!this.inFence && !blank && this.blankEnd > this.settledLength && !listContinuation.test(line)) this.boundary = this.blankEnd;
      if (fenceLine.test(line)) this.inFence = !this.inFence;
      else if (!this.inFence && blank && lineStart > this.settledLength) this.blankEnd = newline + 1;
      if (!blank) this.blankEnd = 0;
      lineStart = newline + 1;
    }
    this.scanPosition = lineStart;
    // The line being typed decides as soon as its first character rules out a list.
    if (!this.inFence && this.blankEnd > this.settledLength && lineStart < text.length && !listStart.test(text[lineStart])) this.boundary = this.blankEnd;
  }

  render(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText ?? '')) this.restart();
    this.advance(text);
    if (this.boundary > this.settledLength) {
      this.tail.insertAdjacentHTML('beforebegin', renderMarkdown(text.slice(this.settledLength, this.boundary)));
      this.settledLength = this.boundary;
      this.settledText = text.slice(0, this.settledLength);
    }
    this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
  }

  // The finished answer: settled blocks stay in place and only the tail is rendered again, into
  // the body itself, as a message rendered in one piece holds its blocks.
  finish(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText ?? '')) this.restart();
    const tail = document.createElement('template');
    tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    this.tail.replaceWith(tail.content);
  }

  restart() {
    this.body.replaceChildren(this.tail);
    this.settledLength = 0;
    this.settledText = '';
    this.scanPosition = 0;
    this.inFence = false;
    this.boundary = 0;
    this.blankEnd = 0;
  }
}
