import { newId } from "../frames.js";

export const WORK_MODES = ["normal", "plan", "goal"];
const ACTIVE_GOAL = ["deriving", "running", "pausing", "paused"];
const RUNNING_GOAL = ["deriving", "running", "pausing"];

export function workStateOf(store, sessionId) {
  store.data.workStates[sessionId] ??= { sessionId, mode: "normal" };
  return store.data.workStates[sessionId];
}

export function publishWorkState({ hub, store }, state) {
  store.changed();
  hub.broadcast("work.state.updated", state);
}

export function isGoalActive(goal) {
  return ACTIVE_GOAL.includes(goal?.status);
}

export function clarificationRequest(sessionId) {
  return {
    id: `input-${newId()}`,
    status: "pending",
    sessionId,
    updatedAt: Date.now(),
    questions: [
      {
        id: "format",
        prompt: "Which format should the result have?",
        kind: "single",
        required: true,
        allowOther: true,
        options: [
          { id: "markdown", label: "Markdown", description: "A formatted note", recommended: true },
          { id: "plain", label: "Plain text", description: "Text without formatting", recommended: false },
        ],
      },
    ],
  };
}

export function planQuestions() {
  return {
    id: `plan-input-${newId()}`,
    updatedAt: Date.now(),
    questions: [
      {
        id: "scope",
        prompt: "How far should the plan go?",
        kind: "single",
        required: true,
        allowOther: false,
        options: [
          { id: "minimal", label: "Minimal", description: "Only the requested change", recommended: true },
          { id: "thorough", label: "Thorough", description: "Include clean-ups around it", recommended: false },
        ],
      },
    ],
  };
}

export function newPlan() {
  return { id: `plan-${newId()}`, status: "researching", revision: 0, revisions: [] };
}

export function newGoal(text) {
  return {
    id: `goal-${newId()}`,
    goal: text,
    status: "deriving",
    rounds: [],
    criteria: ["The note is written to the output folder", "The answer names the note"],
    bestPassedCriteria: [],
    budget: { maxRounds: 3 },
    updatedAt: Date.now(),
  };
}

// A goal that was working when the stand-in stopped waits to be resumed, and so does the queue.
export function recoverAfterRestart(store) {
  for (const state of Object.values(store.data.workStates)) {
    if (RUNNING_GOAL.includes(state.goal?.status)) {
      state.goal.status = "paused";
      state.goal.pauseReason = "gateway_restart";
      store.changed();
    }
  }
  // Waiting follow-ups do not start by themselves after a restart; the user resumes them.
  for (const queue of Object.values(store.data.queues)) {
    if (queue.items.length > 0 && !queue.paused) {
      queue.paused = true;
      queue.revision += 1;
      store.changed();
    }
  }
}
