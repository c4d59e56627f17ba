// The per-turn activity sections inside the message list: one section per agent turn,
// rebuilt from the reduced turn state and keyed by item, bucket and group ids so that an
// item event redraws only its item.
//
// Events and approvals change the stored state at once but are drawn a frame's worth at a
// time, in one pass per animation frame: drawn one by one, each in its own task, every event
// started the page's style work afresh. What must draw now (a click, a turn brought back, a
// language switch) first draws what is waiting, so drawings keep the order of their causes.

import { getLocale, t } from '../i18n/index.js';
import {
  interruptStaleTurn, isTurnFinished, reduceTurnActivity, setTurnCollapsed, turnDurationMs, turnItemById,
} from '../gateway/agent-events.js';
import {
  advanceLayout, bucketCurrent, bucketsOf, currentText, shownCommand, durationText, itemCategory, layoutMarker, shownDetail, turnLayout,
} from './activity-layout.js';
import { chevronGlyph, markerGlyphRules, stateGlyph } from './glyphs.js';
import { approvalPromptView } from '../approvals/prompt-view.js';

const turnEnds = new Set(['turn.completed', 'turn.failed', 'turn.interrupted']);
const idleMarker = { running: new Set(), live: null };
const followThreshold = 160;
// Groups sit in blocks; a full block, once drawn, is skipped by rendering while off screen
// (at the size it was drawn with), so a frame's work follows what is on screen, not how long
// the turn is.
const groupsPerBlock = 8;
// Without frames (a hidden window draws none) a turn keeps at most this many event drawings
// waiting; beyond, they give way to one drawing of the whole turn as it is then.
const pendingEventsPerTurn = 32;

export const turnKey = (sessionId, turnId) => `${sessionId}\u0000${turnId}`;

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Unchanged values are not written again: every write invalidates style for the section.
function setText(node, text) {
  if (node.textContent !== text) node.textContent = text;
}

function setAttribute(node, name, value) {
  if (node.getAttribute(name) !== value) node.setAttribute(name, value);
}

function setHidden(node, hidden) {
  if (node.hidden !== hidden) node.hidden = hidden;
}

const titleKeys = { completed: 'activity.processed', failed: 'activity.failed', interrupted: 'activity.interrupted' };

export function turnTitle(turn, now = Date.now()) {
  return t(titleKeys[turn.status] ?? 'activity.processing', durationText(turnDurationMs(turn, now)));
}

function blockAt(list, index, observer) {
  while (list.children.length <= index) {
    const block = list.appendChild(element('div', 'agent-activity-block'));
    observer?.observe(block);
  }
  return list.children[index];
}

function groupRecords(group) {
  const records = group.members.slice();
  if (group.header) records.unshift(group.header);
  if (group.standalone) records.unshift(group.standalone);
  return records;
}

// An item's parts and its heading are cloned from templates: building them element by
// element costs more than the rest of an item event.
const templates = new Map();

function cloneOf(name, markup) {
  let template = templates.get(name);
  if (!template) {
    template = document.createElement('template');
    template.innerHTML = markup;
    templates.set(name, template);
  }
  return template.content.firstElementChild.cloneNode(true);
}

const itemNode = () => cloneOf('item', '<div class="agent-activity-item"><span class="agent-activity-item-marker" aria-hidden="true"></span><div class="agent-activity-item-content"></div><span class="agent-activity-item-status"></span></div>');
const headingNode = () => cloneOf('heading', '<div class="agent-activity-item-heading"><span class="agent-activity-item-kind"></span><span class="agent-activity-item-title"></span></div>');

const glyphStyled = new WeakSet();

function styleGlyphs(doc) {
  if (glyphStyled.has(doc)) return;
  glyphStyled.add(doc);
  const style = doc.createElement('style');
  style.textContent = markerGlyphRules();
  doc.head.appendChild(style);
}

function hasItemParts(node) {
  const marker = node.firstElementChild;
  const content = marker?.nextElementSibling;
  const status = content?.nextElementSibling;
  return marker?.className === 'agent-activity-item-marker' && content?.className === 'agent-activity-item-content'
    && status?.className === 'agent-activity-item-status' && !status.nextElementSibling;
}

function sameRecords(previous, records) {
  return previous !== undefined && previous.length === records.length && previous.every((record, index) => record === records[index]);
}

