// Renders a growing Markdown answer without re-rendering what is already settled: text up to
// the last blank line outside a code fence is rendered once and kept; only the tail after it
// is rendered again on each frame, so the cost per token does not grow with the answer.

import { renderMarkdown } from '../markdown/index.js';

const fenceLine = /^ {0,3}(```|~~~)/;

export class StreamRenderer {
  constructor(body) {
    this.body = body;
    this.settled = document.createElement('div');
    this.settled.className = 'stream-settled';
    this.tail = document.createElement('div');
    this.tail.className = 'stream-tail';
    body.replaceChildren(this.settled, this.tail);
    this.settledLength = 0;
    this.scanPosition = 0;
    this.inFence = false;
    this.boundary = 0;
  }

  // Moves the boundary over every complete line added since the last call.
  advance(text) {
    let lineStart = this.scanPosition;
    for (let newline = text.indexOf('\n', lineStart); newline !== -1; newline = text.indexOf('\n', lineStart)) {
      const line = text.slice(lineStart, newline);
      if (fenceLine.test(line)) this.inFence = !this.inFence;
      else if (!this.inFence && line.trim() === '' && lineStart > this.settledLength) this.boundary = newline + 1;
      lineStart = newline + 1;
    }
    this.scanPosition = lineStart;
  }

  render(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText ?? '')) this.restart();
    this.advance(text);
    if (this.boundary > this.settledLength) {
      this.settled.insertAdjacentHTML('beforeend', renderMarkdown(text.slice(this.settledLength, this.boundary)));
      this.settledLength = this.boundary;
      this.settledText = text.slice(0, this.settledLength);
    }
    this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
  }

  restart() {
    this.settled.replaceChildren();
    this.settledLength = 0;
    this.settledText = '';
    this.scanPosition = 0;
    this.inFence = false;
    this.boundary = 0;
  }
}
