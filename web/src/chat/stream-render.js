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
// An open fence highlights its complete lines once this many have come, or, while they end
// inside a multi-line construct, once they pass the limit; an unfinished line longer than the
// limit is highlighted as it stands.
const settleSize = 512;
const pendingLimit = 2048;
// A closed fence with more code than this stays as drawn until the finish; a shorter one is
// rendered in one piece when it closes.
const keepSize = 4096;

function fenceCloses(line, fence) {
  const rest = line.replace(/^ {0,3}/, '');
  if (!rest.startsWith(fence.run)) return false;
  const after = rest.slice(fence.run.length).replace(fence.run[0] === '`' ? /^`*/ : /^~*/, '');
  return /^[ \t]*$/.test(after);
}

// The code the renderer shows for an open fence: the last line end is dropped, and one kept
// where the code is empty or ends in a blank line. The same holds for any end of the code of
// two characters or more, so only the end need be passed.
function shownCode(code) {
  if (!code) return '';
  const shown = code.endsWith('\n') ? code.slice(0, -1) : code;
  return shown === '' || shown.endsWith('\n') ? `${shown}\n` : shown;
}

const unifyLineEnds = (text) => text.replace(/\r\n?/g, '\n');

// An open fence drawn as its code grows: complete lines are highlighted a few at a time and
// kept, and only what follows them is drawn again, as plain text. Each part is a block of its
// own, so that a frame lays out the part it changed, not the whole block of code.
class OpenFence {
  constructor(tail, opening) {
    // Code and its parts lay out as blocks only inside this holder, which stays once kept.
    const holder = document.createElement('div');
    holder.className = 'stream-fence';
    holder.innerHTML = renderMarkdown(`${opening}\n`);
    tail.replaceChildren(holder);
    this.language = fenceOpening.exec(opening)?.[3] ?? '';
    this.code = holder.querySelector('pre code, pre.mermaid-source');
    this.settledSource = 0;
    // The last two characters of the settled code, enough to apply the renderer's end rule.
    this.settledEnd = '';
    this.lastPart = null;
    // A settled part's last line end is shown only once more code follows it.
    this.heldNewline = false;
    this.pendingNewline = null;
    this.pendingText = document.createTextNode('');
    this.pendingPart = document.createElement('span');
    this.pendingPart.className = 'stream-code-part stream-code-pending';
    this.pendingPart.append(this.pendingText);
    this.code?.append(this.pendingPart);
  }

  get ready() {
    return this.code !== null;
  }

  // `text` is the whole answer so far; the fence's code starts at `start`.
  update(text, start) {
    const source = text.slice(start + this.settledSource);
    const lastNewline = source.lastIndexOf('\n');
    if (lastNewline + 1 >= settleSize) {
      const lines = unifyLineEnds(source.slice(0, lastNewline + 1));
      const part = highlightCodePart(lines, this.language);
      if (part.complete || lines.length > pendingLimit) this.settle(part.html, lines, lastNewline + 1);
    } else if (lastNewline === -1 && source.length > pendingLimit) {
      const code = unifyLineEnds(source);
      this.settle(highlightCodePart(code, this.language).html, code, source.length);
    }
    const pending = unifyLineEnds(text.slice(start + this.settledSource));
    this.drawPending(shownCode(this.settledEnd + pending).slice(this.settledEnd.length - (this.heldNewline ? 1 : 0)));
  }

  // The fence's closing line has come: every line left is highlighted.
  close(text, start) {
    const source = text.slice(start + this.settledSource);
    if (source) {
      const code = unifyLineEnds(source);
      this.settle(highlightCodePart(code, this.language).html, code, source.length);
    }
    this.drawPending(shownCode(this.settledEnd).slice(this.settledEnd.length - (this.heldNewline ? 1 : 0)));
  }

  settle(html, code, sourceLength) {
    if (this.heldNewline && !this.pendingNewline) this.lastPart.append('\n');
    this.pendingNewline = null;
    this.heldNewline = html.endsWith('\n');
    this.lastPart = document.createElement('span');
    this.lastPart.className = 'stream-code-part';
    this.lastPart.innerHTML = this.heldNewline ? html.slice(0, -1) : html;
    this.pendingPart.before(this.lastPart);
    this.settledSource += sourceLength;
    this.settledEnd = (this.settledEnd + code).slice(-2);
  }

  // `rest` is what follows the settled parts, starting with the held line end if it is shown.
  drawPending(rest) {
    const held = this.heldNewline && rest.startsWith('\n');
    if (held && !this.pendingNewline) {
      this.pendingNewline = document.createTextNode('\n');
      this.lastPart.append(this.pendingNewline);
    } else if (!held && this.pendingNewline) {
      this.pendingNewline.remove();
      this.pendingNewline = null;
    }
    const shown = held ? rest.slice(1) : rest;
    if (this.pendingText.data !== shown) this.pendingText.data = shown;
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
    this.closedFence = null;
    // Fences drawn while streaming and kept once closed; finishing renders each in one piece.
    this.keptFences = [];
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
        if (fenceCloses(line, this.fence)) this.closeFence(lineStart, newline + 1);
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

  closeFence(lineStart, end) {
    if (this.fence.leftEdge && this.fence.start >= this.settledLength) {
      this.boundary = end;
      this.closedFence = { ...this.fence, closeStart: lineStart, end };
    }
    this.fence = null;
  }

  render(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    this.advance(text);
    this.keepClosedFence(text);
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

  // A fence drawn while it streamed stays as drawn once it closes, so that its closing costs no
  // more than a frame; it is rendered in one piece when the answer finishes.
  keepClosedFence(text) {
    const closed = this.closedFence;
    this.closedFence = null;
    if (!closed || !this.openFence || closed.start !== this.settledLength || closed.end > this.boundary) return;
    if (closed.closeStart - closed.bodyStart <= keepSize) return;
    this.openFence.close(text.slice(0, closed.closeStart), closed.bodyStart);
    // The tail becomes the kept block where it stands: moving a long block would lay it out again.
    const kept = this.tail;
    kept.className = 'stream-kept';
    this.tail = document.createElement('div');
    this.tail.className = 'stream-tail';
    kept.after(this.tail);
    this.keptFences.push({ element: kept, start: closed.start, end: closed.end });
    this.openFence = null;
    this.settledLength = closed.end;
    this.settledText = text.slice(0, this.settledLength);
  }

  renderOpenFence(text) {
    if (!this.openFence) this.openFence = new OpenFence(this.tail, text.slice(this.fence.start, this.fence.bodyStart - 1).replace(/\r$/, ''));
    if (this.openFence.ready) this.openFence.update(text, this.fence.bodyStart);
    else this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
  }

  // The finished answer: settled blocks stay in place and only the tail is rendered again, into
  // the body itself, as a message rendered in one piece holds its blocks.
  finish(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    for (const kept of this.keptFences) {
      const block = document.createElement('template');
      block.innerHTML = renderMarkdown(text.slice(kept.start, kept.end));
      kept.element.replaceWith(block.content);
    }
    const tail = document.createElement('template');
    tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    this.tail.replaceWith(tail.content);
  }

  restart() {
    this.body.replaceChildren(this.tail);
    this.reset();
  }
}