export class ActivityTimelineView {
  // openSession() -> the id of the session the list shows, when known: an event drawing that
  // waited for a frame is dropped once another session is open.
  constructor(container, {
    now = () => Date.now(), requestFrame = (fn) => requestAnimationFrame(fn), cancelFrame = (id) => cancelAnimationFrame(id), openSession = () => undefined,
  } = {}) {
    this.container = container;
    this.openSession = openSession;
    styleGlyphs(container.ownerDocument);
    this.now = now;
    this.requestFrame = requestFrame;
    this.cancelFrame = cancelFrame;
    this.states = new Map();
    this.elements = new Map();
    this.liveTurnObservedAt = new Map();
    this.runtimeSnapshots = new Map();
    this.approvals = new Map();
    this.approvalScroll = null;
    this.expandedGroups = new Set();
    this.expandedItems = new Set();
    this.renderCaches = new Map();
    // The record and turn end each item node was last drawn with.
    this.drawnItems = new WeakMap();
    // The heading each item node has in the resize observer.
    this.watchedHeadings = new WeakMap();
    this.collapseAfterOutputPending = new Set();
    this.autoCollapseConsumed = new Set();
    // Turns whose sections the message list took out of the page while far out of view: they
    // are drawn again from their state when the list brings them back (restoreTurn).
    this.parked = new Set();
    // (sessionId, turnId) -> whether the message list brought the parked turn back.
    this.revealParked = () => false;
    this.scrollFrameId = null;
    this.scrollPending = false;
    this.autoFollowPausedUntil = 0;
    // Drawings waiting for the next frame, in order: { key, draw, session }; an event's drawing
    // holds the state of its moment, names its session and may follow the list's end.
    this.pendingDraws = [];
    this.drawFrameId = null;
    // While the frame's drawing pass runs, work that needs layout waits for its end, not for
    // another frame.
    this.inDrawFrame = false;
    this.afterDrawFrame = [];
    // Read on scroll, where layout is clean, so that rendering never forces a layout.
    this.nearEnd = true;
    this.onScroll = () => {
      const list = this.container;
      this.nearEnd = list.scrollHeight - list.scrollTop - list.clientHeight <= followThreshold;
    };
    container.addEventListener('scroll', this.onScroll, { passive: true });
    this.timerId = setInterval(() => this.refreshRunningHeaders(), 1000);
    this.resizeObserver = typeof ResizeObserver === 'function'
      ? new ResizeObserver((entries) => entries.forEach(({ target }) => {
        if (target.classList.contains('agent-activity-block')) this.settleBlock(target);
        else this.updateExpandControl(target.closest('.agent-activity-item'));
      }))
      : null;
  }

  dispose() {
    clearInterval(this.timerId);
    this.container.removeEventListener('scroll', this.onScroll);
    if (this.scrollFrameId !== null) this.cancelFrame(this.scrollFrameId);
    if (this.drawFrameId !== null) this.cancelFrame(this.drawFrameId);
    this.drawFrameId = null;
    this.pendingDraws = [];
    this.resizeObserver?.disconnect();
    for (const section of this.elements.values()) section.remove();
    this.elements.clear();
    this.states.clear();
  }

  applyEvent(event, currentSessionId, cacheOnly = false) {
    const key = turnKey(event.sessionId, event.turnId);
    const known = this.states.has(key);
    if (!cacheOnly && !known) {
      this.liveTurnObservedAt.set(key, this.now());
      if (!turnEnds.has(event.type)) this.runtimeSnapshots.delete(event.sessionId);
    }
    let state = reduceTurnActivity(this.states.get(key), event);
    if (this.collapseAfterOutputPending.has(key) && isTurnFinished(state)) {
      this.collapseAfterOutputPending.delete(key);
      this.autoCollapseConsumed.add(key);
      state = setTurnCollapsed(state, true);
    }
    this.states.set(key, state);
    if (!cacheOnly && event.sessionId === currentSessionId) {
      this.drawEventLater(key, state, event.type.startsWith('item.') ? event.item?.id : undefined);
    }
    return state;
  }

  // ---- drawing a frame's worth at once

  drawLater(key, draw, session = undefined) {
    this.pendingDraws.push({ key, draw, session });
    if (this.drawFrameId === null) this.drawFrameId = this.requestFrame(() => this.drawFrame());
  }

  drawEventLater(key, state, changedItemId) {
    const waiting = this.pendingDraws.reduce((count, pending) => count + (pending.key === key && pending.session !== undefined ? 1 : 0), 0);
    if (waiting < pendingEventsPerTurn) {
      this.drawLater(key, () => this.renderState(state, changedItemId), state.sessionId);
      return;
    }
    this.dropPendingEvents(key);
    this.drawLater(key, () => this.renderState(state), state.sessionId);
  }

  drawFrame() {
    this.drawFrameId = null;
    this.inDrawFrame = true;
    try {
      this.flush();
    } finally {
      this.inDrawFrame = false;
    }
    const after = this.afterDrawFrame.splice(0);
    after.forEach((work) => work());
  }

