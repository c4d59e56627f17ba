import { fail, requireText, textOf } from "../errors.js";
import { queueOf } from "../assistant/queue.js";
import { flagsOf } from "../assistant/scripts.js";
import { sessionOf } from "../records.js";

// Runs, their follow-up queue and tool approvals.

function queueRequest(change) {
  return (payload, context) => {
    const session = sessionOf(context.store, requireText(payload, "sessionId"));
    const queue = queueOf(context.store, session.id);
    const result = change(queue, payload, context, session);
    queue.revision += 1;
    context.runs.publishQueue(session.id);
    return result ?? { success: true };
  };
}

function itemOf(queue, payload) {
  const id = requireText(payload, "queueItemId");
  return queue.items.find((item) => item.id === id) ?? fail(`Queue item not found: ${id}`);
}

function reorder(queue, payload) {
  const ids = Array.isArray(payload?.orderedIds) ? payload.orderedIds : fail("orderedIds is required");
  const byId = new Map(queue.items.map((item) => [item.id, item]));
  if (ids.length !== byId.size || !ids.every((id) => byId.has(id)) || new Set(ids).size !== ids.length) {
    fail("orderedIds must name every queued item once");
  }
  queue.items = ids.map((id) => byId.get(id));
}

export const requests = {
  "chat.stop": (payload, { runs }) => ({
    matched: runs.stop({
      sessionId: requireText(payload, "sessionId"),
      turnId: textOf(payload, "turnId"),
      runId: textOf(payload, "runId"),
      submissionId: textOf(payload, "submissionId"),
    }),
  }),
  "chat.runtime.get": (payload, { runs }) => ({ runtime: runs.runtime(requireText(payload, "sessionId")) }),
  "chat.queue.update": queueRequest((queue, payload) => {
    const item = itemOf(queue, payload);
    const input = typeof payload.input === "string" && payload.input.trim() !== "" ? payload.input.trim() : fail("input is required");
    item.input = input;
    Object.assign(item.submission, { input, flags: flagsOf(input) });
  }),
  "chat.queue.reorder": queueRequest(reorder),
  "chat.queue.delete": queueRequest((queue, payload) => {
    const doomed = itemOf(queue, payload);
    queue.items = queue.items.filter((item) => item !== doomed);
  }),
  "chat.queue.resume": queueRequest((queue, payload, { runs }, session) => {
    queue.paused = false;
    setImmediate(() => runs.dispatchNext(session.id));
  }),
  "chat.queue.clear": queueRequest((queue) => {
    queue.items = [];
  }),
  "chat.queue.send-now": (payload, { store, runs }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    return runs.sendNow(session, requireText(payload, "queueItemId"));
  },
};

export const oneWay = {
  chat: (payload, { runs }, frame) => runs.submit(frame),
  "tool.approval.resolve": (payload, { approvals }, frame) => {
    const problem = approvals.resolve(frame);
    if (problem) console.error(`[stand-in] tool.approval.resolve ignored: ${problem}`);
  },
};
