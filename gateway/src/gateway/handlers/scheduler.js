import { fail, objectOf, requireText } from "../errors.js";
import { newId } from "../frames.js";
import { createSession } from "../records.js";
import { flagsOf } from "../assistant/scripts.js";

// Scheduled tasks. The stand-in never fires them on its own; "scheduler.trigger" runs one now.
const TASK_STATUSES = ["active", "paused", "completed", "error"];
const PROTECTED_FIELDS = ["id", "createdAt", "lastRunAt", "status"];

function taskOf(store, taskId) {
  return store.data.scheduler.tasks.find((task) => task.id === taskId) ?? fail(`Task not found: ${taskId}`);
}

function editable(fields) {
  return Object.fromEntries(Object.entries(objectOf(fields)).filter(([key]) => !PROTECTED_FIELDS.includes(key)));
}

function setStatus(status) {
  return (payload, { store }) => {
    const task = taskOf(store, requireText(payload, "taskId"));
    task.status = status;
    task.updatedAt = Date.now();
    store.changed();
    return { success: true };
  };
}

function promptOf(task) {
  const prompt = task.target?.type === "agent" ? task.target.prompt : null;
  return typeof prompt === "string" && prompt.trim() !== "" ? prompt : `Run the scheduled task "${task.name}"`;
}

function taskSession(store, task) {
  const known = task.sessionId && store.data.sessions[task.sessionId];
  if (known && !known.archived) return known;
  const session = createSession(store, { title: task.name, agentId: task.agentId });
  task.sessionId = session.id;
  return session;
}

// The run shows in the task's conversation as a run started by another source ("external:").
function trigger(payload, { store, hub, runs }) {
  const task = taskOf(store, requireText(payload, "taskId"));
  const session = taskSession(store, task);
  if (runs.activeRun(session.id)) fail("The task's conversation is busy");
  const run = { id: `run-${newId()}`, taskId: task.id, taskName: task.name, status: "running", startedAt: Date.now(), sessionId: session.id };
  store.data.scheduler.runs.push(run);
  task.lastRunAt = run.startedAt;
  store.changed();
  const input = promptOf(task);
  const submission = {
    submissionId: `external:scheduler:${run.id}`, input, attachments: [], sessionReferences: [],
    approvalMode: "full_access", mode: "normal", flags: flagsOf(input),
    messageMetadata: { kind: "scheduler_run_trigger", schedulerRunId: run.id, taskId: task.id },
  };
  hub.broadcast("scheduler.event", { type: "run_start", taskId: task.id, sessionId: session.id });
  setImmediate(() => {
    if (runs.activeRun(session.id)) finishRun(store, hub, run, { status: "failed", output: "", summary: "The conversation got busy" });
    else runs.launch(session, submission, (outcome) => finishRun(store, hub, run, outcome));
  });
  return { success: true, runId: run.id, sessionId: session.id };
}

function finishRun(store, hub, run, outcome) {
  const failed = outcome.status === "failed";
  Object.assign(run, { status: failed ? "failed" : "completed", completedAt: Date.now(), output: outcome.output });
  if (failed) run.error = outcome.summary;
  store.changed();
  store.flush();
  hub.broadcast("scheduler.event", {
    type: failed ? "run_failed" : "run_complete", taskId: run.taskId, sessionId: run.sessionId, ...(failed ? { error: run.error } : {}),
  });
}

export const requests = {
  "scheduler.list": (payload, { store }) => ({ tasks: store.data.scheduler.tasks }),
  "scheduler.create": (payload, { store }) => {
    const fields = objectOf(payload);
    const now = Date.now();
    const task = { ...editable(fields), id: `task-${newId()}`, name: requireText(fields, "name"), status: "active", createdAt: now, updatedAt: now };
    store.data.scheduler.tasks.push(task);
    store.changed();
    return { task };
  },
  "scheduler.update": (payload, { store }) => {
    const task = taskOf(store, requireText(payload, "taskId"));
    const patch = objectOf(payload.patch);
    if ("status" in patch) task.status = TASK_STATUSES.includes(patch.status) ? patch.status : fail(`Unknown task status: ${patch.status}`);
    Object.assign(task, editable(patch), { updatedAt: Date.now() });
    store.changed();
    return { task };
  },
  "scheduler.runs": (payload, { store }) => {
    const task = taskOf(store, requireText(payload, "taskId"));
    const limit = Number.isInteger(payload.limit) && payload.limit > 0 ? payload.limit : 50;
    const runs = store.data.scheduler.runs.filter((run) => run.taskId === task.id);
    return { runs: runs.slice(-limit).reverse() };
  },
  "scheduler.run.resolve": (payload, { store }) => {
    const runId = requireText(payload, "runId");
    return { run: store.data.scheduler.runs.find((run) => run.id === runId) ?? fail(`Run not found: ${runId}`) };
  },
  "scheduler.pause": setStatus("paused"),
  "scheduler.resume": setStatus("active"),
  "scheduler.delete": (payload, { store }) => {
    const task = taskOf(store, requireText(payload, "taskId"));
    store.data.scheduler.tasks = store.data.scheduler.tasks.filter((known) => known !== task);
    store.changed();
    return { success: true };
  },
  "scheduler.trigger": trigger,
};
