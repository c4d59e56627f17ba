import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { appendMessage } from "../records.js";
import { callClientTool, planSteps, stream, think, withdrawDraft, writeNote } from "./steps.js";
import { clarificationRequest, planQuestions, publishWorkState, workStateOf } from "./work-state.js";

// Words in a submission that pick a variant of the script.
const KEYWORDS = {
  "[error]": "error",
  "[slow]": "slow",
  "[fail]": "fail",
  "[approval]": "approval",
  "[approval-repeat]": "approvalRepeat",
  "[question]": "question",
  "[plan-questions]": "planQuestions",
  "[mcp]": "mcp",
  "[goal-hold]": "goalHold",
  "[timeline]": "timeline",
  "[provisional]": "provisional",
};

export function flagsOf(input) {
  const flags = {};
  for (const [keyword, flag] of Object.entries(KEYWORDS)) flags[flag] = input.includes(keyword);
  return flags;
}

class ScriptFailure extends Error {}

// Each script returns the outcome of its turn: { status, output, summary, toolCalls }.

export async function chatScript(turn) {
  await think(turn, "Reading the request");
  if (turn.flags.timeline) await planSteps(turn);
  const tool = turn.flags.mcp ? await callClientTool(turn) : await writeNote(turn);
  if (turn.flags.fail) throw new ScriptFailure("the submission asked the stand-in to fail");
  if (turn.flags.question) return askClarification(turn, tool);
  const output = replyText(turn, tool);
  if (turn.flags.provisional) await withdrawDraft(turn);
  await stream(turn, output);
  return { status: "completed", output, summary: "Answered the request", toolCalls: [toolCall(tool)] };
}

function replyText(turn, tool) {
  const asked = turn.run.submission.input.trim().slice(0, 80);
  if (turn.flags.timeline) return timelineReply(tool);
  if (tool.name === "filesystem" && tool.result.success && tool.requested) {
    return `I read your request "${asked}" and wrote ${tool.result.data.path}.`;
  }
  if (tool.name === "filesystem" && tool.result.success) {
    return `I read your request "${asked}" and wrote ${tool.filename} into the output folder.`;
  }
  if (tool.name === "filesystem") return `I did not write the note (${tool.result.error}), so the output folder is unchanged.`;
  return `The client tool ${tool.name} answered ${JSON.stringify(tool.result.data ?? tool.result.error)}.`;
}

// A reply that uses what the Markdown view draws: headings, lists, a table and code.
function timelineReply(tool) {
  const wrote = tool.result.success ? `\`${tool.filename}\`` : "nothing";
  return [
    "## Result",
    "",
    `I followed the plan and wrote ${wrote}.`,
    "",
    "| step | outcome |",
    "|---|---|",
    "| inspect | done |",
    "| write | done |",
    "",
    "```js",
    "const steps = ['inspect', 'write'];",
    "console.log(steps.length);",
    "```",
    "",
    "- checked the workspace",
    "- **wrote** the note",
  ].join("\n");
}

function toolCall(tool) {
  return { name: tool.name, result: tool.result };
}

async function askClarification(turn, tool) {
  const output = "Before I go on I need one detail from you.";
  await stream(turn, output);
  const { store } = turn.services;
  const state = workStateOf(store, turn.run.sessionId);
  state.pendingUserInput = clarificationRequest(turn.run.sessionId);
  appendMessage(store, turn.run.sessionId, {
    role: "assistant",
    content: state.pendingUserInput.questions[0].prompt,
    metadata: { kind: "user_input_question", requestId: state.pendingUserInput.id, turnId: turn.run.turnId },
  });
  publishWorkState(turn.services, state);
  return { status: "waiting_input", output, summary: "Waiting for your answer", toolCalls: [toolCall(tool)] };
}

// Plan mode: research, then either questions or a plan document that waits for approval.
export async function planResearchScript(turn) {
  const state = workStateOf(turn.services.store, turn.run.sessionId);
  await think(turn, "Researching the plan");
  if (turn.flags.planQuestions) {
    state.plan.status = "waiting_input";
    state.pendingInput = planQuestions();
    publishWorkState(turn.services, state);
    const output = "A few choices decide the plan.";
    await stream(turn, output);
    return { status: "waiting_input", output, summary: "Waiting for plan choices" };
  }
  return planDocumentScript(turn);
}

export async function planDocumentScript(turn) {
  const state = workStateOf(turn.services.store, turn.run.sessionId);
  state.plan.status = "generating_document";
  publishWorkState(turn.services, state);
  await think(turn, "Writing the plan document");
  writePlanRevision(turn, state);
  const output = `Plan revision ${state.plan.revision} is ready for your review.`;
  await stream(turn, output);
  return { status: "awaiting_plan_approval", output, summary: "The plan awaits approval" };
}

function writePlanRevision(turn, state) {
  const { plan } = state;
  plan.revision += 1;
  const markdown = `# Plan ${plan.revision}\n\n1. Read the request: ${turn.run.submission.input.trim()}\n2. Write the note into the output folder.\n3. Report what was written.\n`;
  plan.revisions.push({ revision: plan.revision, createdAt: Date.now(), markdown });
  const file = path.join(turn.services.paths.plans, `${plan.id}.md`);
  mkdirSync(path.dirname(file), { recursive: true });
  writeFileSync(file, markdown);
  state.planFilePath = file;
  plan.status = "awaiting_approval";
  publishWorkState(turn.services, state);
}

export async function planExecuteScript(turn) {
  const state = workStateOf(turn.services.store, turn.run.sessionId);
  state.plan.status = "executing";
  publishWorkState(turn.services, state);
  const outcome = await chatScript(turn);
  state.plan.status = "completed";
  publishWorkState(turn.services, state);
  return outcome;
}

// Goal mode: one round per turn; "[goal-hold]" in the goal pauses it after its round.
export async function goalRoundScript(turn) {
  const state = workStateOf(turn.services.store, turn.run.sessionId);
  const { goal } = state;
  const round = { round: goal.rounds.length + 1, status: "running" };
  Object.assign(goal, { status: "running", updatedAt: Date.now() });
  goal.rounds.push(round);
  publishWorkState(turn.services, state);
  const now = Date.now();
  turn.item("item.completed", {
    id: turn.nextItemId("goal"), kind: "goal_update", status: "completed",
    title: `Round ${round.round}: working towards the goal`, startedAt: now, completedAt: now,
  });
  const outcome = await chatScript(turn);
  round.status = "completed";
  concludeRound(goal, flagsOf(goal.goal).goalHold);
  publishWorkState(turn.services, state);
  return outcome;
}

function concludeRound(goal, hold) {
  goal.updatedAt = Date.now();
  if (hold) {
    Object.assign(goal, { status: "paused", pauseReason: "stopped_by_user" });
    return;
  }
  Object.assign(goal, {
    status: "achieved",
    bestPassedCriteria: [...goal.criteria],
    finalReport: `# Goal report\n\nThe goal "${goal.goal.trim()}" was reached in ${goal.rounds.length} round(s).\n`,
  });
}
