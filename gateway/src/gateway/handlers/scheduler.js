import { fail, objectOf, requireText } from "../errors.js";
import { newId } from "../frames.js";
import { createSession } from "../records.js";
import { flagsOf } from "../assistant/scripts.js";

// Scheduled tasks: an active task runs when its next run is due (checked every second) and
// "scheduler.trigger" runs one now. Cron expressions are read in the machine's time zone.
const TASK_STATUSES = ["active", "paused", "completed", "error"];
const PROTECTED_FIELDS = ["id", "createdAt", "lastRunAt", "status", "nextRunAt"];
const TICK_MS = 1000;
const CRON_HORIZON_MINUTES = 366 * 24 * 60;

// One cron field ("*", "5", "1-5", "*/15", "1,3") as a test of a value.
function cronField(text, low) {
  const parts = text.split(",").map((part) => {
    const [range, stepText] = part.split("/");
    const step = stepText === undefined ? 1 : Number(stepText);
    const [from, to] = range === "*" ? [low, Infinity] : range.includes("-") ? range.split("-").map(Number) : [Number(range), stepText === undefined ? Number(range) : Infinity];
    if (![from, step].every(Number.isFinite) || step <= 0 || Number.isNaN(to)) return null;
    return (value) => value >= from && value <= to && (value - from) % step === 0;
  });
  return parts.includes(null) ? null : (value) => parts.some((test) => test(value));
}

function nextCronRun(expression, after) {
  const fields = String(expression ?? "").trim().split(/\s+/);
  if (fields.length !== 5) return undefined;
  const [minute, hour, day, month, weekday] = fields.map((field, index) => cronField(field, [0, 0, 1, 1, 0][index]));
  if (![minute, hour, day, month, weekday].every(Boolean)) return undefined;
  const at = new Date(after);
  at.setSeconds(0, 0);
  for (let step = 0; step < CRON_HORIZON_MINUTES; step += 1) {
    at.setMinutes(at.getMinutes() + 1);
    const dow = at.getDay();
    if (minute(at.getMinutes()) && hour(at.getHours()) && day(at.getDate()) && month(at.getMonth() + 1) && (weekday(dow) || (dow === 0 && weekday(7)))) return at.getTime();
  }
  return undefined;
}

export function nextRunOf(task, after = Date.now()) {
  const trigger = task.trigger ?? {};
  if (trigger.type === "interval") return Number.isInteger(trigger.intervalMs) && trigger.intervalMs > 0 ? after + trigger.intervalMs : undefined;
  if (trigger.type === "once") {
    const at = Date.parse(trigger.runAt);
    return Number.isFinite(at) && at > after ? at : undefined;
  }
  if (trigger.type === "cron") return nextCronRun(trigger.expression, after);
  return undefined;
}

function planNextRun(task, after = Date.now()) {
  const next = task.status === "active" ? nextRunOf(task, after) : undefined;
  if (next === undefined) delete task.nextRunAt;
  else task.nextRunAt = next;
}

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
    planNextRun(task);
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
  const run = startRun(store, hub, runs, task);
  return { success: true, accepted: true, runId: run.id, sessionId: run.sessionId };
}

function startRun(store, hub, runs, task) {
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
  return run;
}

// Due tasks run one at a time per conversation; a busy conversation skips that turn.
export function startScheduler({ store, hub, runs }) {
  setInterval(() => {
    const now = Date.now();
    for (const task of store.data.scheduler.tasks) {
      if (task.status !== "active" || typeof task.nextRunAt !== "number" || task.nextRunAt > now) continue;
      if (task.trigger?.type === "once") task.status = "completed";
      planNextRun(task, now);
      store.changed();
      if (task.sessionId && runs.activeRun(task.sessionId)) continue;
      try {
        startRun(store, hub, runs, task);
      } catch (error) {
        console.error(`[stand-in] scheduled task ${task.id} could not start: ${error.message}`);
      }
    }
  }, TICK_MS).unref();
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
    planNextRun(task, now);
    store.data.scheduler.tasks.push(task);
    store.changed();
    return { task };
  },
  "scheduler.update": (payload, { store }) => {
    const task = taskOf(store, requireText(payload, "taskId"));
    const patch = objectOf(payload.patch);
    if ("status" in patch) task.status = TASK_STATUSES.includes(patch.status) ? patch.status : fail(`Unknown task status: ${patch.status}`);
    Object.assign(task, editable(patch), { updatedAt: Date.now() });
    planNextRun(task);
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
