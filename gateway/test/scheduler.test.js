import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { nextRunOf } from "../src/gateway/handlers/scheduler.js";
import { StandInProcess } from "../testkit/standin.js";

describe("scheduled tasks and routed assignments", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady({ env: { STANDIN_CONTROL: "1" } })));
  after(() => StandInProcess.stopReady({ standIn, client }));

  test("an interval task runs on its own and its run is written into its conversation", async () => {
    const { session } = await client.request("sessions.create", { title: "Ticks", agentId: "main" });
    const { task } = await client.request("scheduler.create", {
      name: "Tick", trigger: { type: "interval", intervalMs: 1500 }, target: { type: "agent", prompt: "Say tick" }, sessionId: session.id,
    });
    assert.equal(typeof task.nextRunAt, "number");
    const started = await client.next((frame) => frame.type === "scheduler.event" && frame.payload.taskId === task.id && frame.payload.type === "run_start");
    assert.equal(started.payload.sessionId, session.id);
    await client.next((frame) => frame.type === "scheduler.event" && frame.payload.taskId === task.id && frame.payload.type === "run_complete");
    const { runs } = await client.request("scheduler.runs", { taskId: task.id, limit: 50 });
    assert.equal(runs[0].status, "completed");
    const { messages } = await client.request("sessions.messages", { sessionId: session.id });
    assert.ok(messages.some((message) => message.metadata?.schedulerRunId === runs[0].id));
    await client.request("scheduler.pause", { taskId: task.id });
    const [paused] = (await client.request("scheduler.list")).tasks.filter((item) => item.id === task.id);
    assert.equal(paused.nextRunAt, undefined);
  });

  test("a trigger is accepted and a cron task gets its next run", async () => {
    const { task } = await client.request("scheduler.create", { name: "Morning", trigger: { type: "cron", expression: "0 9 * * 1-5" }, target: { type: "agent", prompt: "Brief me" } });
    const next = new Date(task.nextRunAt);
    assert.deepEqual([next.getHours(), next.getMinutes()], [9, 0]);
    assert.ok(next.getDay() >= 1 && next.getDay() <= 5);
    const reply = await client.request("scheduler.trigger", { taskId: task.id });
    assert.equal(reply.accepted, true);
  });

  test("next runs of the trigger forms", () => {
    const at = new Date(2026, 0, 5, 8, 30).getTime(); // a Monday
    assert.equal(nextRunOf({ trigger: { type: "interval", intervalMs: 60000 } }, at), at + 60000);
    assert.equal(nextRunOf({ trigger: { type: "once", runAt: new Date(at - 1000).toISOString() } }, at), undefined);
    assert.equal(nextRunOf({ trigger: { type: "cron", expression: "*/15 * * * *" } }, at), new Date(2026, 0, 5, 8, 45).getTime());
    assert.equal(nextRunOf({ trigger: { type: "cron", expression: "0 16 * * 5" } }, at), new Date(2026, 0, 9, 16, 0).getTime());
    assert.equal(nextRunOf({ trigger: { type: "cron", expression: "0 9 * *" } }, at), undefined);
  });

  test("an assignment card is listed until it is assigned to a project", async () => {
    const { agent: project } = await client.request("agents.create", { name: "Inbox", kind: "project", workspace: "/tmp" });
    const card = { platformLabel: "Chat", latestAt: Date.now(), requestCount: 1, requests: [{ text: "Hello there", senderDisplayName: "Ann" }],
      binding: { mappingId: "m-1", channelName: "Support", requesterDisplayName: "Ann" } };
    await client.request("standin.control", { assignments: [card] });
    assert.equal((await client.request("router.assignments.list")).cards.length, 1);
    const reply = await client.request("router.assignment.assign", { mappingId: "m-1", targetId: project.id, targetKind: "project" });
    assert.equal(reply.binding.targetId, project.id);
    const { sessions } = await client.request("sessions.list", { agentId: project.id });
    assert.ok(sessions.some((session) => session.id === reply.sessionId));
    assert.deepEqual((await client.request("router.assignments.list")).cards, []);
  });
});
