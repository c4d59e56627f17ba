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

  forget(sessionId, submissionId) {
    for (const [key, entry] of this.inputs) {
      if (entry.sessionId === sessionId && entry.message.metadata?.submissionId === submissionId) this.inputs.delete(key);
    }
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

const resultKinds = new Set(['scheduler_run_result', 'scheduler_run_error']);
const onlyId = (matches) => (matches.length === 1 ? matches[0].id : undefined);
const isFiniteTime = (value) => typeof value === 'number' && Number.isFinite(value);

// The message a scheduler run left in its conversation: by id, by run metadata, else by the
// trigger text and the output or error within the run's time window.
export function findSchedulerRunMessage(messages, run) {
  if (run.messageId) return messages.some((message) => message.id === run.messageId) ? run.messageId : undefined;
  const tagged = messages.filter((message) => message.metadata?.schedulerRunId === run.id
    && (message.metadata?.taskId === undefined || message.metadata.taskId === run.taskId));
  const results = tagged.filter((message) => resultKinds.has(message.metadata?.kind));
  if (results.length) return onlyId(results);
  const triggers = tagged.filter((message) => message.metadata?.kind === 'scheduler_run_trigger');
  if (triggers.length) return onlyId(triggers);
  if (!isFiniteTime(run.startedAt)) return undefined;
  const windowEnd = isFiniteTime(run.completedAt) ? run.completedAt + 1000 : run.startedAt + 10000;
  const triggerText = `🕐 **定时任务触发：${run.taskName}**`;
  const assistants = messages.filter((message) => message.role === 'assistant');
  const trigger = onlyId(assistants.filter((message) => String(message.content ?? '').trim() === triggerText
    && message.createdAt >= run.startedAt && message.createdAt <= Math.min(windowEnd, run.startedAt + 10000)));
  if (!trigger) return undefined;
  const triggerTime = messages.find((message) => message.id === trigger).createdAt;
  const output = String(run.output ?? '').trim();
  const failure = run.error ? `定时任务「${run.taskName}」执行失败：${run.error}` : null;
  const answers = assistants.filter((message) => {
    if (message.id === trigger || message.createdAt < triggerTime || message.createdAt > windowEnd) return false;
    const content = String(message.content ?? '').trim();
    return (output && content.startsWith(output)) || (failure !== null && content === failure);
  });
  return onlyId(answers) ?? trigger;
}
