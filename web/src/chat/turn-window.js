// Turns far out of view leave the message list and come back when scrolled near, so that a long
// conversation holds in the page only what is around the view. A turn is a user message with
// what follows it up to the next one. A run of parked turns stands in the list as one spacer of
// their height; each turn comes back rebuilt from what it was built from: a message or card
// from its markup, an activity section from the timeline's stored state (with its open or
// closed groups, items and approval prompts). A turn holding anything else (the streamed answer,
// the typing indicator, the live progress card, a card of another area) stays in the page, and
// so does the last turn, where new content arrives.
//
// A piece is how one child comes back: { html, messageId, user, text, collapsed } for a node
// built from markup, { section: { sessionId, turnId } } for an activity section.

import { placeChildren } from './kept-nodes.js';

const spacerClass = 'turn-spacer';
const fixedSelector = '.load-more-hint, #share-check-col';
// Turns within this many views of the visible part stay; beyond twice that they leave.
const nearViews = 1.5;
const minimumNear = 800;

// Positions in the list's scrolled content, from its top.
export const domGeometry = {
  view: (container) => ({ top: container.scrollTop, height: container.clientHeight }),
  top(container, node) {
    return node.getBoundingClientRect().top - container.getBoundingClientRect().top - container.clientTop + container.scrollTop;
  },
  bottom(container, node) {
    return node.getBoundingClientRect().bottom - container.getBoundingClientRect().top - container.clientTop + container.scrollTop;
  },
};