  // Draws everything waiting, in order. Drawing may bring a parked turn back, which draws that
  // turn at once and drops what waited for it, so the queue is read as it goes.
  flush() {
    if (this.drawFrameId !== null) this.cancelFrame(this.drawFrameId);
    this.drawFrameId = null;
    while (this.pendingDraws.length) {
      const { draw, session } = this.pendingDraws.shift();
      const open = this.openSession();
      if (session === undefined || open === undefined || open === session) draw();
    }
  }

  // A drawing of the turn's latest state replaces the event drawings that waited for it (drawn
  // afterwards, they would take the turn back to older states); returns whether there were any,
  // as they would have followed the list's end. Approval drawings read the latest state and stay.
  dropPendingEvents(key) {
    const replaced = (pending) => pending.session !== undefined && pending.key === key;
    if (!this.pendingDraws.some(replaced)) return false;
    this.pendingDraws = this.pendingDraws.filter((pending) => !replaced(pending));
    return true;
  }

  // Work that needs layout: in the next frame, or right after the frame's drawing pass.
  inFrame(work) {
    if (!this.inDrawFrame) return this.requestFrame(work);
    this.afterDrawFrame.push(work);
    return null;
  }

  cacheEvent(event, collapse = false) {
    const key = turnKey(event.sessionId, event.turnId);
    let state = reduceTurnActivity(this.states.get(key), event);
    const snapshot = this.runtimeSnapshots.get(event.sessionId);
    const seenLive = this.liveTurnObservedAt.get(key);
    if (snapshot && (seenLive === undefined || seenLive < snapshot.requestedAt)) {
      state = interruptStaleTurn(state, snapshot.activeTurnId, snapshot.requestedAt, snapshot.observedAt);
    }
    if (collapse && isTurnFinished(state) && !this.autoCollapseConsumed.has(key)) {
      this.autoCollapseConsumed.add(key);
      state = setTurnCollapsed(state, true);
    }
    this.states.set(key, state);
    return state;
  }

  sessionTurns(sessionId) {
    return [...this.states.values()].filter((turn) => turn.sessionId === sessionId);
  }

  collapseAfterOutput(sessionId, turnId) {
    let turn;
    if (turnId) {
      turn = this.states.get(turnKey(sessionId, turnId));
    } else {
      turn = this.sessionTurns(sessionId).sort((a, b) => b.startedAt - a.startedAt)[0];
      if (!turn || !isTurnFinished(turn)) return false;
    }
    const key = turnKey(sessionId, turnId ?? turn.turnId);
    if (this.autoCollapseConsumed.has(key)) return false;
    if (!turn || !isTurnFinished(turn)) {
      this.collapseAfterOutputPending.add(key);
      return false;
    }
    this.autoCollapseConsumed.add(key);
    this.flush();
    const collapsed = setTurnCollapsed(turn, true);
    this.states.set(key, collapsed);
    if (this.isShown(key)) this.renderState(collapsed, undefined, false);
    return true;
  }

  // Called while the message list places its children, so nothing else is drawn meanwhile.
  restoreTurn(sessionId, turnId) {
    const key = turnKey(sessionId, turnId);
    const state = this.states.get(key);
    this.parked.delete(key);
    if (!state) return null;
    this.renderState(state, undefined, this.dropPendingEvents(key));
    return this.elements.get(key) ?? null;
  }

  // The section leaves the page; its state, approvals and expanded parts stay.
  parkTurn(sessionId, turnId) {
    const key = turnKey(sessionId, turnId);
    this.parked.add(key);
    const section = this.elements.get(key);
    section?.querySelectorAll('.agent-activity-block').forEach((block) => this.resizeObserver?.unobserve(block));
    section?.remove();
    this.elements.delete(key);
    this.renderCaches.get(key)?.items.forEach((node) => this.forgetItemNode(node));
    this.renderCaches.delete(key);
  }

  // The message list will not bring the section back: the turn is drawn as usual again.
  unparkTurn(sessionId, turnId) {
    this.parked.delete(turnKey(sessionId, turnId));
  }

  restoreRunningSession(sessionId) {
    this.flush();
    const running = this.sessionTurns(sessionId).filter((turn) => !isTurnFinished(turn));
    running.forEach((turn) => this.renderState(turn));
    return running.length > 0;
  }

  hasRunningTurn(sessionId) {
    return this.sessionTurns(sessionId).some((turn) => !isTurnFinished(turn));
  }

  isTerminalTurn(sessionId, turnId) {
    const turn = this.states.get(turnKey(sessionId, turnId));
    return Boolean(turn) && isTurnFinished(turn);
  }

