// Version-1 agent events and the pure functions that fold one turn's events into a turn state.
// Nothing here keeps state or changes its arguments.

export const itemEventTypes = ['item.started', 'item.updated', 'item.completed', 'item.failed'];
export const turnEventTypes = ['turn.started', 'turn.completed', 'turn.failed', 'turn.interrupted'];
export const itemKinds = ['model', 'commentary', 'guidance', 'goal_update', 'action', 'checkpoint', 'approval', 'subagent'];
export const itemStatuses = ['running', 'waiting', 'completed', 'failed'];

/**
 * One step of a turn as the gateway reports it.
 * @typedef {object} AgentItem
 * @property {string} id
 * @property {string} kind one of `itemKinds`
 * @property {string} status one of `itemStatuses`
 * @property {string} title
 * @property {number} [startedAt]
 * @property {number} [completedAt]
 */

/**
 * A version-1 agent event: a turn event, or an item event carrying its item.
 * @typedef {object} AgentEvent
 * @property {1} version
 * @property {string} eventId
 * @property {string} sessionId
 * @property {string} turnId
 * @property {string} type one of `turnEventTypes` or `itemEventTypes`
 * @property {number} seq
 * @property {number} timestamp
 * @property {AgentItem} [item]
 * @property {string} [summary]
 * @property {number} [durationMs]
 */

/**
 * An item of a turn with the order and times the reducer keeps.
 * @typedef {AgentItem & { firstSeq: number, lastSeq: number, updatedAt: number }} TurnItem
 */

/**
 * What one turn's events fold into.
 * @typedef {object} TurnState
 * @property {string} sessionId
 * @property {string} turnId
 * @property {string} status "running", "completed", "failed" or "interrupted"
 * @property {number} startedAt
 * @property {boolean} collapsed
 * @property {TurnItem[]} items
 * @property {Set<string>} seenEventIds
 * @property {number} lastTurnSeq
 * @property {number} [finishedAt]
 * @property {number} [durationMs]
 * @property {string} [summary]
 * @property {number} [runtimeInterruptedAt] set when the turn was closed because its run is gone
 */

// The event ids applied along a line of states: one append-only log, each state seeing the
// first `length` ids of it, so applying an event costs the same however many came before.
// A state reduced again after a newer one was made from it starts a log of its own.
const seenViews = new WeakMap();
const seenSets = new WeakMap();

const turnStatePrototype = {
  /** @returns {Set<string>} */
  get seenEventIds() {
    let ids = seenSets.get(this);
    if (!ids) {
      const view = seenViewOf(this);
      ids = new Set(view.log.order.slice(0, view.length));
      seenSets.set(this, ids);
    }
    return ids;
  },
};

function seenViewOf(state) {
  let view = seenViews.get(state);
  if (!view) {
    const order = [...(Object.getOwnPropertyDescriptor(state, 'seenEventIds')?.value ?? [])];
    view = { log: { order, ids: new Set(order) }, length: order.length };
    seenViews.set(state, view);
  }
  return view;
}

function hasSeen(view, id) {
  if (view.length === view.log.order.length) return view.log.ids.has(id);
  const position = view.log.order.indexOf(id);
  return position >= 0 && position < view.length;
}

function withSeen(view, id) {
  if (view.length === view.log.order.length) {
    view.log.order.push(id);
    view.log.ids.add(id);
    return { log: view.log, length: view.length + 1 };
  }
  const order = view.log.order.slice(0, view.length);
  order.push(id);
  return { log: { order, ids: new Set(order) }, length: order.length };
}

// A copy of a turn state with some fields changed, seeing the same event ids unless told.
function deriveTurn(turn, changes, seen = seenViewOf(turn)) {
  const next = Object.assign(Object.create(turnStatePrototype), turn, changes);
  delete next.seenEventIds;
  seenViews.set(next, seen);
  return next;
}

const turnEndTypes = new Set(['turn.completed', 'turn.failed', 'turn.interrupted']);
const finishedTurnStatuses = new Set(['completed', 'failed', 'interrupted']);

// Either announcement of steering guidance at the start of a title, with the blanks after it.
export const guidancePrefix = /^(?:已收到新的用户引导，将在当前步骤结束后应用：|New user guidance received; it will be applied after the current step:)\s*/i;

export const boilerplateCommentaryPatterns = [
  /^为完成“[^”]+”，我会先检查相关文件和当前运行状态，确认可修改范围后再执行。?$/,
  /^为完成“[^”]+”，我会先核对公开来源和原文，避免把未经确认的线索当成事实。?$/,
  /^我会先获取一个可验证的执行结果，再根据结果判断下一步。?$/,
  /^任务包含可独立推进的专业环节，我会先拆分处理，再汇总可验证的结果。?$/,
  /^目标是产出实际交付物，我会先执行生成步骤，并根据生成结果继续验证。?$/,
  /^To complete “[^”]+”, I will inspect the relevant files and runtime state first, then act within the verified change scope\.?$/i,
  /^I will first obtain a verifiable execution result, then use it to decide the next step\.?$/i,
];

