import assert from "node:assert/strict";
import { existsSync, statSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

let standIn;
let client;
let counter = 0;

before(async () => ({ standIn, client } = await StandInProcess.startReady()));
after(() => StandInProcess.stopReady({ standIn, client }));

async function newSession(fields = {}) {
  return (await client.request("sessions.create", { title: "", approvalMode: "risk_based", ...fields })).session;
}

function submit(sessionId, input, fields = {}) {
  counter += 1;
  const submissionId = `submission-${counter}`;
  client.send("chat", { input, sessionId, submissionId, ...fields }, submissionId);
  return submissionId;
}

function frameOf(type, submissionId, extra = () => true) {
  return client.next((frame) => frame.type === type && frame.id === submissionId && extra(frame));
}

function completion(submissionId) {
  return frameOf("chat.complete", submissionId);
}

function framesOfRun(submissionId, turnId) {
  return client.frames.filter((frame) => frame.id === submissionId || frame.payload?.turnId === turnId);
}

// A short name per frame, so the order of a run reads as a list.
function label(frame) {
  if (frame.type === "agent.event") return `${frame.payload.type}${frame.payload.item ? `:${frame.payload.item.kind}` : ""}`;
  if (frame.type === "chat.progress") return `progress:${frame.payload.type}`;
  if (frame.type === "chat.accepted") return `accepted:${frame.payload.disposition}`;
  if (frame.type === "chat.complete") return `complete:${frame.payload.status}`;
  return frame.type;
}

function assertInOrder(labels, expected) {
  let position = -1;
  for (const wanted of expected) {
    const found = labels.indexOf(wanted, position + 1);
    assert.ok(found > position, `${wanted} missing or out of order in ${labels.join(", ")}`);
    position = found;
  }
}

describe("the scripted turn", () => {
  test("runs accepted, start, turn start, thinking, a tool call, tokens, turn end, complete", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Summarise the meeting");
    const complete = await completion(submissionId);
    const runFrames = framesOfRun(submissionId, complete.payload.turnId);
    const labels = runFrames.map(label);
    assertInOrder(labels, [
      "accepted:started", "chat.start", "turn.started", "item.started:commentary", "progress:thinking",
      "item.completed:commentary", "item.started:action", "progress:tool_start", "progress:tool_result",
      "item.completed:action", "progress:token", "turn.completed", "complete:completed",
    ]);
    const events = runFrames.filter((frame) => frame.type === "agent.event").map((frame) => frame.payload);
    assert.deepEqual(events.map((event) => event.seq), events.map((_, index) => index));
    assert.ok(events.every((event) => event.version === 1 && event.sessionId === session.id && event.turnId === complete.payload.turnId));
    assert.equal(new Set(events.map((event) => event.eventId)).size, events.length);
    const tokens = runFrames.filter((frame) => label(frame) === "progress:token").map((frame) => frame.payload.token);
    assert.equal(tokens.join(""), complete.payload.output);
  });

  test("a chat made as a request is answered by chat.complete with the request's id", async () => {
    const session = await newSession();
    const reply = await client.request("chat", { input: "Answer me", sessionId: session.id, submissionId: "own-submission" });
    assert.equal(reply.submissionId, "own-submission");
    assert.match(reply.output, /Answer me/);
  });

  test("writes its file into the output folder and records messages, events and the artifact", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Write a note");
    const complete = await completion(submissionId);
    const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload;
    assert.equal(result.tool, "filesystem");
    assert.equal(result.args.action, "write");
    assert.ok(result.result.data.path.startsWith((await client.request("settings.get")).defaultOutputPath));
    assert.ok(existsSync(result.result.data.path));
    const { artifacts } = await client.request("sessions.artifacts", { sessionId: session.id });
    assert.deepEqual(artifacts.map((artifact) => artifact.path), [result.result.data.path]);
    const { messages } = await client.request("sessions.messages", { sessionId: session.id });
    assert.deepEqual(messages.map((message) => [message.role, message.content]), [
      ["user", "Write a note"], ["assistant", complete.payload.output],
    ]);
    const { events } = await client.request("sessions.events", { sessionId: session.id, limit: 500 });
    assert.deepEqual(events.map((event) => event.type).slice(-1), ["turn.completed"]);
    assert.ok(client.frames.some((frame) => frame.type === "session.title.updated" && frame.payload.title === "Write a note"));
  });

  test("writes into the output folder chosen in the settings", async () => {
    const chosen = `${standIn.cwd}/chosen-output`;
    await client.request("settings.update", { outputPath: chosen });
    const session = await newSession();
    const submissionId = submit(session.id, "Into the chosen folder");
    await completion(submissionId);
    const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload;
    assert.equal(result.result.data.path.startsWith(`${chosen}/`), true);
    await client.request("settings.update", { outputPath: "" });
  });

  test("[write-file PATH] writes that file and leaves recording the artifact to the page", async () => {
    const target = `${standIn.cwd}/asked/report one.csv`;
    const session = await newSession();
    const submissionId = submit(session.id, `Export it [write-file ${target}]`);
    const complete = await completion(submissionId);
    const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload;
    assert.deepEqual(result.args, { action: "write", path: target });
    assert.equal(result.result.data.path, target);
    assert.equal(result.result.data.size, statSync(target).size);
    assert.ok(complete.payload.output.includes(target));
    assert.deepEqual((await client.request("sessions.artifacts", { sessionId: session.id })).artifacts, []);
  });

  test("[write-file] with a relative path writes the usual note", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Export it [write-file notes/x.md]");
    await completion(submissionId);
    const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload;
    assert.match(result.args.path, /stand-in-note-[^/]+\.md$/);
  });
});