  captureRunningTurnIds(sessionId) {
    return new Set(this.sessionTurns(sessionId).filter((turn) => !isTurnFinished(turn)).map((turn) => turn.turnId));
  }

  reconcileRuntime(sessionId, activeTurnId, requestedAt, runningBefore = new Set()) {
    this.flush();
    const now = this.now();
    this.runtimeSnapshots.set(sessionId, { activeTurnId, requestedAt, observedAt: now });
    for (const turn of this.sessionTurns(sessionId)) {
      const key = turnKey(sessionId, turn.turnId);
      const seenLive = this.liveTurnObservedAt.get(key);
      if (!runningBefore.has(turn.turnId) && seenLive !== undefined && seenLive >= requestedAt) continue;
      const next = interruptStaleTurn(turn, activeTurnId, requestedAt, now);
      if (next === turn) continue;
      this.states.set(key, next);
      if (this.isShown(key)) this.renderState(next, undefined, false);
    }
  }

  clearSession(sessionId) {
    this.runtimeSnapshots.delete(sessionId);
    this.pendingDraws = this.pendingDraws.filter((pending) => !pending.key.startsWith(`${sessionId}\u0000`));
    const requestIds = new Set();
    for (const turn of this.sessionTurns(sessionId)) {
      const key = turnKey(sessionId, turn.turnId);
      turn.items.filter((item) => item.kind === 'approval' && item.id.startsWith('approval-'))
        .forEach((item) => requestIds.add(item.id.slice('approval-'.length)));
      this.states.delete(key);
      this.liveTurnObservedAt.delete(key);
      this.collapseAfterOutputPending.delete(key);
      this.autoCollapseConsumed.delete(key);
      this.elements.get(key)?.remove();
      this.elements.delete(key);
      this.parked.delete(key);
      this.renderCaches.get(key)?.items.forEach((node) => this.forgetItemNode(node));
      this.renderCaches.delete(key);
    }
    const prefix = `${sessionId}\u0000`;
    for (const key of [...this.collapseAfterOutputPending]) if (key.startsWith(prefix)) this.collapseAfterOutputPending.delete(key);
    for (const [id, entry] of this.approvals) {
      if (entry.prompt.sessionId === sessionId || requestIds.has(id)) this.approvals.delete(id);
    }
  }

  presentApproval(prompt, onDecision) {
    const existing = this.approvals.get(prompt.requestId);
    if (existing) {
      existing.prompt = prompt;
      if (!existing.settled) existing.onDecision = onDecision;
    } else {
      this.approvals.set(prompt.requestId, { prompt, onDecision, settled: false, decision: undefined });
    }
    for (const turn of this.turnsWithApproval(prompt.requestId)) {
      const key = turnKey(turn.sessionId, turn.turnId);
      this.states.set(key, setTurnCollapsed(turn, false));
      this.drawLater(key, () => this.showApproval(key, prompt.requestId));
    }
  }

  showApproval(key, requestId) {
    const turn = this.states.get(key);
    if (!turn) return;
    // A prompt is shown where it is asked: a parked turn comes back, drawn with it.
    if (this.parked.has(key) && this.revealParked(turn.sessionId, turn.turnId)) {
      this.scrollToApproval(key, requestId);
      return;
    }
    if (!this.isShown(key)) return;
    if (this.elements.get(key).classList.contains('collapsed')) this.renderState(turn, `approval-${requestId}`, false);
    this.redrawApprovalItem(turn, requestId);
    this.scrollToApproval(key, requestId);
  }

  // Scrolling needs layout: it waits for the next frame and goes to the newest prompt only.
  scrollToApproval(key, requestId) {
    const first = !this.approvalScroll;
    this.approvalScroll = { key, requestId };
    if (!first) return;
    this.inFrame(() => {
      const target = this.approvalScroll;
      this.approvalScroll = null;
      const item = this.isShown(target.key) ? this.renderCaches.get(target.key)?.items.get(`approval-${target.requestId}`) : undefined;
      item?.querySelector('.agent-activity-approval-prompt')?.scrollIntoView?.({ behavior: 'smooth', block: 'center' });
    });
  }

  clearApproval(requestId) {
    this.approvals.delete(requestId);
    for (const turn of this.turnsWithApproval(requestId)) {
      const key = turnKey(turn.sessionId, turn.turnId);
      this.drawLater(key, () => {
        const latest = this.states.get(key);
        if (latest && this.isShown(key)) this.redrawApprovalItem(latest, requestId);
      });
    }
  }