/** @type {(value: unknown) => value is string} */
const isText = (value) => typeof value === 'string';
/** @type {(value: unknown) => value is number} */
const isNumber = (value) => typeof value === 'number' && !Number.isNaN(value);
/** @type {(value: unknown) => value is Record<string, any>} */
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

export function isItemEvent(event) {
  return itemEventTypes.includes(event?.type);
}

/**
 * @param {unknown} value
 * @returns {value is AgentEvent}
 */
export function isAgentEvent(value) {
  if (!isObject(value) || value.version !== 1) return false;
  if (![value.eventId, value.sessionId, value.turnId, value.type].every(isText)) return false;
  if (!isNumber(value.seq) || !isNumber(value.timestamp)) return false;
  if (turnEventTypes.includes(value.type)) return true;
  if (!itemEventTypes.includes(value.type)) return false;
  const item = value.item;
  return isObject(item) && isText(item.id) && itemKinds.includes(item.kind)
    && itemStatuses.includes(item.status) && isText(item.title);
}

/**
 * @param {AgentEvent} event
 * @returns {TurnState}
 */
export function createTurnState(event) {
  const startedAt = event.type === 'turn.started'
    ? event.timestamp
    : (isNumber(event.item?.startedAt) ? event.item.startedAt : event.timestamp);
  const state = Object.assign(Object.create(turnStatePrototype), {
    sessionId: event.sessionId,
    turnId: event.turnId,
    status: 'running',
    startedAt,
    collapsed: false,
    items: [],
    lastTurnSeq: -1,
  });
  seenViews.set(state, { log: { order: [], ids: new Set() }, length: 0 });
  return state;
}

function collapseBlanks(text) {
  return String(text ?? '').replace(/\s+/g, ' ').trim();
}

export function isBoilerplateCommentary(item) {
  if (item?.kind !== 'commentary') return false;
  const title = collapseBlanks(item.title);
  // Chinese text has no word spaces, so blanks there never distinguish a title.
  const unspaced = title.replace(/ (?=\P{ASCII})|(?<=\P{ASCII}) /gu, '');
  return boilerplateCommentaryPatterns.some((pattern) => pattern.test(title) || pattern.test(unspaced));
}

function stripGuidancePrefix(title) {
  return guidancePrefix.test(title) ? title.replace(guidancePrefix, '') : null;
}

export function guidanceText(item) {
  if (!item) return undefined;
  const title = String(item.title ?? '').trim();
  if (item.kind === 'guidance') return title || undefined;
  if (item.kind !== 'commentary') return undefined;
  const rest = stripGuidancePrefix(title);
  if (rest === null) return undefined;
  return rest.trim() || undefined;
}

export function itemStatusOf(event) {
  if (event.type === 'item.completed') return 'completed';
  if (event.type === 'item.failed') return 'failed';
  return event.item?.status || 'running';
}

const finishedOnce = new Set(['action', 'subagent']);
const isFinishedStatus = (status) => status === 'completed' || status === 'failed';

function compareItems(a, b) {
  return (a.firstSeq - b.firstSeq) || ((a.startedAt ?? 0) - (b.startedAt ?? 0));
}

// Where each item of an items array sits, shared along a line of arrays each made from the one
// before, so finding an item never walks the array. An index serves only the newest array of
// its line (its tip); an older array gets an index of its own the first time it is used.
const itemIndexes = new WeakMap();

function indexOfItems(items) {
  const known = itemIndexes.get(items);
  if (known?.tip === items) return known;
  const index = { tip: items, positions: new Map(items.map((item, position) => [item.id, position])) };
  itemIndexes.set(items, index);
  return index;
}

// How an items array was made from the one before it: the changed item's position, and
// whether it was put in (`inserted`) or replaced in place. The view redraws from this.
const itemChanges = new WeakMap();

/**
 * @param {TurnItem[]} items
 * @returns {{ from: TurnItem[], position: number, inserted: boolean } | undefined}
 */
export function itemsChange(items) {
  return itemChanges.get(items);
}

/**
 * @param {TurnItem[]} items
 * @param {string} id
 * @returns {TurnItem | undefined}
 */
export function turnItemById(items, id) {
  const position = indexOfItems(items).positions.get(id);
  return position === undefined ? undefined : items[position];
}

/**
 * @param {TurnItem[]} items
 * @param {AgentEvent} event
 * @returns {TurnItem[]}
 */
