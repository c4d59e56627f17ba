// Renders a growing Markdown answer without re-rendering what is already settled: text up to
// the last blank line that ends a block outside a code fence, and a closed fence, is rendered
// once and kept; only the tail after it is rendered again on each frame and at the end, so the
// cost per token does not grow with the answer. An open fence is drawn in the parts the
// renderer splits long code into, so a long code block costs the same per token as prose, and
// once it closes it is already the finished markup.
//
// Drawing the answer again costs about the same however little it adds (its layout above all),
// while drawing the finished answer once costs in proportion to its length; so draws are paced
// by what they cost against what the text they show would cost to draw once.

import { codePartEnd, codePartHtml, codePartSizes, highlightCodePart, highlighterReady, renderMarkdown } from '../markdown/index.js';

// The same fence rule as the renderer's: a closing fence repeats the opening run.
const fenceOpening = /^( {0,3})(`{3,}(?=[^`]*$)|~{3,})(.*)$/;
// An indented line or a list marker may belong to the list above the blank line.
const listContinuation = /^(\s|[*+-](\s|$)|\d{1,9}[.)](\s|$))/;
const listStart = /[\s\d*+-]/;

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

// How many characters of `source` make the first `length` characters of its unified form.
function sourceLength(source, length) {
  let index = 0;
  for (let unified = 0; unified < length; unified += 1) index += source.startsWith('\r\n', index) ? 2 : 1;
  return index;
}

// An open fence drawn as its code grows: each part the renderer would cut is highlighted once it
// is complete and kept, and only what follows the parts is drawn again, as plain text.
class OpenFence {
  // `onSettle(length)` hears of every piece of code kept as drawn.
  constructor(tail, opening, onSettle) {
    this.onSettle = onSettle;
    const block = document.createElement('template');
    block.innerHTML = renderMarkdown(`${opening}\n`);
    // The block stands where the finished fence will, so that keeping it never moves it.
    this.element = block.content.firstElementChild;
    tail.replaceChildren();
    tail.before(this.element);
    this.language = fenceOpening.exec(opening)?.[3] ?? '';
    this.code = this.element.querySelector('pre code, pre.mermaid-source');
    this.diagram = !this.element.classList.contains('code-block-wrapper');
    // Parts drawn before the highlighter arrived are plain and cannot be kept.
    this.plain = false;
    this.settledSource = 0;
    this.settledCode = 0;
    // Where the next part's end is looked for, past line ends found inside a construct.
    this.checked = 0;
    // The last two characters of the settled code, enough to apply the renderer's end rule.
    this.settledEnd = '';
    this.lastPart = null;
    // A settled part's last line end is shown only once more code follows it.
    this.heldNewline = false;
    this.pendingNewline = null;
    this.pendingText = document.createTextNode('');
    this.pendingPart = document.createElement('span');
    this.pendingPart.className = 'code-part stream-code-pending';
    this.pendingPart.append(this.pendingText);
    this.code?.append(this.pendingPart);
  }

  get ready() {
    return this.code !== null;
  }

  remove() {
    this.element.remove();
  }

  // `text` is the whole answer so far; the fence's code starts at `start`.
  update(text, start) {
    for (;;) {
      // A last carriage return may yet be the start of a line end of two characters.
      const source = text.slice(start + this.settledSource).replace(/\r$/, '');
      const code = unifyLineEnds(source);
      const { end, checked, part } = codePartEnd(code, 0, this.language, false, this.checked);
      if (end < 0) {
        this.checked = checked;
        break;
      }
      this.settle(code.slice(0, end), sourceLength(source, end), part);
    }
    const pending = unifyLineEnds(text.slice(start + this.settledSource));
    this.drawPending(shownCode(this.settledEnd + pending).slice(this.settledEnd.length - (this.heldNewline ? 1 : 0)));
  }

  // The fence's closing line starts at `end`: the rest of its code is settled in the parts a
  // render of the whole fence has, and the parts become that render's markup.
  close(text, start, end, finalLength) {
    const code = unifyLineEnds(text.slice(start + this.settledSource, end)).slice(0, Math.max(0, finalLength - this.settledCode));
    for (let from = 0; from < code.length;) {
      const { end: partEnd, part } = codePartEnd(code, from, this.language, true, from === 0 ? this.checked : from);
      this.settle(code.slice(from, partEnd), 0, part);
      from = partEnd;
    }
    // The last part either ends where the code does, and shows its line end, or ends with the
    // line end before the closing line, which is not code.
    const showNewline = this.heldNewline && this.settledCode === finalLength;
    if (showNewline && !this.pendingNewline) this.lastPart.append('\n');
    if (!showNewline) this.pendingNewline?.remove();
    this.pendingNewline = null;
    this.pendingPart.remove();
  }