  // An approval stands alone in its turn, so redrawing only its item keeps a turn that asks
  // many times linear.
  redrawApprovalItem(turn, requestId) {
    const key = turnKey(turn.sessionId, turn.turnId);
    const itemId = `approval-${requestId}`;
    const node = this.renderCaches.get(key)?.items.get(itemId);
    const item = turnItemById(turn.items, itemId);
    const drawn = node && this.drawnItems.get(node);
    if (drawn?.item === item && drawn.finished === isTurnFinished(turn)) this.redrawPrompt(node, item, turn);
    else if (node && item) this.renderItem(node, item, turn, key);
    else this.renderState(turn, undefined, false);
  }

  // The item itself is drawn as it was; only its prompt follows the request.
  redrawPrompt(node, item, turn) {
    const content = node.firstElementChild.nextElementSibling;
    if (content.lastElementChild?.classList.contains('agent-activity-approval-prompt')) content.lastElementChild.remove();
    const prompt = this.approvalPrompt(item, turn);
    if (prompt) content.appendChild(prompt);
  }

  turnsWithApproval(requestId) {
    return [...this.states.values()].filter((turn) => turnItemById(turn.items, `approval-${requestId}`));
  }

  pauseAutoFollow(ms = 1400) {
    this.autoFollowPausedUntil = Math.max(this.autoFollowPausedUntil, this.now() + Math.max(0, ms));
    if (this.scrollFrameId !== null) this.cancelFrame(this.scrollFrameId);
    this.scrollFrameId = null;
    this.scrollPending = false;
  }

  isNearBottom() {
    if (this.now() < this.autoFollowPausedUntil) return false;
    const list = this.container;
    return list.scrollHeight - list.scrollTop - list.clientHeight <= followThreshold;
  }

  requestScroll() {
    if (this.now() < this.autoFollowPausedUntil || this.scrollPending) return;
    this.scrollPending = true;
    this.scrollFrameId = this.inFrame(() => {
      this.scrollFrameId = null;
      if (!this.scrollPending) return;
      this.scrollPending = false;
      this.container.scrollTop = this.container.scrollHeight;
    });
  }

  refreshRunningHeaders() {
    for (const [key, section] of this.elements) {
      const turn = this.states.get(key);
      if (!turn || isTurnFinished(turn) || !section.isConnected) continue;
      section.querySelector('.agent-activity-title').textContent = turnTitle(turn, this.now());
    }
  }

  isShown(key) {
    return Boolean(this.elements.get(key)?.isConnected);
  }

  // After a language switch every shown turn is drawn again, its headings in the new language.
  redrawShown() {
    this.flush();
    for (const [key, turn] of this.states) if (this.isShown(key)) this.renderState(turn, undefined, false);
  }

  ensureSection(turn) {
    const key = turnKey(turn.sessionId, turn.turnId);
    let section = this.elements.get(key);
    if (section?.isConnected) return section;
    section = element('section', 'agent-activity');
    section.dataset.sessionId = turn.sessionId;
    section.dataset.turnId = turn.turnId;
    section.innerHTML = `<button type="button" class="agent-activity-header" aria-expanded="true"><span class="agent-activity-state">${stateGlyph}</span><span class="agent-activity-title"></span><span class="agent-activity-chevron">${chevronGlyph}</span></button><div class="agent-activity-body"><div class="agent-activity-items"></div><div class="agent-activity-summary"></div></div>`;
    section.querySelector('.agent-activity-header').addEventListener('click', () => {
      this.flush();
      const stored = this.states.get(key);
      if (!stored) return;
      const flipped = setTurnCollapsed(stored, !stored.collapsed);
      this.states.set(key, flipped);
      this.renderState(flipped, undefined, false);
    });
    section.addEventListener('click', (event) => this.onSectionClick(event, key));
    this.placeSection(section, turn.turnId);
    this.elements.set(key, section);
    return section;
  }

  placeSection(section, turnId) {
    const answers = [...this.container.querySelectorAll(':scope > .message.assistant')]
      .filter((message) => message.dataset.turnId === turnId);
    const anchor = answers.at(-1) ?? this.container.querySelector(':scope > #streaming-message');
    if (anchor) this.container.insertBefore(section, anchor);
    else this.container.appendChild(section);
  }

  onSectionClick(event, key) {
    const bucketSummary = event.target.closest('.agent-activity-group-summary');
    if (bucketSummary) {
      const bucket = bucketSummary.closest('.agent-activity-bucket');
      const id = bucket.dataset.bucketId;
      if (this.expandedGroups.has(id)) this.expandedGroups.delete(id);
      else this.expandedGroups.add(id);
      this.decorateBucket(bucket, this.expandedGroups.has(id));
      return;
    }
    const expand = event.target.closest('.agent-activity-item-expand');
    if (expand) {
      event.stopPropagation();
      const itemElement = expand.closest('.agent-activity-item');
      const id = `${key}\u0000${itemElement.dataset.itemId}`;
      if (this.expandedItems.has(id)) this.expandedItems.delete(id);
      else this.expandedItems.add(id);
      itemElement.classList.toggle('expanded', this.expandedItems.has(id));
      this.updateExpandControl(itemElement);
      return;
    }
    const decision = event.target.closest('.agent-activity-approval-button');
    if (decision) {
      const requestId = decision.closest('.agent-activity-approval-prompt').dataset.approvalRequestId;
      this.settleApproval(requestId, decision.classList.contains('allow'));
    }
  }