export function mergeTurnItem(items, event) {
  const incoming = event.item;
  if (!incoming || incoming.kind === 'model' || isBoilerplateCommentary(incoming)) return items;
  const guidance = guidanceText(incoming);
  const item = guidance !== undefined
    ? { ...incoming, kind: 'guidance', title: guidance }
    : incoming;
  const index = indexOfItems(items);
  const found = index.positions.get(item.id);
  const existing = found === undefined ? undefined : items[found];
  if (existing && existing.lastSeq > event.seq) return items;
  const status = itemStatusOf(event);
  if (existing && finishedOnce.has(existing.kind) && isFinishedStatus(existing.status)
    && (status === 'running' || status === 'waiting')) return items;
  const ending = event.type === 'item.completed' || event.type === 'item.failed';
  const merged = {
    ...existing,
    ...item,
    status,
    startedAt: existing?.startedAt ?? item.startedAt ?? event.timestamp,
    firstSeq: existing?.firstSeq ?? event.seq,
    lastSeq: event.seq,
    updatedAt: event.timestamp,
  };
  // Set only when known: deleting a key would slow every later read of the item.
  const completedAt = item.completedAt ?? existing?.completedAt ?? (ending ? event.timestamp : undefined);
  if (completedAt !== undefined) merged.completedAt = completedAt;
  else if ('completedAt' in merged) delete merged.completedAt;
  const next = items.slice();
  if (found !== undefined) {
    // firstSeq and startedAt come from the existing item, so its place does not change.
    next[found] = merged;
    index.tip = next;
    itemIndexes.set(next, index);
    itemChanges.set(next, { from: items, position: found, inserted: false });
    return next;
  }
  let position = next.length;
  while (position > 0 && compareItems(next[position - 1], merged) > 0) position -= 1;
  next.splice(position, 0, merged);
  if (position === items.length) {
    index.positions.set(merged.id, position);
    index.tip = next;
    itemIndexes.set(next, index);
  }
  itemChanges.set(next, { from: items, position, inserted: true });
  return next;
}

/**
 * @param {TurnState} state
 * @param {AgentEvent} event
 * @returns {TurnState}
 */
function applyTurnEvent(state, event) {
  if (event.seq < state.lastTurnSeq) return state;
  if (event.type === 'turn.started' && state.runtimeInterruptedAt !== undefined) return state;
  const next = deriveTurn(state, { lastTurnSeq: event.seq });
  if (event.type === 'turn.started') {
    delete next.finishedAt;
    delete next.durationMs;
    next.status = 'running';
    next.startedAt = event.timestamp;
    next.summary = event.summary;
    next.collapsed = false;
    if (next.summary === undefined) delete next.summary;
    return next;
  }
  delete next.runtimeInterruptedAt;
  next.status = event.type.slice('turn.'.length);
  next.finishedAt = event.timestamp;
  next.durationMs = isNumber(event.durationMs) ? event.durationMs : Math.max(0, event.timestamp - state.startedAt);
  const summary = event.summary ?? state.summary;
  if (summary === undefined) delete next.summary;
  else next.summary = summary;
  return next;
}

/**
 * @param {TurnState | null | undefined} state
 * @param {AgentEvent} event
 * @returns {TurnState}
 */
export function reduceTurnActivity(state, event) {
  const current = state ?? createTurnState(event);
  if (current.sessionId !== event.sessionId || current.turnId !== event.turnId) return current;
  const seen = seenViewOf(current);
  if (hasSeen(seen, event.eventId)) return current;
  // A new view of the log, so that a state already handed out never sees ids applied after it.
  let next = deriveTurn(current, {}, withSeen(seen, event.eventId));
  if (isItemEvent(event)) next.items = mergeTurnItem(current.items, event);
  if (turnEventTypes.includes(event.type)) next = applyTurnEvent(next, event);
  return next;
}

export function isTurnFinished(turn) {
  return finishedTurnStatuses.has(turn?.status);
}

/**
 * @param {TurnState} turn
 * @param {string | null | undefined} activeTurnId
 * @param {number} since
 * @param {number} now
 * @returns {TurnState}
 */
export function interruptStaleTurn(turn, activeTurnId, since, now) {
  if (isTurnFinished(turn) || turn.turnId === activeTurnId || turn.startedAt >= since) return turn;
  return deriveTurn(turn, {
    status: 'interrupted',
    runtimeInterruptedAt: now,
    finishedAt: now,
    durationMs: Math.max(0, now - turn.startedAt),
  });
}

/**
 * @param {TurnState} turn
 * @param {boolean} collapsed
 * @returns {TurnState}
 */
export function setTurnCollapsed(turn, collapsed) {
  return turn.collapsed === collapsed ? turn : deriveTurn(turn, { collapsed });
}

/**
 * @param {TurnState} turn
 * @returns {number}
 */
export function turnDurationMs(turn, now = Date.now()) {
  if (isNumber(turn.durationMs)) return turn.durationMs;
  return Math.max(0, (turn.finishedAt ?? now) - turn.startedAt);
}

export function isSteerMessageOfTurn(message, turnIds) {
  if (message?.role !== 'user') return false;
  const metadata = message.metadata ?? {};
  if (metadata.kind !== 'steer' && metadata.followUpMode !== 'steer') return false;
  return isText(metadata.turnId) && turnIds.has(metadata.turnId);
}

export function shouldRestoreTurn(events, oldest, newest) {
  if (!events?.length) return false;
  if (!events.some((event) => turnEndTypes.has(event.type))) return true;
  if (oldest === undefined || oldest === null) return true;
  const first = Math.min(...events.map((event) => event.timestamp));
  return first >= oldest && (newest === undefined || newest === null || first > newest);
}
