// Per-session knowledge of the active run, the run that ended last and the follow-up queue,
// with the rule that tells whether a frame belongs to the active run.

const QUEUE_STATUSES = new Set(['dispatching', 'paused', 'failed']);

const finite = (value) => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : undefined);
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function queueAttachments(list) {
  if (!Array.isArray(list)) return undefined;
  return list.filter((entry) => isObject(entry) && text(entry.path) && text(entry.name)
    && finite(entry.size) !== undefined && typeof entry.ext === 'string')
    .map(({ path, name, size, ext }) => ({ path, name, size, ext }));
}

// One queue item from a frame's record; a record without an id gives nothing.
export function normalizeQueueItem(raw, index, now = Date.now()) {
  if (!isObject(raw)) return null;
  const id = text(raw.id) ?? text(raw.queueItemId);
  if (!id) return null;
  const item = {
    id,
    input: text(raw.input) ?? text(raw.content) ?? '',
    position: finite(raw.position) ?? index,
    status: QUEUE_STATUSES.has(raw.status) ? raw.status : 'queued',
    createdAt: finite(raw.createdAt) ?? now,
  };
  const submissionId = text(raw.submissionId);
  if (submissionId) item.submissionId = submissionId;
  const attachments = queueAttachments(raw.attachments);
  if (attachments) item.attachments = attachments;
  return item;
}

function normalizeItems(list, now) {
  return list.map((raw, index) => normalizeQueueItem(raw, index, now))
    .filter(Boolean)
    .sort((a, b) => a.position - b.position || a.createdAt - b.createdAt);
}

// A lower revision than the stored one is stale; an equal one is applied.
export function mergeQueueState(previous, sessionId, raw, now = Date.now()) {
  const outer = isObject(raw) ? raw : {};
  const record = isObject(outer.queue) ? outer.queue : outer;
  const revision = finite(record.revision) ?? finite(outer.revision) ?? previous?.revision ?? 0;
  if (previous && revision < previous.revision) return previous;
  const list = Array.isArray(record.items) ? record.items : (Array.isArray(outer.items) ? outer.items : null);
  const paused = typeof record.paused === 'boolean' ? record.paused
    : (typeof outer.paused === 'boolean' ? outer.paused : previous?.paused ?? false);
  return {
    sessionId,
    items: list ? normalizeItems(list, now) : [...(previous?.items ?? [])],
    paused,
    revision,
  };
}

// A record that knows only its submission matches any event of its session naming no other one.
export function matchesRun(record, reference) {
  if (!record || !reference?.sessionId || record.sessionId !== reference.sessionId) return false;
  for (const key of ['turnId', 'runId', 'submissionId']) {
    if (record[key] && reference[key] && record[key] !== reference[key]) return false;
  }
  if ((record.turnId || record.runId) && !reference.turnId && !reference.runId) return false;
  return true;
}

export function runReference(payload) {
  const fields = isObject(payload) ? payload : {};
  const reference = { sessionId: text(fields.sessionId) };
  for (const key of ['turnId', 'runId', 'submissionId']) {
    if (text(fields[key])) reference[key] = fields[key];
  }
  return reference;
}

// "chat.runtime.get" answers with the snapshot itself or wrapped in `runtime`.
export function normalizeRuntimeSnapshot(reply, sessionId) {
  const record = isObject(reply) && isObject(reply.runtime) ? reply.runtime : (isObject(reply) ? reply : {});
  return {
    sessionId: text(record.sessionId) ?? sessionId,
    activeTurn: Object.hasOwn(record, 'activeTurn') ? record.activeTurn ?? null : null,
    queue: record.queue,
  };
}

export class RunStateStore {
  constructor({ now = () => Date.now() } = {}) {
    this.now = now;
    this.activeTurnBySession = new Map();
    this.latestTerminalBySession = new Map();
    this.queueStateBySession = new Map();
  }

  active(sessionId) {
    return this.activeTurnBySession.get(sessionId) ?? null;
  }

  queue(sessionId) {
    return this.queueStateBySession.get(sessionId) ?? null;
  }

  beginOptimistic(sessionId, submissionId) {
    const record = { sessionId, submissionId, startedAt: this.now() };
    this.activeTurnBySession.set(sessionId, record);
    return record;
  }