// The text a user message stands for in the rail: its own text, else its attachments' names.
export function userMessageText(node) {
  const text = node.querySelector('.message-bubble .markdown-body')?.textContent
    || [...node.querySelectorAll('.msg-attach-name')].map((name) => name.textContent).join(' ');
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

const signatureOf = (pieces) => pieces.map((piece) => (piece.section ? `\u0001${piece.section.sessionId}\u0000${piece.section.turnId}` : piece.html)).join('\u0002');

// Splits children or pieces into turns: a new one at each user message.
function turnsOf(items, isUser) {
  const turns = [];
  for (const item of items) {
    if (!turns.length || isUser(item)) turns.push([]);
    turns.at(-1).push(item);
  }
  return turns;
}

export class TurnWindow {
  // recipeOf(node) -> the piece that rebuilds the node, or null when it cannot leave the page.
  // rebuild(piece) -> the node again (null to leave it out). finish(nodes) -> a promise, for
  // rebuilt nodes once they are in the page. park(piece) and discard(piece): a piece left the
  // page, or will not come back.
  constructor(container, { recipeOf, rebuild, finish = async () => {}, park = () => {}, discard = () => {}, geometry = domGeometry,
    requestFrame = (fn) => requestAnimationFrame(fn), cancelFrame = (id) => cancelAnimationFrame(id) }) {
    Object.assign(this, { container, recipeOf, rebuild, finish, park, discard, geometry, requestFrame, cancelFrame });
    // spacer -> the parked turns it stands for, in order: { pieces, height, users, ids }.
    this.parkedBy = new WeakMap();
    this.frame = null;
    this.holds = 0;
    // Moves each time the list's children change other than by this window.
    this.generation = 0;
    this.schedule = () => {
      if (this.frame !== null) return;
      this.frame = this.requestFrame(() => {
        this.frame = null;
        this.update();
      });
    };
    container.addEventListener('scroll', this.schedule, { passive: true });
    this.mutations = typeof MutationObserver === 'function' ? new MutationObserver((records) => this.childrenChanged(records)) : null;
    this.mutations?.observe(container, { childList: true });
    this.resizes = typeof ResizeObserver === 'function' ? new ResizeObserver(this.schedule) : null;
    this.resizes?.observe(container);
  }

  dispose() {
    this.container.removeEventListener('scroll', this.schedule);
    this.mutations?.disconnect();
    this.resizes?.disconnect();
    if (this.frame !== null) this.cancelFrame(this.frame);
    this.frame = null;
  }

  // Someone else changed the children: a spacer they removed takes its turns with it.
  childrenChanged(records) {
    this.generation += 1;
    for (const record of records) {
      for (const node of record.removedNodes) {
        const parked = this.parkedBy.get(node);
        if (!parked || node.isConnected) continue;
        parked.filter((turn) => turn.home === node).forEach((turn) => turn.pieces.forEach((piece) => this.discard(piece)));
        this.parkedBy.delete(node);
      }
    }
    this.schedule();
  }

  spacers() {
    return [...this.container.children].filter((child) => this.parkedBy.has(child));
  }

  // The list's children as turns: { nodes } in the page, { parked, spacer } parked, { fixed }.
  turns() {
    const turns = [];
    let open = null;
    for (const child of this.container.children) {
      const parked = this.parkedBy.get(child);
      if (parked) {
        parked.forEach((turn) => turns.push({ parked: turn, spacer: child }));
        open = null;
      } else if (child.matches(fixedSelector)) {
        turns.push({ fixed: child });
        open = null;
      } else {
        if (!open || child.matches('.message.user')) {
          open = { nodes: [] };
          turns.push(open);
        }
        open.nodes.push(child);
      }
    }
    return turns;
  }

  // Brings every turn back and parks none until the returned release is called.
  hold() {
    this.holds += 1;
    this.restoreAll();
    let released = false;
    return () => {
      if (released) return;
      released = true;
      this.holds -= 1;
      if (!this.holds) this.schedule();
    };
  }

  restoreAll() {
    const turns = this.turns();
    const back = new Set(turns.filter((turn) => turn.parked));
    if (back.size) this.apply(turns, new Map(), back);
  }

  // Parks turns far out of view and brings back parked ones that came near.
  update() {
    if (this.holds || !this.container.isConnected) return;
    const view = this.geometry.view(this.container);
    if (view.height <= 0) return;
    const near = Math.max(view.height * nearViews, minimumNear);
    const far = near * 2;
    const outside = (top, bottom, margin) => bottom < view.top - margin || top > view.top + view.height + margin;
    const turns = this.turns();
    const last = turns.findLast((turn) => !turn.fixed);
    const leaving = new Map();
    const back = new Set();
    for (const { turn, top, bottom } of this.placed(turns)) {
      if (turn.parked) {
        if (!outside(top, bottom, near)) back.add(turn);
      } else if (turn !== last && outside(top, bottom, far)) {
        const parked = this.parkable(turn, top, bottom);
        if (parked) leaving.set(turn, parked);
      }
    }
    if (leaving.size || back.size) this.apply(turns, leaving, back);
  }

  // Each turn with its extent; parked turns lie one after another in their spacer.
  placed(turns) {
    const placed = [];
    let spacer = null;
    let offset = 0;
    for (const turn of turns) {
      if (turn.fixed) continue;
      if (turn.parked) {
        if (turn.spacer !== spacer) {
          spacer = turn.spacer;
          offset = this.geometry.top(this.container, spacer);
        }
        placed.push({ turn, top: offset, bottom: offset + turn.parked.height });
        offset += turn.parked.height;
      } else {
        placed.push({ turn, top: this.geometry.top(this.container, turn.nodes[0]), bottom: this.geometry.bottom(this.container, turn.nodes.at(-1)) });
      }
    }
    return placed;
  }

  // The parked form of a turn in the page, measured now; null when a child cannot leave.
  parkable(turn, top, bottom) {
    const pieces = [];
    for (const node of turn.nodes) {
      const piece = this.recipeOf(node);
      if (!piece) return null;
      pieces.push(piece);
    }
    const users = [];
    turn.nodes.forEach((node, index) => {
      if (pieces[index].user && pieces[index].messageId) {
        users.push({ id: pieces[index].messageId, text: pieces[index].text, offset: this.geometry.top(this.container, node) - top });
      }
    });
    return this.record(pieces, bottom - top, users);
  }

  record(pieces, height, users) {
    return { pieces, height, users, ids: new Set(pieces.map((piece) => piece.messageId).filter(Boolean)) };
  }

  // What is on screen stays where it is: the first child in view is the anchor.
  anchorOf(turns, leaving) {
    const { top } = this.geometry.view(this.container);
    for (const turn of turns) {
      if (!turn.nodes || leaving.has(turn)) continue;
      const node = turn.nodes.find((child) => this.geometry.bottom(this.container, child) > top);
      if (node) return node;
    }
    return null;
  }

  apply(turns, leaving, back) {
    const anchor = this.anchorOf(turns, leaving);
    const anchorTop = anchor ? this.geometry.top(this.container, anchor) : 0;
    const items = [];
    const rebuilt = [];
    for (const turn of turns) {
      if (leaving.has(turn)) {
        const parked = leaving.get(turn);
        parked.pieces.forEach((piece) => this.park(piece));
        items.push({ parked, spacer: null });
      } else if (back.has(turn)) {
        const nodes = turn.parked.pieces.map((piece) => this.rebuild(piece)).filter(Boolean);
        rebuilt.push(...nodes);
        items.push({ nodes });
      } else {
        items.push(turn);
      }
    }
    placeChildren(this.container, this.childrenOf(items));
    this.mutations?.takeRecords();
    if (anchor?.isConnected) this.keepInPlace(anchor, anchorTop);
    if (rebuilt.length) this.settleRebuilt(rebuilt, anchor);
  }

  keepInPlace(anchor, expectedTop) {
    const shift = this.geometry.top(this.container, anchor) - expectedTop;
    if (Math.abs(shift) >= 1) this.container.scrollTop += shift;
  }

  // Rebuilt nodes finish (diagrams, linked paths, images) after they are placed; what they
  // grow by above the view must not move it, unless the list changed or was scrolled meanwhile
  // (a jump to a message brought back goes where it was sent).
  settleRebuilt(nodes, anchor) {
    const generation = this.generation;
    const anchorTop = anchor ? this.geometry.top(this.container, anchor) : 0;
    const viewTop = this.geometry.view(this.container).top;
    Promise.resolve(this.finish(nodes)).catch(() => {}).then(() => {
      const pending = this.mutations?.takeRecords() ?? [];
      if (pending.length) this.childrenChanged(pending);
      const scrolled = Math.abs(this.geometry.view(this.container).top - viewTop) >= 1;
      if (anchor?.isConnected && generation === this.generation && !this.holds && !scrolled) this.keepInPlace(anchor, anchorTop);
    });
  }

  // Children for a list of turns: each run of parked turns becomes one spacer, reusing one of
  // the run's spacers when it had one.
  childrenOf(items) {
    const children = [];
    let run = null;
    const closeRun = () => {
      if (!run) return;
      const spacer = run.spacer ?? this.spacerElement();
      this.parkedBy.set(spacer, run.turns);
      run.turns.forEach((turn) => { turn.home = spacer; });
      const height = run.turns.reduce((sum, turn) => sum + turn.height, 0);
      spacer.style.height = `${height}px`;
      children.push(spacer);
      run = null;
    };
    const used = new Set();
    for (const item of items) {
      if (item.parked) {
        run ??= { turns: [], spacer: null };
        run.turns.push(item.parked);
        if (!run.spacer && item.spacer && !used.has(item.spacer)) {
          run.spacer = item.spacer;
          used.add(item.spacer);
        }
        continue;
      }
      closeRun();
      if (item.fixed) children.push(item.fixed);
      else children.push(...item.nodes);
    }
    closeRun();
    return children;
  }

  spacerElement() {
    const spacer = this.container.ownerDocument.createElement('div');
    spacer.className = spacerClass;
    spacer.setAttribute('aria-hidden', 'true');
    return spacer;
  }

  // ---- the list's history

  // The children for a history built as pieces: a turn parked now and built the same way stays
  // parked (nothing is built for it); every other turn is built with `materialize(piece)`.
  // The last turn is always built. Parked turns that did not come back are forgotten.
  childrenFor(pieces, materialize) {
    const parked = new Map();
    for (const spacer of this.spacers()) {
      for (const turn of this.parkedBy.get(spacer)) {
        const signature = signatureOf(turn.pieces);
        if (!parked.has(signature)) parked.set(signature, []);
        parked.get(signature).push({ turn, spacer });
      }
    }
    const turns = turnsOf(pieces, (piece) => piece.user);
    const items = turns.map((turn, index) => {
      const kept = index < turns.length - 1 ? parked.get(signatureOf(turn))?.shift() : undefined;
      if (kept) return { parked: kept.turn, spacer: kept.spacer };
      return { nodes: turn.map(materialize).filter(Boolean) };
    });
    for (const entries of parked.values()) entries.forEach(({ turn }) => turn.pieces.forEach((piece) => this.discard(piece)));
    return this.childrenOf(items);
  }

  // Forgets every parked turn (the list is about to show something else).
  clear() {
    for (const spacer of this.spacers()) {
      this.parkedBy.get(spacer).forEach((turn) => turn.pieces.forEach((piece) => this.discard(piece)));
      this.parkedBy.delete(spacer);
    }
  }

  // ---- lookups

  has(messageId) {
    return this.spacers().some((spacer) => this.parkedBy.get(spacer).some((turn) => turn.ids.has(messageId)));
  }

  shownMessage(messageId) {
    return [...this.container.querySelectorAll(':scope > [data-message-id]')].find((node) => node.dataset.messageId === messageId) ?? null;
  }

  // The message's node, brought back into the page when it was parked; null when there is none.
  reveal(messageId) {
    const shown = this.shownMessage(messageId);
    if (shown || !this.bringBack((turn) => turn.ids.has(messageId))) return shown;
    return this.shownMessage(messageId);
  }

  // Brings back the parked turn that holds this activity section; false when none does.
  revealSection(sessionId, turnId) {
    return this.bringBack((turn) => turn.pieces.some((piece) => piece.section?.sessionId === sessionId && piece.section.turnId === turnId));
  }

  bringBack(match) {
    const turns = this.turns();
    const turn = turns.find((entry) => entry.parked && match(entry.parked));
    if (turn) this.apply(turns, new Map(), new Set([turn]));
    return Boolean(turn);
  }

  // The user messages in order, parked ones included: { id, text, node (null when parked), top }.
  userMessages() {
    const entries = [];
    for (const child of this.container.children) {
      const parked = this.parkedBy.get(child);
      if (parked) {
        let offset = this.geometry.top(this.container, child);
        for (const turn of parked) {
          turn.users.forEach((user) => entries.push({ id: user.id, text: user.text, node: null, top: offset + user.offset }));
          offset += turn.height;
        }
      } else if (child.matches('.message.user[data-message-id]')) {
        entries.push({ id: child.dataset.messageId, get text() { return userMessageText(child); }, node: child, top: this.geometry.top(this.container, child) });
      }
    }
    return entries;
  }
}
