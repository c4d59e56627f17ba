import { fail, oneOf, requireText, textOf } from "../errors.js";
import { newId } from "../frames.js";
import { appendMessage, sessionOf } from "../records.js";
import { chatScript, goalRoundScript, planDocumentScript, planExecuteScript } from "../assistant/scripts.js";
import { isGoalActive, publishWorkState, WORK_MODES, workStateOf } from "../assistant/work-state.js";

// Work modes, plans, goals and clarification questions. Each request answers the new work state
// and pushes it as "work.state.updated"; answers that go on working start a follow-up run.

function withState(change) {
  return (payload, context) => {
    const session = sessionOf(context.store, requireText(payload, "sessionId"));
    const state = workStateOf(context.store, session.id);
    const result = change(state, payload, context, session);
    publishWorkState(context, state);
    return result ?? state;
  };
}

// A run that continues the session's work without a new user message.
function continueWith(context, session, payload, input, script, extra = {}) {
  const submission = {
    submissionId: textOf(payload, "submissionId") ?? newId(),
    input,
    attachments: [],
    sessionReferences: [],
    approvalMode: session.approvalMode,
    flags: {},
    continuation: true,
    ...extra,
  };
  setImmediate(() => {
    if (context.runs.activeRun(session.id)) console.error(`[stand-in] session ${session.id} got busy; follow-up run dropped`);
    else context.runs.start(session, submission, script);
  });
}

function requireIdle(context, session) {
  if (context.runs.activeRun(session.id)) fail("A run is already active in this session");
}

function answersText(payload) {
  const answers = Array.isArray(payload?.answers) ? payload.answers : fail("answers is required");
  return answers
    .map((answer) => [...(Array.isArray(answer?.optionIds) ? answer.optionIds : []), answer?.other].filter(Boolean).join(", "))
    .join("; ");
}

function pendingClarification(state, payload) {
  const requestId = requireText(payload, "requestId");
  if (state.pendingUserInput?.id !== requestId) fail(`No clarification ${requestId} is pending`);
  return requestId;
}

function planOf(state, payload, statuses) {
  const planId = requireText(payload, "planId");
  if (state.plan?.id !== planId) fail(`Plan not found: ${planId}`);
  if (statuses && !statuses.includes(state.plan.status)) fail(`The plan is ${state.plan.status}`);
  return state.plan;
}

function goalOf(state, payload) {
  const goalId = requireText(payload, "goalId");
  return state.goal?.id === goalId ? state.goal : fail(`Goal not found: ${goalId}`);
}

function stopRun(context, session) {
  context.runs.stop({ sessionId: session.id });
}

export const requests = {
  "work.state.get": (payload, { store }) => workStateOf(store, sessionOf(store, requireText(payload, "sessionId")).id),
  "work.mode.set": withState((state, payload) => {
    state.mode = oneOf(payload.mode, WORK_MODES, "work mode");
  }),
  "user.input.resolve": withState((state, payload, context, session) => {
    requireIdle(context, session);
    const requestId = pendingClarification(state, payload);
    const text = answersText(payload);
    appendMessage(context.store, session.id, { role: "user", content: text, metadata: { kind: "user_input_answer", requestId } });
    delete state.pendingUserInput;
    continueWith(context, session, payload, text, chatScript, { userInputRequestId: requestId });
    return { state };
  }),
  "user.input.cancel": withState((state, payload, context, session) => {
    const requestId = pendingClarification(state, payload);
    appendMessage(context.store, session.id, {
      role: "assistant", content: "Clarification cancelled.", metadata: { kind: "user_input_cancelled", requestId },
    });
    delete state.pendingUserInput;
    return { state };
  }),
  "plan.input.resolve": withState((state, payload, context, session) => {
    requireIdle(context, session);
    const plan = planOf(state, payload, ["waiting_input"]);
    if (state.pendingInput?.id !== requireText(payload, "requestId")) fail("These plan questions are no longer pending");
    const text = answersText(payload);
    delete state.pendingInput;
    plan.status = "generating_document";
    continueWith(context, session, payload, text, planDocumentScript);
    return { state };
  }),
  "plan.revise": withState((state, payload, context, session) => {
    requireIdle(context, session);
    const plan = planOf(state, payload, ["awaiting_approval"]);
    plan.status = "revision_requested";
    continueWith(context, session, payload, requireText(payload, "instruction"), planDocumentScript);
    return { state };
  }),
  "plan.approve": withState((state, payload, context, session) => {
    requireIdle(context, session);
    const plan = planOf(state, payload, ["awaiting_approval"]);
    if (payload.revision !== plan.revision) fail(`Plan revision ${payload.revision} is not the current one (${plan.revision})`);
    plan.status = "approved";
    const input = plan.revisions.at(-1).markdown;
    continueWith(context, session, payload, input, planExecuteScript);
    return { state };
  }),
  "plan.save": withState((state, payload) => {
    planOf(state, payload, ["awaiting_approval", "revision_requested"]).status = "saved";
  }),
  "plan.cancel": withState((state, payload) => {
    planOf(state, payload).status = "cancelled";
    delete state.pendingInput;
  }),
  "goal.pause": withState((state, payload, context, session) => {
    const goal = goalOf(state, payload);
    if (!["deriving", "running", "pausing"].includes(goal.status)) fail(`The goal is ${goal.status}`);
    Object.assign(goal, { status: "paused", pauseReason: "stopped_by_user", updatedAt: Date.now() });
    stopRun(context, session);
  }),
  "goal.resume": withState((state, payload, context, session) => {
    requireIdle(context, session);
    const goal = goalOf(state, payload);
    if (goal.status !== "paused") fail(`The goal is ${goal.status}`);
    delete goal.pauseReason;
    Object.assign(goal, { status: "running", updatedAt: Date.now() });
    continueWith(context, session, payload, goal.goal, goalRoundScript);
  }),
  "goal.cancel": withState((state, payload, context, session) => {
    const goal = goalOf(state, payload);
    Object.assign(goal, { status: "cancelled", stopReason: "cancelled", updatedAt: Date.now() });
    stopRun(context, session);
  }),
  "goal.dismiss": withState((state, payload) => {
    if (isGoalActive(goalOf(state, payload))) fail("An active goal cannot be dismissed");
    delete state.goal;
  }),
  "goal.suspend": withState((state, payload, context, session) => {
    const goal = goalOf(state, payload);
    Object.assign(goal, { status: "paused", pauseReason: "stopped_by_user", updatedAt: Date.now() });
    context.store.data.suspendedGoals[session.id] = goal;
    delete state.goal;
    state.mode = "normal";
    stopRun(context, session);
  }),
};
