import assert from "node:assert/strict";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

describe("requests and replies", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady()));
  after(() => StandInProcess.stopReady({ standIn, client }));

  test("a reply is '<type>.result' and carries the request's id", async () => {
    client.send("sessions.create", { title: "Reply ids", agentId: "main", approvalMode: "ask" }, "request-42");
    const reply = await client.next((frame) => frame.id === "request-42");
    assert.equal(reply.type, "sessions.create.result");
    assert.equal(reply.payload.session.title, "Reply ids");
    assert.equal(reply.payload.session.approvalMode, "ask");
  });

  test("agents.switch opens the asked conversation, else the agent's newest, else a new one", async () => {
    const { agent } = await client.request("agents.create", { name: "Switcher" });
    const first = await client.request("agents.switch", { agentId: agent.id });
    assert.equal(first.agent.name, "Switcher");
    assert.deepEqual(first.sessions.map((session) => session.id), [first.agent.sessionKey]);
    const again = await client.request("agents.switch", { agentId: agent.id });
    assert.equal(again.agent.sessionKey, first.agent.sessionKey);
    const { session } = await client.request("sessions.create", { title: "Asked", agentId: "main" });
    const asked = await client.request("agents.switch", { agentId: agent.id, sessionId: session.id });
    assert.equal(asked.agent.sessionKey, session.id);
    assert.deepEqual(asked.sessions.map((item) => item.id).sort(), [session.id, first.agent.sessionKey].sort());
  });

  const failures = [
    { type: "sessions.messages", payload: { sessionId: "no-such-session" }, message: "Session not found: no-such-session" },
    { type: "sessions.rename", payload: { sessionId: "no-such-session", title: "x" }, message: "Session not found: no-such-session" },
    { type: "sessions.create", payload: { approvalMode: "sometimes" }, message: "Unknown approval mode: sometimes" },
    { type: "language.update", payload: { language: "fr" }, message: "Unknown language: fr" },
    { type: "agents.archive", payload: { agentId: "main" }, message: "The built-in assistant cannot be archived" },
    { type: "no.such.request", payload: {}, message: "Unknown request type: no.such.request" },
  ];
  for (const { type, payload, message } of failures) {
    test(`${type} fails as '${type}.error' with "${message}"`, async () => {
      client.send(type, payload, `failing-${type}`);
      const reply = await client.next((frame) => frame.id === `failing-${type}`);
      assert.equal(reply.type, `${type}.error`);
      assert.equal(reply.payload.message, message);
    });
  }

  // Every area answers with the keys the pages read.
  const catalogue = [
    ["agents.list", undefined, "agents"],
    ["settings.get", undefined, "outputPath"],
    ["settings.get", undefined, "defaultOutputPath"],
    ["config.get", undefined, "model"],
    ["config.get-llm-source", undefined, "source"],
    ["config.set-llm-source", { source: "managed" }, "source"],
    ["memory.stats", undefined, "totalCount"],
    ["memory.list", { page: 1, pageSize: 20 }, "items"],
    ["memory.search", { query: "short", limit: 10 }, "items"],
    ["distillation.stats", undefined, "microCount"],
    ["distillation.graph", undefined, "nodes"],
    ["distillation.cards", { layer: "fact", limit: 100, offset: 0 }, "cards"],
    ["scheduler.list", undefined, "tasks"],
    ["evolution.stats", undefined, "stats"],
    ["evolution.skills.list", undefined, "skills"],
    ["evolution.tools.list", undefined, "tools"],
    ["evolution.forged.list", undefined, "skills"],
    ["plugin.hub.list", { refresh: false, waitRemote: true }, "plugins"],
    ["plugin.hub.install", { id: "writing-kit" }, "mcp"],
    ["imports.codex.preview", { includeArchived: false }, "codexHome"],
    ["imports.claude.preview", {}, "claudeHome"],
    ["imports.claude.import", { claudeHome: "/home/x/.claude", projectIds: [] }, "sessionsImported"],
    ["tool.call", { tool: "coding_agent", args: { driver: "agy", action: "list_drivers" } }, "data"],
    ["kestrine.status", undefined, "loggedIn"],
    ["kestrine.agents", undefined, "agents"],
    ["kestrine.chat-history", { chatroomId: "room", page: 1, pageSize: 20 }, "messages"],
    ["router.config.get", undefined, "config"],
    ["router.assignments.list", undefined, "cards"],
    ["router.platforms.list", {}, "platforms"],
    ["weixin.status", undefined, "connected"],
    ["voice.get-status", undefined, "tts"],
    ["voice.synthesize", { text: "hello" }, "audio"],
    ["voice.transcribe", { audioData: "AAAA" }, "error"],
    ["mcp.connect", { configs: [{ name: "files", transport: "stdio", command: "false", args: [], env: {} }] }, "tools"],
    ["mcp.tool.call", { tool: "standin_echo", args: { a: 1 } }, "result"],
    ["browser.status", undefined, "connected"],
    ["canvas.load", {}, "exists"],
    ["canvas.insert", { path: "/tmp/picture.png", caption: "" }, "error"],
  ];
  for (const [type, payload, key] of catalogue) {
    test(`${type} answers with ${key}`, async () => {
      const reply = await client.request(type, payload);
      assert.ok(Object.hasOwn(reply, key), `${type} reply ${JSON.stringify(reply)} lacks ${key}`);
    });
  }

  test("config.update is preceded by non-final config.progress frames with the same id", async () => {
    client.send("config.update", { model: "other", apiKey: "sk-never-stored" }, "config-save");
    const reply = await client.next((frame) => frame.id === "config-save" && frame.type === "config.update.result");
    const sameId = client.frames.filter((frame) => frame.id === "config-save").map((frame) => frame.type);
    assert.deepEqual(sameId, ["config.progress", "config.progress", "config.update.result"]);
    assert.equal(reply.payload.config.apiKey, "[redacted]");
    assert.equal((await client.request("config.get")).model, "other");
  });

  test("sessions are listed by agent, paged, renamed and archived", async () => {
    const project = (await client.request("agents.create", { id: "", kind: "project", name: "Site", workspace: "/srv/site" })).agent;
    const { session } = await client.request("sessions.create", { title: "In project", agentId: project.id, approvalMode: "risk_based" });
    const listed = await client.request("sessions.list", { agentId: project.id });
    assert.deepEqual(listed.sessions.map((entry) => entry.id), [session.id]);
    for (const input of ["one", "two"]) {
      client.send("chat", { input, sessionId: session.id, submissionId: `paged-${input}` }, `paged-${input}`);
      await client.next((frame) => frame.type === "chat.complete" && frame.id === `paged-${input}`);
    }
    const newest = await client.request("sessions.messages", { sessionId: session.id, limit: 2, offset: 0 });
    assert.equal(newest.total, 4);
    assert.equal(newest.hasMore, true);
    assert.deepEqual(newest.messages.map((message) => message.role), ["user", "assistant"]);
    assert.equal(newest.messages[0].content, "two");
    await client.request("sessions.rename", { sessionId: session.id, title: "Renamed" });
    assert.ok(client.frames.some((frame) => frame.type === "session.title.updated" && frame.payload.title === "Renamed"));
    await client.request("sessions.archive", { sessionId: session.id });
    assert.deepEqual((await client.request("sessions.list", { agentId: project.id })).sessions, []);
  });

  test("a project keeps its Git monitoring flags as {directory, enabled} records", async () => {
    const project = (await client.request("agents.create", { kind: "project", name: "Repos", workspace: "/srv/a", extraWorkspaces: ["/srv/b"] })).agent;
    const gitRepositories = [{ directory: "/srv/a", enabled: true, extra: "dropped" }, { directory: "/srv/b", enabled: false }];
    const { agent } = await client.request("agents.update", { agentId: project.id, updates: { gitRepositories } });
    const kept = [{ directory: "/srv/a", enabled: true }, { directory: "/srv/b", enabled: false }];
    assert.deepEqual(agent.gitRepositories, kept);
    const listed = (await client.request("agents.list")).agents.find((entry) => entry.id === project.id);
    assert.deepEqual(listed.gitRepositories, kept);
    assert.equal(listed.workspace, "/srv/a");
    client.send("agents.update", { agentId: project.id, updates: { gitRepositories: [{ directory: "/srv/a" }] } }, "bad-flags");
    const refused = await client.next((frame) => frame.id === "bad-flags");
    assert.equal(refused.type, "agents.update.error");
    assert.deepEqual((await client.request("agents.list")).agents.find((entry) => entry.id === project.id).gitRepositories, kept);
  });

  test("a canvas asset name cannot leave the asset folder", async () => {
    const dataUrl = `data:image/png;base64,${Buffer.from("png bytes").toString("base64")}`;
    const { path: saved } = await client.request("canvas.save_asset", { name: "../../escape.png", dataUrl });
    const folder = path.join(standIn.cwd, "canvas-assets");
    assert.equal(path.dirname(saved), folder);
    assert.ok(existsSync(saved));
    assert.deepEqual(readdirSync(standIn.cwd).filter((name) => name.includes("escape")), []);
  });

  test("a request without an id is carried out without a reply", async () => {
    client.send("language.update", { language: "en" });
    const settings = await client.request("settings.get");
    assert.equal(settings.language, "en");
    assert.ok(!client.frames.some((frame) => frame.type === "language.update.result" && frame.id === undefined));
  });
});