  // A start or acceptance of the run that ended last, while no other run took its place.
  #isEndedRun(reference) {
    const ended = this.latestTerminalBySession.get(reference.sessionId);
    if (!ended || !matchesRun(ended, reference)) return false;
    return this.active(reference.sessionId)?.submissionId !== ended.submissionId;
  }

  applyAccepted(accepted) {
    const reference = runReference(accepted);
    const { sessionId } = reference;
    if (!sessionId) return false;
    if (accepted.disposition === 'started') {
      const active = this.active(sessionId);
      if (active?.submissionId && reference.submissionId && active.submissionId !== reference.submissionId) return false;
      if (this.#isEndedRun(reference)) return false;
      this.activeTurnBySession.set(sessionId, {
        sessionId,
        turnId: reference.turnId ?? active?.turnId,
        runId: reference.runId ?? active?.runId,
        submissionId: reference.submissionId ?? active?.submissionId,
        startedAt: active?.startedAt ?? this.now(),
      });
      this.latestTerminalBySession.delete(sessionId);
    }
    if (isObject(accepted.queue)) {
      this.applyQueueUpdate(sessionId, accepted);
    } else if (isObject(accepted.queueItem)) {
      this.#appendQueueItem(sessionId, accepted);
    }
    return true;
  }

  #appendQueueItem(sessionId, accepted) {
    const previous = this.queue(sessionId);
    const items = previous?.items ?? [];
    const item = normalizeQueueItem(accepted.queueItem, items.length, this.now());
    const revision = finite(accepted.revision) ?? previous?.revision ?? 0;
    const next = { sessionId, items: [...items], paused: previous?.paused ?? false, revision };
    if (item && !items.some((known) => known.id === item.id)) next.items.push(item);
    this.queueStateBySession.set(sessionId, next);
  }

  applyQueueUpdate(sessionId, raw) {
    const merged = mergeQueueState(this.queue(sessionId), sessionId, raw, this.now());
    this.queueStateBySession.set(sessionId, merged);
    return merged;
  }

  applyRuntimeSnapshot(snapshot) {
    const { sessionId, activeTurn } = snapshot;
    if (isObject(activeTurn) && (text(activeTurn.turnId) || text(activeTurn.runId))) {
      const reference = runReference({ ...activeTurn, sessionId });
      this.activeTurnBySession.set(sessionId, { ...reference, startedAt: finite(activeTurn.startedAt) ?? this.now() });
    } else if (activeTurn === null) {
      this.activeTurnBySession.delete(sessionId);
    }
    if (isObject(snapshot.queue)) this.applyQueueUpdate(sessionId, snapshot.queue);
  }

  observeTurnStarted(reference) {
    if (!reference?.sessionId || this.#isEndedRun(reference)) return;
    const previous = this.active(reference.sessionId);
    this.activeTurnBySession.set(reference.sessionId, {
      sessionId: reference.sessionId,
      turnId: reference.turnId,
      runId: reference.runId ?? previous?.runId,
      submissionId: reference.submissionId ?? previous?.submissionId,
      startedAt: this.now(),
    });
    this.latestTerminalBySession.delete(reference.sessionId);
  }

  matchesActive(reference) {
    if (!reference?.sessionId || this.#isEndedRun(reference)) return false;
    return matchesRun(this.active(reference.sessionId), reference);
  }

  matchesActiveOrLatestTerminal(reference) {
    return this.matchesActive(reference) || matchesRun(this.latestTerminalBySession.get(reference?.sessionId), reference);
  }

  isSubmissionActive(sessionId, submissionId) {
    return Boolean(submissionId) && this.active(sessionId)?.submissionId === submissionId;
  }

  complete(reference) {
    if (!this.matchesActive(reference)) return false;
    this.#retire(reference.sessionId, this.active(reference.sessionId));
    return true;
  }

  retireForStop(sessionId) {
    const active = this.active(sessionId);
    if (!active) return null;
    const retired = { ...active, stopRequested: true };
    this.#retire(sessionId, retired);
    return retired;
  }

  #retire(sessionId, record) {
    this.latestTerminalBySession.set(sessionId, record);
    this.activeTurnBySession.delete(sessionId);
  }

  markQueuePaused(sessionId, paused) {
    const previous = this.queue(sessionId) ?? { sessionId, items: [], paused: false, revision: 0 };
    this.queueStateBySession.set(sessionId, { ...previous, paused: Boolean(paused) });
  }
}

export function sendButtonMode({ running, hasPayload, sendBlocked }) {
  if (running && !hasPayload) return 'stop';
  if (!hasPayload || sendBlocked) return 'disabled';
  return running ? 'queue' : 'send';
}

export function isSubmitKey(event) {
  return event.key === 'Enter' && !event.shiftKey && !event.isComposing && event.keyCode !== 229;
}
