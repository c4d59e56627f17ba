import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

// Every request the pages make, with the payload they send: each gets a reply the
// stand-in understood ("<type>.result", or an error about the request's content).
const S = "stand-in-catalogue";
const catalogue = [
  ["chat.stop", { sessionId: S }], ["chat.runtime.get", { sessionId: S }],
  ["chat.queue.update", { sessionId: S, queueItemId: "q", input: "x" }], ["chat.queue.reorder", { sessionId: S, orderedIds: [] }],
  ["chat.queue.delete", { sessionId: S, queueItemId: "q" }], ["chat.queue.send-now", { sessionId: S, queueItemId: "q" }],
  ["chat.queue.resume", { sessionId: S }], ["chat.queue.clear", { sessionId: S }],
  ["work.state.get", { sessionId: S }], ["work.mode.set", { sessionId: S, mode: "normal" }],
  ["user.input.resolve", { sessionId: S, requestId: "r", answers: {}, submissionId: "s" }], ["user.input.cancel", { sessionId: S, requestId: "r" }],
  ["plan.input.resolve", { sessionId: S, planId: "p", requestId: "r", answers: {}, submissionId: "s" }],
  ["plan.revise", { sessionId: S, planId: "p", instruction: "i", submissionId: "s" }],
  ["plan.approve", { sessionId: S, planId: "p", revision: 1, submissionId: "s" }],
  ["plan.save", { sessionId: S, planId: "p" }], ["plan.cancel", { sessionId: S, planId: "p" }],
  ["goal.pause", { sessionId: S, goalId: "g" }], ["goal.dismiss", { sessionId: S, goalId: "g" }],
  ["goal.suspend", { sessionId: S, goalId: "g" }], ["goal.resume", { sessionId: S, goalId: "g", submissionId: "s" }],
  ["goal.cancel", { sessionId: S, goalId: "g", submissionId: "s" }],
  ["sessions.list", undefined], ["sessions.messages", { sessionId: S }], ["sessions.messages", { sessionId: S, limit: 20, offset: 0 }],
  ["sessions.logs", { sessionId: S }], ["sessions.events", { sessionId: S, limit: 500 }],
  ["sessions.approval-mode.update", { sessionId: S, approvalMode: "auto" }], ["sessions.owner.update", { sessionId: S, ownerId: "main" }],
  ["sessions.rename", { sessionId: S, title: "t" }], ["sessions.artifacts", { sessionId: S }],
  ["sessions.artifacts.save", { sessionId: S, artifact: { path: "/tmp/a.md", filename: "a.md" } }], ["sessions.archive", { sessionId: S }],
  ["agents.list", undefined], ["agents.switch", { agentId: "main", sessionId: S }], ["agents.history.clear", { agentId: "main" }],
  ["scheduler.list", undefined], ["scheduler.runs", { taskId: "t", limit: 50 }], ["scheduler.run.resolve", { runId: "r" }],
  ["scheduler.pause", { taskId: "t" }], ["scheduler.resume", { taskId: "t" }], ["scheduler.trigger", { taskId: "t" }],
  ["scheduler.delete", { taskId: "t" }],
  ["memory.stats", undefined], ["memory.list", { page: 1, pageSize: 20 }], ["memory.search", { query: "q", limit: 10 }],
  ["memory.delete", { id: "m" }], ["memory.clear", undefined],
  ["distillation.stats", undefined], ["distillation.graph", undefined], ["distillation.config.update", {}],
  ["distillation.trigger", undefined], ["distillation.cards", { layer: "micro", limit: 100, offset: 0 }],
  ["distillation.card.delete", { cardId: "c" }],
  ["settings.get", undefined], ["settings.update", {}], ["config.get", undefined], ["config.update", {}],
  ["setup.skip", undefined], ["language.update", { language: "en" }], ["config.set-llm-source", { source: "local" }],
  ["config.get-llm-source", undefined],
  ["evolution.stats", undefined], ["evolution.skills.list", undefined], ["evolution.skills.uninstall", { slug: "s" }],
  ["evolution.tools.list", undefined], ["evolution.tools.delete", { name: "n" }], ["evolution.forge.accept", {}],
  ["evolution.forge.dismiss", undefined], ["evolution.forged.list", undefined], ["evolution.forged.toggle", { id: "f", enabled: true }],
  ["evolution.forged.delete", { id: "f" }],
  ["plugin.hub.list", { refresh: false, waitRemote: true }], ["plugin.hub.install", { id: "p" }], ["plugin.hub.uninstall", { id: "p" }],
  ["plugin.hub.mcp.configure", { id: "p", name: "P" }], ["plugin.hub.mcp.connect", { id: "p" }],
  ["imports.codex.preview", { includeArchived: false }], ["imports.claude.preview", {}],
  ["imports.codex.import", { codexHome: "/tmp", includeArchived: false, projectIds: [] }],
  ["imports.claude.import", { claudeHome: "/tmp", projectIds: [] }],
  ["tool.call", { tool: "coding_agent", args: { driver: "agy", action: "list_drivers" } }],
  ["kestrine.login", { username: "u", password: "p" }], ["kestrine.logout", undefined], ["kestrine.status", undefined],
  ["kestrine.agents", undefined], ["kestrine.agent-info", { appId: "a" }], ["kestrine.chat-history", { chatroomId: "c" }],
  ["router.config.get", undefined], ["router.config.update", {}], ["router.send", {}], ["router.test", {}],
  ["router.assignments.list", undefined], ["router.assignment.assign", { mappingId: "m", targetId: "main", targetKind: "agent" }],
  ["router.bind", { code: "c" }], ["router.platforms.list", {}], ["router.platform.bind_code", { platformId: "p" }],
  ["router.qr-bind", undefined],
  ["weixin.config.get", undefined], ["weixin.config.update", {}], ["weixin.status", undefined], ["weixin.qr-login", undefined],
  ["weixin.disconnect", undefined], ["weixin.test", undefined],
  ["voice.get-status", undefined], ["voice.transcribe", { audioData: "" }], ["voice.synthesize", { text: "hi" }],
  ["voice.set-voice", { voice: "v" }], ["mcp.connect", { configs: [] }], ["mcp.disconnect", undefined],
  ["mcp.tool.call", { tool: "t", args: {} }],
  ["browser.launch", undefined], ["browser.status", undefined], ["canvas.insert", { path: "/tmp/a.png", caption: "" }],
  ["canvas.load", {}], ["canvas.save_asset", { name: "a.png", dataUrl: "data:image/png;base64,AA==" }],
];

describe("the page catalogue", () => {
  let standIn;
  let client;
  before(async () => {
    ({ standIn, client } = await StandInProcess.startReady());
    await client.request("sessions.create", { title: "Catalogue", agentId: "main" }).then((reply) => {
      catalogue.forEach((entry) => {
        if (entry[1]?.sessionId === S) entry[1] = { ...entry[1], sessionId: reply.session.id };
      });
    });
  });
  after(() => StandInProcess.stopReady({ standIn, client }));

  test("every request is understood and answered with an object", async () => {
    const misunderstood = [];
    for (const [type, payload] of catalogue) {
      const id = `catalogue-${type}-${misunderstood.length}-${Math.random()}`;
      client.send(type, payload, id);
      const reply = await client.next((frame) => frame.id === id && [`${type}.result`, `${type}.error`].includes(frame.type));
      const message = reply.payload?.message ?? "";
      const understood = reply.type === `${type}.result` || !/^(Unknown request type|Stand-in internal error)/.test(message);
      if (!understood || typeof reply.payload !== "object") misunderstood.push(`${type}: ${reply.type} ${message}`);
    }
    assert.deepEqual(misunderstood, []);
  });
});
