import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { StandInProcess, TestClient } from "../testkit/standin.js";

const INVALID_UTF8 = Buffer.from([0xff, 0xfe, 0xc3, 0x28]);

async function waitForOutput(standIn, stream, marker) {
  while (!standIn[stream]().includes(marker)) {
    const ended = await Promise.race([standIn.exited, new Promise((resolve) => setTimeout(() => resolve(null), 20))]);
    if (ended) break;
  }
  return standIn[stream]();
}

describe("process faults from STANDIN_FAULT", { concurrency: true }, () => {
  const exits = [
    { fault: "crash", code: 1 },
    { fault: "exit0", code: 0 },
    { fault: "crash:50", code: 1 },
    // tsx reports a child killed by SIGKILL as exit code 128 + 9.
    { fault: "sigkill", code: 137 },
  ];
  for (const { fault, code } of exits) {
    test(`${fault} ends the process with code ${code} after it listened`, async () => {
      const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: fault } });
      assert.equal((await standIn.exited).code, code);
    });
  }

  const outputs = [
    { fault: "non-utf8-stdout", stream: "stdout", check: (bytes) => assert.ok(bytes.includes(INVALID_UTF8)) },
    { fault: "non-utf8-stderr", stream: "stderr", check: (bytes) => assert.ok(bytes.includes(INVALID_UTF8)) },
    { fault: "flood-stdout:1048576", stream: "stdout", check: (bytes) => assert.ok(bytes.length >= 1048576) },
    { fault: "flood-stderr:65536", stream: "stderr", check: (bytes) => assert.ok(bytes.length >= 65536) },
    {
      fault: "long-line-stdout:2097152",
      stream: "stdout",
      check: (bytes) => assert.ok(bytes.toString("latin1").split("\n").some((line) => line.length === 2097152)),
    },
  ];
  for (const { fault, stream, check } of outputs) {
    test(`${fault} writes its output and the stand-in keeps serving`, async () => {
      const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: fault } });
      const name = fault.split(":")[0];
      check(await waitForOutput(standIn, stream, `[stand-in] ${name} done`));
      const client = await standIn.ready();
      assert.ok(Array.isArray((await client.request("agents.list")).agents));
      await client.close();
      await standIn.stop();
    });
  }

  test("an unknown fault stops the start with a message", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: "meltdown" }, waitForListening: false });
    assert.equal((await standIn.exited).code, 1);
    assert.match(standIn.stderr().toString(), /unknown fault "meltdown"/);
  });
});

describe("wire faults from STANDIN_FAULT", { concurrency: true }, () => {
  test("delay-welcome holds the welcome back while requests are served", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: "delay-welcome:400" } });
    const client = await standIn.connect();
    await client.request("agents.list");
    await client.next((frame) => frame.type === "welcome");
    assert.deepEqual(client.events, ["agents.list.result", "welcome"]);
    await client.close();
    await standIn.stop();
  });

  test("ping-first sends a ping before the welcome", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: "ping-first" } });
    const client = await standIn.connect();
    await client.next((frame) => frame.type === "welcome");
    assert.deepEqual(client.events, ["ws-ping", "ping", "welcome"]);
    await client.close();
    await standIn.stop();
  });

  test("close-mid-stream drops the sockets after the first token; the run and the process go on", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: "close-mid-stream" } });
    const client = await standIn.ready();
    const { session } = await client.request("sessions.create", { title: "Cut" });
    client.send("chat", { input: "Stream please", sessionId: session.id, submissionId: "cut-1" }, "cut-1");
    await client.closed;
    const tokens = client.frames.filter((frame) => frame.type === "chat.progress" && frame.payload.type === "token");
    assert.equal(tokens.length, 1);
    assert.ok(!client.frames.some((frame) => frame.type === "chat.complete"));
    const again = await standIn.ready();
    const { runtime } = await again.request("chat.runtime.get", { sessionId: session.id });
    if (runtime.activeTurn) await again.next((frame) => frame.type === "chat.complete" && frame.id === "cut-1");
    const { messages } = await again.request("sessions.messages", { sessionId: session.id });
    assert.deepEqual(messages.map((message) => message.role), ["user", "assistant"]);
    await standIn.stop();
  });

  test("error-reply refuses one request type and leaves the others alone", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_FAULT: "error-reply:sessions.list,error-reply:chat" } });
    const client = await standIn.ready();
    await assert.rejects(client.request("sessions.list"), /Stand-in fault: sessions.list refused/);
    client.send("chat", { input: "x", sessionId: "s" }, "refused-chat");
    assert.equal((await client.next((frame) => frame.id === "refused-chat")).type, "chat.error");
    assert.ok(Array.isArray((await client.request("agents.list")).agents));
    await client.close();
    await standIn.stop();
  });
});

describe("standin.control", () => {
  test("is refused unless STANDIN_CONTROL=1", async () => {
    const standIn = await StandInProcess.start();
    const client = await standIn.ready();
    await assert.rejects(client.request("standin.control", { fault: "crash" }), /STANDIN_CONTROL=1/);
    await client.close();
    await standIn.stop();
  });

  test("switches wire faults on and off, pushes frames and crashes on request", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_CONTROL: "1" } });
    const client = await standIn.ready();
    const other = await standIn.ready();
    assert.deepEqual(await client.request("standin.control", { fault: "error-reply:agents.list" }), { faults: ["error-reply:agents.list"] });
    await assert.rejects(client.request("agents.list"), /refused/);
    await client.request("standin.control", { clear: true });
    assert.ok(Array.isArray((await client.request("agents.list")).agents));
    await assert.rejects(client.request("standin.control", { fault: "melt" }), /unknown fault/);
    await client.request("standin.control", { push: { type: "collaboration_result", parentSessionId: "s1", status: "completed" } });
    const pushed = await other.next((frame) => frame.type === "collaboration_result");
    assert.deepEqual(pushed, { type: "collaboration_result", parentSessionId: "s1", status: "completed" });
    await client.request("standin.control", { fault: "crash" });
    assert.equal((await standIn.exited).code, 1);
  });

  test("refuse-browsers keeps pages out and programs in; dropOthers closes every other socket", async () => {
    const standIn = await StandInProcess.start({ env: { STANDIN_CONTROL: "1" } });
    const control = await standIn.ready();
    const page = await standIn.ready({ origin: "kestrine://localhost" });
    await control.request("standin.control", { fault: "refuse-browsers", dropOthers: true });
    await page.closed;
    await assert.rejects(TestClient.connect(standIn.url, { origin: "kestrine://localhost" }), /403/);
    const program = await standIn.ready();
    assert.ok(Array.isArray((await program.request("agents.list")).agents));
    assert.ok(Array.isArray((await control.request("agents.list")).agents));
    await control.request("standin.control", { clear: true });
    const pageAgain = await standIn.ready({ origin: "kestrine://localhost" });
    await pageAgain.close();
    await program.close();
    await control.close();
    await standIn.stop();
  });
});

test("the stand-in stops when the process that started it is killed", async () => {
  const standIn = await StandInProcess.start();
  const { url } = standIn;
  await standIn.stop("SIGKILL");
  await assert.rejects(TestClient.connect(url), /ECONNREFUSED/);
});
