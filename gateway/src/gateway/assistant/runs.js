import { objectOf, fail } from "../errors.js";
import { newId } from "../frames.js";
import { isBuiltInText } from "../language.js";
import { appendMessage, createSession, normalizeApprovalMode, touchSession } from "../records.js";
import { enqueue, queueOf, queueSnapshot, takeItem } from "./queue.js";
import { chatScript, flagsOf, goalRoundScript, planResearchScript } from "./scripts.js";
import { Run, Turn } from "./turn.js";
import { isGoalActive, newGoal, newPlan, publishWorkState, workStateOf } from "./work-state.js";

const DELIVERIES = ["new", "steer", "queue"];
const END_EVENTS = { failed: "turn.failed", interrupted: "turn.interrupted" };
const GOAL_ENDINGS = {
  interrupted: { status: "paused", pauseReason: "stopped_by_user" },
  failed: { status: "stopped", stopReason: "round_errors" },
};

// The submission as the stand-in keeps it, from a "chat" frame's payload.
function submissionOf(payload, frameId) {
  const fields = objectOf(payload);
  const text = (key) => (typeof fields[key] === "string" && fields[key].trim() !== "" ? fields[key] : undefined);
  const input = typeof fields.input === "string" ? fields.input : "";
  const submissionId = text("submissionId") ?? (typeof frameId === "string" ? frameId : newId());
  return {
    submissionId,
    // The run's frames carry the chat frame's id, so that a "chat" made as a request settles.
    frameId: typeof frameId === "string" ? frameId : submissionId,
    sessionId: text("sessionId"),
    input,
    attachments: Array.isArray(fields.attachments) ? fields.attachments : [],
    sessionReferences: Array.isArray(fields.sessionReferences) ? fields.sessionReferences : [],
    approvalMode: text("approvalMode"),
    delivery: text("delivery") ?? "new",
    targetTurnId: text("targetTurnId"),
    targetRunId: text("targetRunId"),
    mode: text("mode"),
    agentId: text("agentId"),
    flags: flagsOf(input),
  };
}

// Active runs per session, the decision what a submission becomes, and the follow-up queue.
export class RunManager {
  constructor(services) {
    this.services = services;
    this.active = new Map();
    this.dispositions = {
      started: (session, submission) => this.launch(session, submission),
      queued: (session, submission) => this.enqueue(session, submission),
      steer_pending: (session, submission) => {
        const run = this.steer(session, submission);
        this.accepted(session, submission, "steer_pending", { turnId: run.turnId, runId: run.runId });
      },
      stale_target: (session, submission) => this.accepted(session, submission, "stale_target"),
      unsupported: (session, submission) => this.accepted(session, submission, "unsupported"),
      goal_active: (session, submission) => {
        const { goal } = workStateOf(this.services.store, session.id);
        this.accepted(session, submission, "goal_active", { goalId: goal.id });
      },
    };
  }

  activeRun(sessionId) {
    return this.active.get(sessionId) ?? null;
  }

  runtime(sessionId) {
    const run = this.activeRun(sessionId);
    return { sessionId, activeTurn: run ? run.activeTurn() : null, queue: queueSnapshot(queueOf(this.services.store, sessionId)) };
  }

  submit(frame) {
    const submission = submissionOf(frame.payload, frame.id);
    if (!submission.sessionId) return this.chatError(submission, "sessionId is required");
    if (submission.input.trim() === "" && submission.attachments.length === 0) return this.chatError(submission, "input is required");
    if (submission.flags.error) return this.chatError(submission, "The stand-in gateway refused this submission");
    const session = this.sessionFor(submission);
    if (session.archived) return this.chatError(submission, `Session is archived: ${session.id}`);
    submission.approvalMode = normalizeApprovalMode(submission.approvalMode ?? session.approvalMode);
    const disposition = this.dispositionOf(session.id, submission);
    this.dispositions[disposition](session, submission);
    return undefined;
  }