describe("tool approvals", () => {
  for (const decision of ["approved", "denied"]) {
    test(`approval mode ask waits for the decision, then goes on ${decision}`, async () => {
      const session = await newSession({ approvalMode: "ask" });
      const submissionId = submit(session.id, `Ask first (${decision})`);
      const request = await client.next((frame) => frame.type === "tool.approval.request" && frame.payload.sessionId === session.id);
      const waiting = client.frames.filter((frame) => frame.id === submissionId).map(label);
      assert.ok(!waiting.includes("progress:tool_result") && !waiting.includes("complete:completed"));
      assert.equal(request.payload.toolName, "filesystem");
      assert.equal(request.payload.args.action, "write");
      const approvalItem = client.frames.find((frame) => frame.payload?.item?.id === `approval-${request.payload.requestId}`);
      assert.equal(approvalItem.payload.item.status, "waiting");
      const { requestId } = request.payload;
      client.send("tool.approval.resolve", { requestId, decision }, requestId);
      await client.next((frame) => frame.type === "tool.approval.closed" && frame.payload.requestId === requestId);
      await completion(submissionId);
      const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload.result;
      assert.equal(result.success, decision === "approved");
      if (decision === "approved") assert.ok(existsSync(result.data.path));
    });
  }

  test("a repeated request keeps its id and waits for a second answer", async () => {
    const session = await newSession({ approvalMode: "full_access" });
    const submissionId = submit(session.id, "Twice [approval-repeat]");
    const isRequest = (frame) => frame.type === "tool.approval.request" && frame.payload.sessionId === session.id;
    const first = await client.next(isRequest);
    const { requestId } = first.payload;
    client.send("tool.approval.resolve", { requestId, decision: "approved" }, requestId);
    const second = await client.next((frame) => isRequest(frame) && frame !== first);
    assert.equal(second.payload.requestId, requestId);
    assert.ok(!client.frames.some((frame) => frame.type === "tool.approval.closed" && frame.payload.requestId === requestId));
    client.send("tool.approval.resolve", { requestId, decision: "approved" }, requestId);
    assert.equal((await completion(submissionId)).payload.status, "completed");
  });

  test("a client that connects while an approval waits is asked as well", async () => {
    const session = await newSession({ approvalMode: "ask" });
    const submissionId = submit(session.id, "Ask the newcomer");
    const request = await client.next((frame) => frame.type === "tool.approval.request" && frame.payload.sessionId === session.id);
    const newcomer = await standIn.ready();
    const repeated = await newcomer.next((frame) => frame.type === "tool.approval.request");
    assert.equal(repeated.payload.requestId, request.payload.requestId);
    newcomer.send("tool.approval.resolve", { requestId: request.payload.requestId, decision: "denied" }, request.payload.requestId);
    await completion(submissionId);
    await newcomer.close();
  });
});