  settleApproval(requestId, approved) {
    const entry = this.approvals.get(requestId);
    if (!entry || entry.settled) return;
    this.flush();
    entry.settled = true;
    entry.decision = approved;
    for (const turn of this.turnsWithApproval(requestId)) {
      if (this.isShown(turnKey(turn.sessionId, turn.turnId))) this.redrawApprovalItem(turn, requestId);
    }
    entry.onDecision?.(approved);
  }

  renderState(turn, changedItemId, scroll = true) {
    const key = turnKey(turn.sessionId, turn.turnId);
    if (this.parked.has(key)) return;
    const nearEnd = scroll && this.nearEnd && this.now() >= this.autoFollowPausedUntil;
    const section = this.ensureSection(turn);
    const cache = this.sectionCache(key, section);
    setAttribute(section, 'class', `agent-activity status-${turn.status}${turn.collapsed ? ' collapsed' : ''}`);
    setAttribute(cache.header, 'aria-expanded', String(!turn.collapsed));
    this.renderTitle(cache, turn);
    this.renderItems(cache, turn, key, changedItemId);
    if (cache.summaryText !== (turn.summary ?? '')) {
      cache.summaryText = turn.summary ?? '';
      setText(cache.summary, cache.summaryText);
      setHidden(cache.summary, !turn.summary);
    }
    if (nearEnd) this.requestScroll();
  }

  // The title changes with the status, the shown second and the language only: an item event
  // in the same second leaves it alone.
  renderTitle(cache, turn) {
    const seconds = Math.floor(turnDurationMs(turn, this.now()) / 1000);
    const shown = `${turn.status}\u0000${seconds}\u0000${getLocale()}`;
    if (cache.titleShown === shown && cache.title.isConnected) return;
    cache.titleShown = shown;
    setText(cache.title, turnTitle(turn, this.now()));
  }

  // Element caches of a section, so that a render finds its nodes without querying the page,
  // and the layout they were drawn from.
  sectionCache(key, section) {
    let cache = this.renderCaches.get(key);
    if (!cache || cache.section !== section) {
      cache?.items.forEach((node) => this.forgetItemNode(node));
      cache = {
        section, items: new Map(), groups: new Map(), layout: null, finished: false,
        header: section.querySelector('.agent-activity-header'), title: section.querySelector('.agent-activity-title'),
        list: section.querySelector('.agent-activity-items'), summary: section.querySelector('.agent-activity-summary'),
      };
      this.renderCaches.set(key, cache);
    }
    return cache;
  }

  // An item event moves the layout on by its one item and redraws the groups it changed;
  // anything else draws the whole turn again.
  renderItems(cache, turn, key, changedItemId) {
    const { list } = cache;
    const finished = isTurnFinished(turn);
    const changed = changedItemId === undefined || !cache.layout || cache.finished !== finished ? null : advanceLayout(cache.layout, turn);
    if (changed === null) {
      cache.layout = turnLayout(turn);
      cache.finished = finished;
    }
    const marker = finished ? idleMarker : layoutMarker(cache.layout);
    const draw = (group) => this.drawGroup(cache, group, marker, { turn, key, changedItemId, list, finished });
    if (changed !== null) {
      // Only a group the event opened has no place yet, and it is the last one.
      changed.forEach((group) => {
        const node = draw(group);
        if (!node.parentNode) blockAt(list, Math.floor((cache.layout.groups.length - 1) / groupsPerBlock), this.resizeObserver).appendChild(node);
      });
      return;
    }
    const { groups } = cache.layout;
    let shownItemCount = 0;
    groups.forEach((group, index) => {
      shownItemCount += groupRecords(group).length;
      const node = draw(group);
      const block = blockAt(list, Math.floor(index / groupsPerBlock), this.resizeObserver);
      const expected = block.children[index % groupsPerBlock];
      if (expected !== node) block.insertBefore(node, expected ?? null);
    });
    if (cache.groups.size !== groups.length || cache.items.size !== shownItemCount) this.dropUnshown(cache, groups);
    while (list.children.length > Math.ceil(groups.length / groupsPerBlock)) {
      this.resizeObserver?.unobserve(list.lastElementChild);
      list.lastElementChild.remove();
    }
  }