  chatError(submission, message) {
    this.services.hub.broadcast("chat.error", { message, submissionId: submission.submissionId }, submission.frameId);
  }

  sessionFor(submission) {
    const known = this.services.store.data.sessions[submission.sessionId];
    if (known) return known;
    return createSession(this.services.store, {
      id: submission.sessionId, agentId: submission.agentId, approvalMode: submission.approvalMode,
    });
  }

  dispositionOf(sessionId, submission) {
    if (!DELIVERIES.includes(submission.delivery)) return "unsupported";
    const run = this.activeRun(sessionId);
    if (submission.delivery === "steer") {
      const target = { turnId: submission.targetTurnId, runId: submission.targetRunId };
      if (!run) return target.turnId || target.runId ? "stale_target" : "started";
      return run.matches(target) ? "steer_pending" : "stale_target";
    }
    if (submission.delivery === "new" && isGoalActive(workStateOf(this.services.store, sessionId).goal)) return "goal_active";
    return run ? "queued" : "started";
  }

  accepted(session, submission, disposition, fields = {}) {
    const payload = { sessionId: session.id, disposition, submissionId: submission.submissionId, ...fields };
    this.services.hub.broadcast("chat.accepted", payload, submission.frameId ?? submission.submissionId);
  }

  enqueue(session, submission) {
    const queue = queueOf(this.services.store, session.id);
    const item = enqueue(queue, submission);
    const snapshot = queueSnapshot(queue);
    this.accepted(session, submission, "queued", {
      queueItem: snapshot.items.find((queued) => queued.id === item.id), queue: snapshot, revision: queue.revision,
    });
    this.publishQueue(session.id);
  }

  steer(session, submission) {
    const run = this.activeRun(session.id);
    run.steering.push(submission.input.trim());
    appendMessage(this.services.store, session.id, {
      role: "user",
      content: submission.input,
      attachments: submission.attachments,
      metadata: { kind: "steer", followUpMode: "steer", turnId: run.turnId, submissionId: submission.submissionId },
    });
    return run;
  }

  // Starts a run in the work mode the submission asks for.
  launch(session, submission, onFinish) {
    const state = workStateOf(this.services.store, session.id);
    const mode = submission.mode ?? state.mode;
    if (mode === "plan") {
      Object.assign(state, { mode: "plan", plan: newPlan() });
      delete state.pendingInput;
      delete state.planFilePath;
      publishWorkState(this.services, state);
      return this.start(session, submission, planResearchScript, onFinish);
    }
    if (mode === "goal") {
      Object.assign(state, { mode: "goal", goal: newGoal(submission.input) });
      publishWorkState(this.services, state);
      return this.start(session, submission, goalRoundScript, onFinish);
    }
    return this.start(session, submission, chatScript, onFinish);
  }

  start(session, submission, script, onFinish = () => {}) {
    if (this.activeRun(session.id)) fail("A run is already active in this session");
    const { hub, store } = this.services;
    const run = new Run(session.id, submission);
    this.active.set(session.id, run);
    const queue = queueOf(store, session.id);
    this.accepted(session, submission, "started", { ...run.ids(), queue: queueSnapshot(queue), revision: queue.revision });
    if (!submission.continuation) {
      appendMessage(store, session.id, {
        role: "user",
        content: submission.input,
        attachments: submission.attachments,
        metadata: {
          submissionId: run.submissionId, turnId: run.turnId, sessionReferences: submission.sessionReferences,
          ...submission.messageMetadata,
        },
      });
    }
    this.retitle(session, submission.input);
    // A continuation has no user message of its own, so the pages show none for it.
    hub.broadcast("chat.start", {
      ...run.ids(),
      input: submission.continuation ? "" : submission.input,
      userInputRequestId: submission.userInputRequestId ?? null,
      sessionReferences: submission.sessionReferences,
    }, run.frameId);
    this.execute(run, script).then(onFinish);
    return run;
  }

