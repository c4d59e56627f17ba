import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

let standIn;
let client;

before(async () => ({ standIn, client } = await StandInProcess.startReady({ env: { STANDIN_DELAY_MS: "1" } })));
after(() => StandInProcess.stopReady({ standIn, client }));

async function runChat(sessionId, input, id) {
  client.send("chat", { input, sessionId, submissionId: id }, id);
  return client.next((frame) => frame.type === "chat.complete" && frame.id === id);
}

describe("conversation history and turn events", () => {
  test("[timeline] reports every item kind the timeline draws and stores them for sessions.events", async () => {
    const { session } = await client.request("sessions.create", { title: "timeline" });
    const done = await runChat(session.id, "show the steps [timeline]", "timeline-1");
    assert.equal(done.payload.status, "completed");
    const { events } = await client.request("sessions.events", { sessionId: session.id });
    const kinds = new Set(events.filter((event) => event.item).map((event) => event.item.kind));
    for (const kind of ["commentary", "checkpoint", "action", "subagent", "model"]) assert.ok(kinds.has(kind), `${kind} missing`);
    const command = events.find((event) => event.item?.command?.startsWith("curl"));
    assert.equal(command.item.phaseId, events.find((event) => event.item?.kind === "checkpoint").item.id);
    assert.match(done.payload.output, /\| step \| outcome \|/);
    const limited = await client.request("sessions.events", { sessionId: session.id, limit: 3 });
    assert.deepEqual(limited.events, events.slice(-3));
  });

  test("sessions.messages pages from the newest end", async () => {
    const { session } = await client.request("sessions.create", { title: "paging" });
    for (let index = 0; index < 3; index += 1) await runChat(session.id, `message ${index}`, `paging-${index}`);
    const all = (await client.request("sessions.messages", { sessionId: session.id })).messages;
    assert.equal(all.length, 6);
    const newest = await client.request("sessions.messages", { sessionId: session.id, limit: 4, offset: 0 });
    assert.deepEqual(newest.messages.map((message) => message.id), all.slice(2).map((message) => message.id));
    assert.equal(newest.total, 6);
    assert.equal(newest.hasMore, true);
    const oldest = await client.request("sessions.messages", { sessionId: session.id, limit: 4, offset: 4 });
    assert.deepEqual(oldest.messages.map((message) => message.id), all.slice(0, 2).map((message) => message.id));
    assert.equal(oldest.hasMore, false);
  });
});
