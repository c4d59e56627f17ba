import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { StandInProcess, temporaryDirectory } from "../testkit/standin.js";

async function fillState(client) {
  const { agent } = await client.request("agents.create", { id: "writer", kind: "agent", name: "Writer", systemPrompt: "Write." });
  const { session } = await client.request("sessions.create", { title: "Kept", agentId: agent.id, approvalMode: "full_access" });
  client.send("chat", { input: "Remember me", sessionId: session.id, submissionId: "kept-1" }, "kept-1");
  await client.next((frame) => frame.type === "chat.complete" && frame.id === "kept-1");
  await client.request("settings.update", { outputPath: "/srv/reports", theme: "dark" });
  await client.request("setup.complete", { assistantName: "Kes", provider: "openai", apiKey: "sk-secret-value" });
  await client.request("scheduler.create", { name: "Daily", trigger: { type: "daily", time: "09:00" }, target: { type: "agent", prompt: "Report" } });
  return session;
}

async function assertStateKept(standIn, session) {
  const client = await standIn.connect();
  const welcome = await client.next((frame) => frame.type === "welcome");
  assert.equal(welcome.payload.setupRequired, false);
  client.send("client.register", { role: "desktop", instanceId: "after-restart" }, "register");
  await client.next((frame) => frame.id === "register");
  const { sessions } = await client.request("sessions.list", { agentId: "writer" });
  assert.deepEqual(sessions.map((entry) => [entry.id, entry.title, entry.approvalMode, entry.messageCount]), [
    [session.id, "Kept", "full_access", 2],
  ]);
  const { messages } = await client.request("sessions.messages", { sessionId: session.id });
  assert.equal(messages[0].content, "Remember me");
  assert.ok((await client.request("agents.list")).agents.some((agent) => agent.id === "writer"));
  const settings = await client.request("settings.get");
  assert.equal(settings.outputPath, "/srv/reports");
  assert.equal(settings.theme, "dark");
  assert.deepEqual((await client.request("scheduler.list")).tasks.map((task) => task.name), ["Daily"]);
  assert.equal((await client.request("sessions.artifacts", { sessionId: session.id })).artifacts.length, 1);
  await client.close();
}

for (const signal of ["SIGTERM", "SIGKILL"]) {
  test(`the state survives a restart after ${signal}`, async () => {
    const cwd = temporaryDirectory();
    const first = await StandInProcess.start({ cwd });
    const client = await first.ready();
    const session = await fillState(client);
    await first.stop(signal);
    const second = await StandInProcess.start({ cwd });
    try {
      await assertStateKept(second, session);
    } finally {
      await second.stop();
    }
  });
}

test("secrets sent to the stand-in are not written into its state file", async () => {
  const cwd = temporaryDirectory();
  const standIn = await StandInProcess.start({ cwd });
  const client = await standIn.ready();
  await client.request("setup.complete", { provider: "openai", apiKey: "sk-secret-value" });
  await client.request("kestrine.login", { username: "ann", password: "hunter22" });
  await client.request("config.update", { llmApiKey: "another-secret" });
  await standIn.stop();
  const saved = readFileSync(path.join(cwd, "stand-in-state.json"), "utf8");
  for (const secret of ["sk-secret-value", "hunter22", "another-secret"]) assert.ok(!saved.includes(secret), secret);
});

test("an unreadable state file is moved aside and the stand-in starts fresh", async () => {
  const cwd = temporaryDirectory();
  writeFileSync(path.join(cwd, "stand-in-state.json"), "{ not json");
  const standIn = await StandInProcess.start({ cwd });
  const client = await standIn.ready();
  assert.deepEqual((await client.request("sessions.list")).sessions, []);
  await standIn.stop();
  assert.ok(readdirSync(cwd).some((name) => name.startsWith("stand-in-state.json.unreadable-")));
  assert.match(standIn.stderr().toString(), /is unreadable/);
});

test("a goal that was running when the stand-in died is paused for a restart", async () => {
  const cwd = temporaryDirectory();
  const first = await StandInProcess.start({ cwd });
  const client = await first.ready();
  const { session } = await client.request("sessions.create", { title: "Goal" });
  client.send("chat", { input: "Keep going [slow]", sessionId: session.id, submissionId: "goal-1", mode: "goal" }, "goal-1");
  await client.next((frame) => frame.type === "work.state.updated" && frame.payload.goal?.status === "running");
  await first.stop("SIGKILL");
  const second = await StandInProcess.start({ cwd });
  const again = await second.ready();
  const state = await again.request("work.state.get", { sessionId: session.id });
  assert.equal(state.goal.status, "paused");
  assert.equal(state.goal.pauseReason, "gateway_restart");
  await second.stop();
});
