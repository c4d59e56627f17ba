// Ordering of history loads, the user messages kept visible until the gateway stores them,
// and the re-fetch of a loaded history window.

export class HistoryGuard {
  constructor() {
    this.nextVersion = 0;
    this.committed = new Map();
  }

  begin() {
    this.nextVersion += 1;
    return this.nextVersion;
  }

  canCommit(sessionId, version) {
    return version >= (this.committed.get(sessionId) ?? 0);
  }

  commit(sessionId, version) {
    if (!this.canCommit(sessionId, version)) return false;
    this.committed.set(sessionId, version);
    return true;
  }
}

const messageKey = (message) => message?.metadata?.submissionId ?? message?.metadata?.turnId ?? message?.id;

export class QueuedMessageCache {
  constructor(limit = 512) {
    this.limit = limit;
    this.inputs = new Map();
  }

  remember(sessionId, message) {
    const key = JSON.stringify([sessionId, messageKey(message)]);
    const known = this.inputs.get(key);
    if (known) return known.message;
    this.inputs.set(key, { sessionId, message });
    while (this.inputs.size > this.limit) this.inputs.delete(this.inputs.keys().next().value);
    return message;
  }

  has(sessionId) {
    return [...this.inputs.values()].some((entry) => entry.sessionId === sessionId);
  }

  merge(sessionId, messages) {
    const merged = [...messages];
    for (const [key, entry] of this.inputs) {
      if (entry.sessionId !== sessionId) continue;
      const { message } = entry;
      const { submissionId, turnId } = message.metadata ?? {};
      const stored = messages.some((loaded) => loaded.role === 'user' && (loaded.id === message.id
        || (submissionId && loaded.metadata?.submissionId === submissionId)
        || (turnId && loaded.metadata?.turnId === turnId)));
      if (stored) {
        this.inputs.delete(key);
        continue;
      }
      const index = turnId ? merged.findIndex((loaded) => loaded.metadata?.turnId === turnId) : -1;
      if (index >= 0) merged.splice(index, 0, message);
      else merged.push(message);
    }
    return merged;
  }
}

export async function fetchHistoryWindow(fetchPage, wanted, knownTotal, pageSize, current = () => wanted) {
  let page = await fetchPage(Math.max(wanted, pageSize));
  for (let check = 1; check <= 3; check += 1) {
    const messages = page?.messages ?? [];
    const total = Number(page?.total ?? messages.length);
    const growth = knownTotal === undefined || knownTotal === null ? 0 : Math.max(0, total - knownTotal);
    const target = Math.min(total, Math.max(Math.max(wanted, current()), pageSize) + growth);
    if (target <= messages.length) {
      const newest = target > 0 ? messages.slice(messages.length - target) : [];
      return { messages: newest, total, hasMore: total > newest.length };
    }
    if (check < 3) page = await fetchPage(target + pageSize);
  }
  throw new Error('Message history changed during refresh; keeping the loaded window');
}