  drawGroup(cache, group, marker, { turn, key, changedItemId, list, finished }) {
    const records = groupRecords(group);
    const live = cache.layout.groupOf.get(marker.live) === group ? marker.live : null;
    let entry = cache.groups.get(group.id);
    if (!entry) {
      entry = { node: element('div', 'agent-activity-group') };
      entry.node.setAttribute('data-group-id', group.id);
      cache.groups.set(group.id, entry);
    }
    // Items are immutable records: the same records with the same live item draw the same group.
    const untouched = changedItemId !== undefined && entry.node.parentNode?.parentNode === list && entry.finished === finished
      && entry.live === live && sameRecords(entry.records, records);
    if (!untouched) {
      Object.assign(entry, { records, live, finished });
      const drawItem = (item) => this.drawItem(cache, item, turn, key, changedItemId);
      this.renderGroup(entry.node, group, this.groupLayout(group, marker), drawItem);
    }
    return entry.node;
  }

  drawItem(cache, item, turn, key, changedItemId) {
    let node = cache.items.get(item.id);
    const fresh = !node || !hasItemParts(node);
    if (fresh) {
      if (node) this.forgetItemNode(node);
      node?.remove();
      node = itemNode();
      node.setAttribute('data-item-id', item.id);
      cache.items.set(item.id, node);
    }
    if (fresh || changedItemId === undefined || changedItemId === item.id) this.renderItem(node, item, turn, key);
    return node;
  }

  groupLayout(group, marker) {
    return bucketsOf(group).map((bucket) => {
      const current = bucketCurrent(bucket, marker);
      return { bucket, current, text: current ? currentText(current) : '' };
    });
  }

  // Runs only when something left the list, so a growing turn never walks its whole cache.
  dropUnshown(cache, groups) {
    const keptGroups = new Set(groups.map((group) => group.id));
    const keptItems = new Set(groups.flatMap((group) => groupRecords(group).map((record) => record.id)));
    for (const [id, entry] of cache.groups) {
      if (keptGroups.has(id)) continue;
      entry.node.remove();
      cache.groups.delete(id);
    }
    for (const [id, node] of cache.items) {
      if (keptItems.has(id)) continue;
      this.forgetItemNode(node);
      node.remove();
      cache.items.delete(id);
    }
  }

  renderGroup(groupNode, group, layout, drawItem) {
    groupNode.classList.toggle('has-members', layout.length > 0);
    const children = [];
    if (group.standalone) children.push(drawItem(group.standalone));
    if (group.header) children.push(drawItem(group.header));
    for (const entry of layout) children.push(this.renderBucket(groupNode, entry, drawItem));
    children.forEach((child, index) => {
      if (groupNode.children[index] !== child) groupNode.insertBefore(child, groupNode.children[index] ?? null);
    });
    while (groupNode.children.length > children.length) groupNode.lastElementChild.remove();
  }

  renderBucket(groupNode, { bucket, current, text }, drawItem) {
    let node = [...groupNode.children].find((entry) => entry.dataset.bucketId === bucket.id);
    if (!node) {
      node = element('div', 'agent-activity-bucket');
      node.dataset.bucketId = bucket.id;
      node.innerHTML = `<button type="button" class="agent-activity-group-summary"><span class="agent-activity-group-current"></span><span class="agent-activity-group-verb"></span><span class="agent-activity-group-chevron">${chevronGlyph}</span></button><div class="agent-activity-group-body"></div>`;
    }
    setText(node.querySelector('.agent-activity-group-verb'), bucket.verb);
    setText(node.querySelector('.agent-activity-group-current'), text);
    setAttribute(node.querySelector('.agent-activity-group-summary'), 'aria-label', text ? `${bucket.verb} — ${text}` : bucket.verb);
    node.classList.toggle('is-active', Boolean(current));
    this.decorateBucket(node, this.expandedGroups.has(bucket.id));
    const body = node.querySelector('.agent-activity-group-body');
    bucket.members.forEach((member, index) => {
      const child = drawItem(member);
      if (body.children[index] !== child) body.insertBefore(child, body.children[index] ?? null);
    });
    while (body.children.length > bucket.members.length) body.lastElementChild.remove();
    return node;
  }

  decorateBucket(node, expanded) {
    node.classList.toggle('expanded', expanded);
    setAttribute(node.querySelector('.agent-activity-group-summary'), 'title', t(expanded ? 'activity.collapse' : 'activity.expand'));
    setHidden(node.querySelector('.agent-activity-group-body'), !expanded);
  }