  retitle(session, input) {
    const title = input.replace(/\[[a-z-]+\]/g, "").trim().slice(0, 40);
    if (!isBuiltInText("sessionTitle", session.title) || title === "") return;
    session.title = title;
    this.services.store.changed();
    this.services.hub.broadcast("session.title.updated", { sessionId: session.id, title });
  }

  async execute(run, script) {
    const turn = new Turn(run, this.services);
    turn.agentEvent("turn.started", { summary: run.submission.input.trim().slice(0, 80) });
    let outcome;
    try {
      outcome = await script(turn);
    } catch (error) {
      outcome = run.signal.aborted
        ? { status: "interrupted", output: "", summary: "Stopped" }
        : { status: "failed", output: `The turn failed: ${error.message}`, summary: error.message };
    }
    this.finish(run, turn, outcome);
    return outcome;
  }

  finish(run, turn, outcome) {
    const { hub, store } = this.services;
    if (this.active.get(run.sessionId) === run) this.active.delete(run.sessionId);
    this.settleGoal(run.sessionId, outcome.status);
    turn.agentEvent(END_EVENTS[outcome.status] ?? "turn.completed", {
      summary: outcome.summary, durationMs: Date.now() - run.startedAt,
    });
    if (outcome.output) {
      appendMessage(store, run.sessionId, {
        role: "assistant",
        content: outcome.output,
        toolCalls: outcome.toolCalls ?? [],
        metadata: { turnId: run.turnId, runId: run.runId, submissionId: run.submissionId },
      });
    }
    hub.broadcast("chat.complete", { output: outcome.output, ...run.ids(), status: outcome.status }, run.frameId);
    const session = store.data.sessions[run.sessionId];
    if (session) touchSession(store, session);
    hub.broadcast("session.updated", { sessionId: run.sessionId });
    store.flush();
    this.dispatchNext(run.sessionId);
  }

  // A goal whose round did not finish must not stay running.
  settleGoal(sessionId, status) {
    const state = workStateOf(this.services.store, sessionId);
    const ending = GOAL_ENDINGS[status];
    if (state.goal?.status !== "running" || !ending) return;
    Object.assign(state.goal, ending, { updatedAt: Date.now() });
    publishWorkState(this.services, state);
  }

  stop(reference) {
    const run = this.activeRun(reference.sessionId);
    if (!run || !run.matches(reference)) return false;
    run.controller.abort(new Error("stopped by the user"));
    const queue = queueOf(this.services.store, reference.sessionId);
    if (queue.items.length > 0 && !queue.paused) {
      queue.paused = true;
      queue.revision += 1;
      this.publishQueue(reference.sessionId);
    }
    return true;
  }

  publishQueue(sessionId) {
    this.services.store.changed();
    this.services.hub.broadcast("chat.queue.updated", { sessionId, ...queueSnapshot(queueOf(this.services.store, sessionId)) });
  }

  dispatchNext(sessionId) {
    const queue = queueOf(this.services.store, sessionId);
    const session = this.services.store.data.sessions[sessionId];
    if (this.activeRun(sessionId) || queue.paused || queue.items.length === 0 || !session || session.archived) return;
    const item = takeItem(queue, queue.items[0].id);
    this.publishQueue(sessionId);
    this.launch(session, item.submission);
  }

  // "chat.queue.send-now": steer the item into the running turn, or start it when none runs.
  sendNow(session, queueItemId) {
    const queue = queueOf(this.services.store, session.id);
    const item = takeItem(queue, queueItemId) ?? fail(`Queue item not found: ${queueItemId}`);
    this.publishQueue(session.id);
    if (this.activeRun(session.id)) {
      this.steer(session, item.submission);
      return { ok: true, disposition: "steer_pending" };
    }
    this.launch(session, item.submission);
    return { ok: true, disposition: "started" };
  }
}