  settle(code, consumed, highlighted = highlightCodePart(code, this.language)) {
    if (!highlighterReady()) this.plain = true;
    const { html } = highlighted;
    if (this.heldNewline && !this.pendingNewline) this.lastPart.append('\n');
    this.pendingNewline = null;
    this.heldNewline = html.endsWith('\n');
    const part = document.createElement('template');
    part.innerHTML = codePartHtml(this.heldNewline ? html.slice(0, -1) : html);
    this.lastPart = part.content.firstChild;
    this.pendingPart.before(this.lastPart);
    this.settledSource += consumed;
    this.settledCode += code.length;
    this.onSettle(code.length);
    this.checked = 0;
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

// While an answer streams, the time spent drawing it stays within `share` times what drawing the
// text so far once would cost, judged by what settling text costs per character: a draw waits
// until the answer has grown enough to pay for it, as the draws before it cost, but never
// longer than `longest` ms after the last one, nor past `most` characters more than it showed,
// so that no draw, and not the finish either, has a long piece of text to settle at once.
export class StreamPacer {
  constructor({ share = 2, longest = 1000, most = 3200 } = {}) {
    this.share = share;
    this.longest = longest;
    this.most = most;
    this.spent = 0;
    this.expected = 0;
    this.lastDraw = null;
    this.drawnLength = 0;
    this.settleTime = 0;
    this.settledCharacters = 0;
  }

  settled(characters, ms) {
    this.settledCharacters += characters;
    this.settleTime += ms;
  }

  drawn(ms, now, length) {
    this.spent += ms;
    this.expected = this.lastDraw === null ? ms : (this.expected * 3 + ms) / 4;
    this.lastDraw = now;
    this.drawnLength = length;
  }

  // Until some text has settled there is nothing to judge by, and the answer is drawn as often
  // as it streams.
  due(length, now) {
    if (this.lastDraw === null || this.settledCharacters === 0) return true;
    if (now - this.lastDraw >= this.longest || length - this.drawnLength >= this.most) return true;
    const perCharacter = this.settleTime / this.settledCharacters;
    return this.share * perCharacter * length - this.spent >= this.expected;
  }
}

export class StreamRenderer {
  constructor(body, { now = () => performance.now(), pacer = new StreamPacer() } = {}) {
    this.body = body;
    this.now = now;
    this.pacer = pacer;
    this.settledCharacters = 0;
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

  // Whether the answer, `length` characters long now, may be drawn again (see StreamPacer).
  due(length) {
    return this.pacer.due(length, this.now());
  }

  // Renders `text` and lays it out at once, as the frame would, so that the draw's cost counts
  // its layout.
  draw(text) {
    const start = this.now();
    this.render(text);
    void this.body.offsetHeight;
    const end = this.now();
    this.pacer.drawn(end - start, end, text.length);
  }

  render(text) {
    const start = this.now();
    const settledBefore = this.settledCharacters;
    this.renderText(text);
    const settled = this.settledCharacters - settledBefore;
    if (settled > 0) this.pacer.settled(settled, this.now() - start);
  }

  renderText(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    this.advance(text);
    this.keepClosedFence(text);
    if (this.boundary > this.settledLength) {
      this.dropOpenFence();
      this.tail.insertAdjacentHTML('beforebegin', renderMarkdown(text.slice(this.settledLength, this.boundary)));
      this.settledCharacters += this.boundary - this.settledLength;
      this.settledLength = this.boundary;
      this.settledText = text.slice(0, this.settledLength);
    }
    if (this.fence?.leftEdge && this.fence.start === this.settledLength) this.renderOpenFence(text);
    else {
      this.dropOpenFence();
      this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    }
  }

  dropOpenFence() {
    this.openFence?.remove();
    this.openFence = null;
  }

  // A long fence drawn while it streamed is kept as drawn once it closes: its parts are what a
  // render of the whole fence holds, so neither its closing nor the finish draws it again. A
  // shorter one is rendered in one piece when it closes.
  keepClosedFence(text) {
    const closed = this.closedFence;
    this.closedFence = null;
    const fence = this.openFence;
    if (!closed || !fence || fence.plain || fence.diagram || closed.start !== this.settledLength || closed.end > this.boundary) return;
    if (closed.closeStart - closed.bodyStart <= codePartSizes.keep) return;
    const codeLength = shownCode(unifyLineEnds(text.slice(closed.bodyStart, closed.closeStart))).length;
    if (codeLength <= codePartSizes.keep) return;
    fence.close(text, closed.bodyStart, closed.closeStart, codeLength);
    this.openFence = null;
    this.settledLength = closed.end;
    this.settledText = text.slice(0, this.settledLength);
  }

  // A long fence the answer ends in holds the rest of the text as its code.
  keepOpenFence(text) {
    const fence = this.openFence;
    if (!fence || fence.plain || fence.diagram || !this.fence || this.fence.start !== this.settledLength) return;
    const codeLength = shownCode(unifyLineEnds(text.slice(this.fence.bodyStart))).length;
    if (codeLength <= codePartSizes.keep) return;
    fence.close(text, this.fence.bodyStart, text.length, codeLength);
    this.openFence = null;
    this.settledLength = text.length;
    this.settledText = text;
  }

  renderOpenFence(text) {
    if (!this.openFence) {
      const opening = text.slice(this.fence.start, this.fence.bodyStart - 1).replace(/\r$/, '');
      this.openFence = new OpenFence(this.tail, opening, (length) => { this.settledCharacters += length; });
    }
    if (this.openFence.ready) this.openFence.update(text, this.fence.bodyStart);
    else {
      this.dropOpenFence();
      this.tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    }
  }

  // The finished answer: settled blocks and kept fences stay in place and only the tail is
  // rendered again, into the body itself, as a message rendered in one piece holds its blocks.
  finish(text) {
    if (text.length < this.settledLength || !text.startsWith(this.settledText)) this.restart();
    else {
      this.advance(text);
      this.keepClosedFence(text);
      this.keepOpenFence(text);
    }
    this.dropOpenFence();
    const tail = document.createElement('template');
    tail.innerHTML = renderMarkdown(text.slice(this.settledLength));
    this.tail.replaceWith(tail.content);
  }

  restart() {
    this.body.replaceChildren(this.tail);
    this.reset();
  }
}
