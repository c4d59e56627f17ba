import { newId } from "../frames.js";

// The follow-up queue of one session; items keep their submission so they can start later.
export function queueOf(store, sessionId) {
  store.data.queues[sessionId] ??= { items: [], paused: false, revision: 0 };
  return store.data.queues[sessionId];
}

export function queueSnapshot(queue) {
  return {
    items: queue.items.map((item, position) => publicItem(item, position)),
    paused: queue.paused,
    revision: queue.revision,
  };
}

function publicItem(item, position) {
  const { submission, ...fields } = item;
  return { ...fields, position };
}

export function enqueue(queue, submission) {
  const item = {
    id: `queue-${newId()}`,
    submissionId: submission.submissionId,
    input: submission.input,
    attachments: submission.attachments,
    status: "queued",
    createdAt: Date.now(),
    submission,
  };
  queue.items.push(item);
  queue.revision += 1;
  return item;
}

export function takeItem(queue, queueItemId) {
  const index = queue.items.findIndex((item) => item.id === queueItemId);
  if (index < 0) return null;
  const [item] = queue.items.splice(index, 1);
  queue.revision += 1;
  return item;
}