describe("protocol variants", () => {
  test("a submission while a run is active is queued and starts after it", async () => {
    const session = await newSession();
    const first = submit(session.id, "Long one [slow]");
    await frameOf("chat.start", first);
    const queued = submit(session.id, "Next one", { delivery: "queue" });
    const accepted = await frameOf("chat.accepted", queued);
    assert.equal(accepted.payload.disposition, "queued");
    assert.equal(accepted.payload.queueItem.input, "Next one");
    const runtime = await client.request("chat.runtime.get", { sessionId: session.id });
    assert.deepEqual(runtime.runtime.queue.items.map((item) => item.submissionId), [queued]);
    assert.equal(runtime.runtime.activeTurn.submissionId, first);
    await completion(first);
    assert.ok(await frameOf("chat.accepted", queued, (frame) => frame.payload.disposition === "started"));
    assert.equal((await completion(queued)).payload.status, "completed");
  });

  test("stopping a run pauses its queue until it is resumed", async () => {
    const session = await newSession();
    const first = submit(session.id, "Long one [slow]");
    await frameOf("chat.start", first);
    const queued = submit(session.id, "Waits", { delivery: "queue" });
    await frameOf("chat.accepted", queued);
    assert.equal((await client.request("chat.stop", { sessionId: session.id })).matched, true);
    await completion(first);
    const paused = await client.request("chat.runtime.get", { sessionId: session.id });
    assert.equal(paused.runtime.queue.paused, true);
    assert.equal(paused.runtime.queue.items.length, 1);
    assert.ok(!client.frames.some((frame) => frame.type === "chat.start" && frame.id === queued));
    await client.request("chat.queue.resume", { sessionId: session.id });
    assert.equal((await completion(queued)).payload.status, "completed");
  });

  test("every queue change is answered with a chat.queue.updated push", async () => {
    const session = await newSession();
    const first = submit(session.id, "Long one [slow]");
    await frameOf("chat.start", first);
    for (const input of ["a", "b", "c"]) {
      await frameOf("chat.accepted", submit(session.id, input, { delivery: "queue" }));
    }
    const itemsNow = async () => (await client.request("chat.runtime.get", { sessionId: session.id })).runtime.queue.items;
    const idOf = async (input) => (await itemsNow()).find((item) => item.input === input).id;
    const changes = [
      { type: "chat.queue.reorder", payload: async () => ({ orderedIds: [await idOf("c"), await idOf("a"), await idOf("b")] }), inputs: ["c", "a", "b"] },
      { type: "chat.queue.update", payload: async () => ({ queueItemId: await idOf("a"), input: "a2" }), inputs: ["c", "a2", "b"] },
      { type: "chat.queue.delete", payload: async () => ({ queueItemId: await idOf("c") }), inputs: ["a2", "b"] },
      { type: "chat.queue.send-now", payload: async () => ({ queueItemId: await idOf("a2") }), inputs: ["b"] },
      { type: "chat.queue.clear", payload: async () => ({}), inputs: [] },
    ];
    for (const change of changes) {
      const payload = { sessionId: session.id, ...(await change.payload()) };
      const before = client.frames.length;
      const reply = await client.request(change.type, payload);
      const push = await client.next((frame) => frame.type === "chat.queue.updated" && client.frames.indexOf(frame) >= before);
      assert.deepEqual(push.payload.items.map((item) => item.input), change.inputs, change.type);
      assert.deepEqual(push.payload.items.map((item) => item.position), change.inputs.map((_, index) => index));
      if (change.type === "chat.queue.send-now") assert.deepEqual(reply, { ok: true, disposition: "steer_pending" });
    }
    await assert.rejects(client.request("chat.queue.reorder", { sessionId: session.id, orderedIds: ["nope"] }), /every queued item/);
    await client.request("chat.stop", { sessionId: session.id });
    await completion(first);
  });

  test("a steer into the running turn is steer_pending and shows as guidance", async () => {
    const session = await newSession();
    const first = submit(session.id, "Long one [slow]");
    const start = await frameOf("chat.start", first);
    const steer = submit(session.id, "Use bullet points", { delivery: "steer", targetTurnId: start.payload.turnId });
    const accepted = await frameOf("chat.accepted", steer);
    assert.equal(accepted.payload.disposition, "steer_pending");
    const guidance = await client.next((frame) =>
      frame.type === "agent.event" && frame.payload.turnId === start.payload.turnId && frame.payload.item?.title?.endsWith("Use bullet points"));
    assert.match(guidance.payload.item.title, /^New user guidance received; it will be applied after the current step: /);
    const stop = await client.request("chat.stop", { sessionId: session.id, turnId: start.payload.turnId });
    assert.equal(stop.matched, true);
    assert.equal((await completion(first)).payload.status, "interrupted");
  });

  const dispositions = [
    { name: "a steer at a turn that is gone", fields: { delivery: "steer", targetTurnId: "turn-gone" }, disposition: "stale_target" },
    { name: "an unknown delivery", fields: { delivery: "later" }, disposition: "unsupported" },
  ];
  for (const { name, fields, disposition } of dispositions) {
    test(`${name} is accepted as ${disposition} and runs nothing`, async () => {
      const session = await newSession();
      const submissionId = submit(session.id, "Anything", fields);
      assert.equal((await frameOf("chat.accepted", submissionId)).payload.disposition, disposition);
      const runtime = await client.request("chat.runtime.get", { sessionId: session.id });
      assert.equal(runtime.runtime.activeTurn, null);
      assert.ok(!client.frames.some((frame) => frame.type === "chat.start" && frame.id === submissionId));
    });
  }

  test("a new submission while a goal is active is answered goal_active", async () => {
    const session = await newSession();
    const goalRun = submit(session.id, "Reach the goal [goal-hold]", { mode: "goal" });
    await completion(goalRun);
    const state = await client.request("work.state.get", { sessionId: session.id });
    assert.equal(state.goal.status, "paused");
    const blocked = submit(session.id, "Something else", { mode: "normal" });
    const accepted = await frameOf("chat.accepted", blocked);
    assert.equal(accepted.payload.disposition, "goal_active");
    assert.equal(accepted.payload.goalId, state.goal.id);
    await client.request("goal.suspend", { sessionId: session.id, goalId: state.goal.id });
    const retry = submit(session.id, "Something else", { mode: "normal" });
    assert.equal((await frameOf("chat.accepted", retry)).payload.disposition, "started");
    await completion(retry);
  });

  test("a refused submission gets chat.error before any run", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Please fail [error]");
    const error = await frameOf("chat.error", submissionId);
    assert.equal(error.payload.submissionId, submissionId);
    assert.equal(error.payload.runId, undefined);
    assert.ok(!client.frames.some((frame) => frame.type === "chat.accepted" && frame.id === submissionId));
  });

  test("a clarification question leaves pendingUserInput until it is answered", async () => {
    const session = await newSession();
    const asking = submit(session.id, "Make a report [question]");
    assert.equal((await completion(asking)).payload.status, "waiting_input");
    const pushed = await client.next((frame) => frame.type === "work.state.updated" && frame.payload.sessionId === session.id && frame.payload.pendingUserInput);
    const pending = pushed.payload.pendingUserInput;
    assert.equal(pending.status, "pending");
    assert.equal(pending.questions[0].kind, "single");
    const answered = await client.request("user.input.resolve", {
      sessionId: session.id, requestId: pending.id, submissionId: "answer-1",
      answers: [{ questionId: "format", optionIds: ["markdown"] }],
    });
    assert.equal(answered.state.pendingUserInput, undefined);
    const start = await frameOf("chat.start", "answer-1");
    assert.equal(start.payload.userInputRequestId, pending.id);
    assert.equal((await completion("answer-1")).payload.status, "completed");
    await assert.rejects(client.request("user.input.resolve", { sessionId: session.id, requestId: pending.id, answers: [] }));
  });

  test("a client tool is called through mcp.client.call and its answer used", async () => {
    const session = await newSession();
    client.send("mcp.client.register", { tools: [{ name: "page_clock", description: "Tells the time" }] });
    const submissionId = submit(session.id, "What time is it? [mcp]");
    const call = await client.next((frame) => frame.type === "mcp.client.call");
    assert.equal(call.payload.tool, "page_clock");
    assert.equal(typeof call.id, "string");
    client.send("mcp.client.result", { success: true, result: { time: "12:00" } }, call.id);
    const complete = await completion(submissionId);
    const result = client.frames.find((frame) => frame.id === submissionId && frame.payload?.type === "tool_result").payload.result;
    assert.deepEqual(result, { success: true, data: { time: "12:00" } });
    assert.match(complete.payload.output, /12:00/);
    client.send("mcp.client.unregister");
  });

  test("a plan waits for approval of its current revision, then runs", async () => {
    const session = await newSession();
    const planning = submit(session.id, "Plan the move", { mode: "plan" });
    assert.equal((await completion(planning)).payload.status, "awaiting_plan_approval");
    const state = await client.request("work.state.get", { sessionId: session.id });
    assert.equal(state.plan.status, "awaiting_approval");
    assert.equal(state.plan.revision, 1);
    assert.ok(existsSync(state.planFilePath));
    await assert.rejects(
      client.request("plan.approve", { sessionId: session.id, planId: state.plan.id, revision: 0, submissionId: "approve-old" }),
      /not the current one/,
    );
    const approved = await client.request("plan.approve", { sessionId: session.id, planId: state.plan.id, revision: 1, submissionId: "approve-1" });
    assert.equal(approved.state.plan.status, "approved");
    assert.equal((await completion("approve-1")).payload.status, "completed");
    assert.equal((await client.request("work.state.get", { sessionId: session.id })).plan.status, "completed");
  });

  test("a provisional draft is withdrawn by stream_reset and an iteration before the answer", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Answer carefully [provisional]");
    const complete = await completion(submissionId);
    const progress = framesOfRun(submissionId, complete.payload.turnId).filter((frame) => frame.type === "chat.progress").map((frame) => frame.payload);
    const reset = progress.findIndex((event) => event.type === "stream_reset");
    assert.ok(reset > 0 && progress[reset + 1].type === "iteration");
    assert.ok(progress.slice(0, reset).filter((event) => event.type === "token").every((event) => event.provisional === true));
    const final = progress.slice(reset).filter((event) => event.type === "token");
    assert.ok(final.every((event) => event.provisional === false));
    assert.equal(final.map((event) => event.token).join(""), complete.payload.output);
  });

  test("plan questions take their answers under answers, and a revision makes the next plan document", async () => {
    const session = await newSession();
    const planning = submit(session.id, "Plan the move [plan-questions]", { mode: "plan" });
    assert.equal((await completion(planning)).payload.status, "waiting_input");
    const waiting = await client.request("work.state.get", { sessionId: session.id });
    await assert.rejects(client.request("plan.input.resolve", {
      sessionId: session.id, planId: waiting.plan.id, requestId: waiting.pendingInput.id, planAnswers: [],
    }), /answers is required/);
    await client.request("plan.input.resolve", {
      sessionId: session.id, planId: waiting.plan.id, requestId: waiting.pendingInput.id, submissionId: "plan-answers",
      answers: [{ questionId: "scope", optionIds: ["minimal"] }],
    });
    assert.equal((await completion("plan-answers")).payload.status, "awaiting_plan_approval");
    await client.request("plan.revise", { sessionId: session.id, planId: waiting.plan.id, instruction: "Add a rollback step", submissionId: "plan-revise" });
    assert.equal((await completion("plan-revise")).payload.status, "awaiting_plan_approval");
    const revised = await client.request("work.state.get", { sessionId: session.id });
    assert.deepEqual(revised.plan.revisions.map((entry) => entry.revision), [1, 2]);
    assert.equal(revised.plan.revision, 2);
    assert.match(revised.plan.revisions[1].markdown, /Add a rollback step/);
  });

  test("a held goal pauses after its round and goes on with the next round when resumed", async () => {
    const session = await newSession();
    await completion(submit(session.id, "Reach the goal [goal-hold]", { mode: "goal" }));
    const paused = await client.request("work.state.get", { sessionId: session.id });
    assert.deepEqual([paused.goal.status, paused.goal.pauseReason, paused.goal.rounds.length], ["paused", "stopped_by_user", 1]);
    await client.request("goal.resume", { sessionId: session.id, goalId: paused.goal.id, submissionId: "goal-resume" });
    await completion("goal-resume");
    const after = await client.request("work.state.get", { sessionId: session.id });
    assert.deepEqual(after.goal.rounds.map((round) => [round.round, round.status]), [[1, "completed"], [2, "completed"]]);
  });

  test("chat.stop matches only the active run", async () => {
    const session = await newSession();
    const submissionId = submit(session.id, "Long one [slow]");
    const start = await frameOf("chat.start", submissionId);
    assert.equal((await client.request("chat.stop", { sessionId: session.id, turnId: "turn-other" })).matched, false);
    const stop = await client.request("chat.stop", { sessionId: session.id, turnId: start.payload.turnId, runId: start.payload.runId, submissionId });
    assert.equal(stop.matched, true);
    const complete = await completion(submissionId);
    assert.equal(complete.payload.status, "interrupted");
    const end = client.frames.find((frame) => frame.type === "agent.event" && frame.payload.turnId === start.payload.turnId && frame.payload.type === "turn.interrupted");
    assert.ok(end);
  });
});