  renderItem(node, item, turn, key) {
    const category = itemCategory(item);
    const finished = isTurnFinished(turn);
    this.drawnItems.set(node, { item, finished });
    const busy = item.status === 'running' || item.status === 'waiting';
    const status = finished && busy ? 'interrupted' : item.status;
    const expanded = this.expandedItems.has(`${key}\u0000${item.id}`);
    node.className = `agent-activity-item kind-${item.kind} category-${category} status-${status}${expanded ? ' expanded' : ''}`;
    if (!hasItemParts(node)) node.replaceChildren(...itemNode().childNodes);
    const content = node.firstElementChild.nextElementSibling;
    const statusLabel = content.nextElementSibling;
    this.forgetItemNode(node);
    content.replaceChildren();
    if (category === 'guidance') {
      content.appendChild(this.guidanceBubble(item));
      statusLabel.textContent = '';
      statusLabel.hidden = true;
      return;
    }
    content.appendChild(this.itemHeading(item, category));
    const labelled = !finished && item.status !== 'completed' && item.status !== 'failed';
    statusLabel.textContent = labelled ? t(item.status === 'waiting' ? 'activity.item_waiting' : 'activity.item_running') : '';
    statusLabel.hidden = !labelled;
    const prompt = this.approvalPrompt(item, turn);
    if (prompt) content.appendChild(prompt);
    if (item.kind === 'action') this.watchExpandControl(node);
  }

  guidanceBubble(item) {
    const message = element('div', 'message user');
    const label = element('div', 'follow-up-message-label', `↳ ${t('follow_up.steer_badge')}`);
    const bubble = element('div', 'message-bubble');
    bubble.appendChild(element('div', 'markdown-body agent-activity-item-title', item.title));
    message.append(label, bubble);
    return message;
  }

  itemHeading(item, category) {
    const heading = headingNode();
    heading.firstChild.textContent = t(`activity.kind_${category}`);
    if (item.title !== undefined) heading.lastChild.textContent = item.title;
    const command = shownCommand(item);
    if (command) {
      const code = element('code', 'agent-activity-item-command', command);
      code.title = command;
      heading.appendChild(code);
    }
    const detail = shownDetail(item);
    if (detail) {
      const detailNode = element('span', 'agent-activity-item-detail', detail);
      detailNode.title = detail;
      heading.appendChild(detailNode);
    }
    if (item.kind === 'action') {
      const button = element('button', 'agent-activity-item-expand');
      button.type = 'button';
      heading.appendChild(button);
    }
    return heading;
  }

  // The overflow test needs layout, so it runs in the resize observer, after layout.
  watchExpandControl(node) {
    const button = node.querySelector('.agent-activity-item-expand');
    const expanded = node.classList.contains('expanded');
    button.textContent = t(expanded ? 'activity.collapse' : 'activity.expand');
    button.hidden = !expanded;
    const heading = node.querySelector('.agent-activity-item-heading');
    if (!heading || !this.resizeObserver) return;
    this.resizeObserver.observe(heading);
    this.watchedHeadings.set(node, heading);
  }

  // Called after layout, so a block that is full has been drawn and its size is known.
  settleBlock(block) {
    if (block.children.length < groupsPerBlock) return;
    block.classList.add('is-settled');
    this.resizeObserver.unobserve(block);
  }

  // A heading leaves the observer with its node, so observations never outgrow the page.
  forgetItemNode(node) {
    const heading = this.watchedHeadings.get(node);
    if (!heading) return;
    this.resizeObserver.unobserve(heading);
    this.watchedHeadings.delete(node);
  }

  updateExpandControl(node) {
    const button = node?.querySelector('.agent-activity-item-expand');
    if (!button) return;
    const expanded = node.classList.contains('expanded');
    const overflowing = [...node.querySelectorAll('.agent-activity-item-title, .agent-activity-item-command, .agent-activity-item-detail')]
      .some((part) => part.scrollWidth - part.clientWidth > 1);
    button.textContent = t(expanded ? 'activity.collapse' : 'activity.expand');
    button.hidden = !(expanded || overflowing);
  }

  approvalFor(item, turn) {
    if (item.kind !== 'approval' || !item.id.startsWith('approval-')) return null;
    const entry = this.approvals.get(item.id.slice('approval-'.length));
    if (!entry) return null;
    const { sessionId, turnId } = entry.prompt;
    if (sessionId && sessionId !== turn.sessionId) return null;
    if (turnId && turnId !== turn.turnId) return null;
    return entry;
  }

  approvalPrompt(item, turn) {
    const entry = this.approvalFor(item, turn);
    if (!entry) return null;
    const open = item.status !== 'completed' && item.status !== 'failed';
    return approvalPromptView(entry.prompt, { settled: entry.settled ? entry.decision === true : undefined, open });
  }
}