describe("scheduled runs", () => {
  test("a triggered task runs in its conversation as an external run and reports its events", async () => {
    const { task } = await client.request("scheduler.create", {
      name: "Morning report", trigger: { type: "daily", time: "08:00" }, target: { type: "agent", prompt: "Report the news" },
    });
    const triggered = await client.request("scheduler.trigger", { taskId: task.id });
    const start = await client.next((frame) => frame.type === "chat.start" && frame.payload.sessionId === triggered.sessionId);
    assert.match(start.payload.submissionId, /^external:/);
    assert.equal(start.payload.input, "Report the news");
    const done = await client.next((frame) => frame.type === "scheduler.event" && frame.payload.type === "run_complete");
    assert.deepEqual(done.payload, { type: "run_complete", taskId: task.id, sessionId: triggered.sessionId });
    assert.ok(client.frames.some((frame) => frame.type === "scheduler.event" && frame.payload.type === "run_start"));
    const { runs } = await client.request("scheduler.runs", { taskId: task.id, limit: 50 });
    assert.deepEqual(runs.map((run) => [run.id, run.status]), [[triggered.runId, "completed"]]);
    const { messages } = await client.request("sessions.messages", { sessionId: triggered.sessionId });
    assert.equal(messages[0].metadata.schedulerRunId, triggered.runId);
    assert.equal((await client.request("scheduler.list")).tasks[0].sessionId, triggered.sessionId);
  });
});
