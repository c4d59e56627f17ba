import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

describe("configuration and settings", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady()));
  after(() => StandInProcess.stopReady({ standIn, client }));

  test("a provider key left out is kept, an empty one removed, and roles set to null are dropped", async () => {
    await client.request("config.update", { providers: { openai: { apiKey: "sk-one" }, deepseek: { apiKey: "sk-two" } }, verification: { provider: "openai", model: "gpt-5.6" } });
    await client.request("config.update", { providers: { deepseek: { apiKey: "" } }, verification: null, orchestration: { provider: "openai", model: "gpt-5.6" } });
    const config = await client.request("config.get");
    assert.equal(config.providers.openai.apiKey, "[redacted]");
    assert.equal(config.providers.deepseek.apiKey, undefined);
    assert.equal(config.llm.verification, undefined);
    assert.deepEqual(config.llm.orchestration, { provider: "openai", model: "gpt-5.6" });
    assert.equal(config.llm.embedding.model, "text-embedding-3-small");
  });

  test("web search keeps its saved key when a save leaves it out, and MCP servers are stored as sent", async () => {
    await client.request("config.update", { web: { search: { provider: "brave", maxResults: 7, apiKey: "bs-key" }, fetch: { readability: true, maxChars: 900 } } });
    const servers = [{ name: "files", transport: "stdio", location: "client", command: "npx", args: ["-y", "a b"], env: { A: "1" }, enabled: true }];
    await client.request("config.update", { web: { fetch: { readability: false, maxChars: 100 } }, mcp: { servers } });
    const config = await client.request("config.get");
    assert.deepEqual(config.web.search, { provider: "brave", maxResults: 7, apiKey: "[redacted]" });
    assert.deepEqual(config.web.fetch, { readability: false, maxChars: 100 });
    assert.deepEqual(config.mcp.servers, servers);
  });

  test("progress steps are the gateway's sentences and the reply carries a message", async () => {
    client.send("config.update", { sandbox: { mode: "docker" } }, "sandbox-save");
    const reply = await client.next((frame) => frame.id === "sandbox-save" && frame.type === "config.update.result");
    const steps = client.frames.filter((frame) => frame.id === "sandbox-save" && frame.type === "config.progress").map((frame) => frame.payload.step);
    assert.deepEqual(steps, ["正在更新供应商密钥...", "正在重建 LLM 模型实例..."]);
    assert.equal(reply.payload.message, "配置已保存并生效");
  });

  test("the output folder is null until chosen, and a reset with null forgets it", async () => {
    const fresh = await client.request("settings.get");
    assert.equal(fresh.outputPath, null);
    assert.equal(typeof fresh.defaultOutputPath, "string");
    assert.equal((await client.request("settings.update", { outputPath: "/srv/out" })).outputPath, "/srv/out");
    const reset = await client.request("settings.update", { outputPath: null });
    assert.equal(reset.outputPath, null);
    assert.equal(reset.defaultOutputPath, fresh.defaultOutputPath);
  });

  test("setup.complete makes the chosen model the main one and keeps its key only as saved", async () => {
    await client.request("setup.complete", { provider: "deepseek", apiKey: "sk-setup", model: "deepseek-v4-pro", agentName: "Kes" });
    const config = await client.request("config.get");
    assert.deepEqual(config.llm.orchestration, { provider: "deepseek", model: "deepseek-v4-pro" });
    assert.equal(config.providers.deepseek.apiKey, "[redacted]");
  });
});

describe("what the stand-in makes follows the interface language", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady()));
  after(() => StandInProcess.stopReady({ standIn, client }));

  const assistant = async () => (await client.request("agents.list")).agents.find((agent) => agent.id === "main");
  const newTitle = async () => (await client.request("sessions.create", { agentId: "main" })).session.title;

  test("the built-in assistant and new conversations are named in the language last reported", async () => {
    const seen = [];
    for (const language of [null, "en", "zh", "en"]) {
      if (language) await client.request("language.update", { language });
      const { name, description } = await assistant();
      seen.push([language, name, description, await newTitle()]);
    }
    assert.deepEqual(seen, [
      [null, "Kestrine 助手", "内置助手", "新对话"],
      ["en", "Kestrine Assistant", "The built-in assistant", "New conversation"],
      ["zh", "Kestrine 助手", "内置助手", "新对话"],
      ["en", "Kestrine Assistant", "The built-in assistant", "New conversation"],
    ]);
    await client.request("settings.update", { language: "zh" });
    assert.equal((await assistant()).name, "Kestrine 助手");
  });

  test("a conversation with a default title in either language takes its first message as title", async () => {
    await client.request("language.update", { language: "zh" });
    const { session } = await client.request("sessions.create", { agentId: "main" });
    await client.request("language.update", { language: "en" });
    client.send("chat", { input: "Plan the trip", sessionId: session.id, submissionId: "titled" }, "titled");
    const pushed = await client.next((frame) => frame.type === "session.title.updated" && frame.payload.sessionId === session.id);
    assert.equal(pushed.payload.title, "Plan the trip");
    await client.next((frame) => frame.type === "chat.complete" && frame.id === "titled");
  });

  test("the wizard's name and persona are applied; its suggested name keeps following the language", async () => {
    const cases = [
      [{ agentName: "Kestrine 助手" }, "en", "Kestrine Assistant", ""],
      [{ agentName: "  Kes  ", agentPrompt: " Answer briefly. " }, "zh", "Kes", "Answer briefly."],
      [{ agentName: "" }, "en", "Kes", "Answer briefly."],
    ];
    for (const [record, language, name, persona] of cases) {
      await client.request("language.update", { language: language === "en" ? "zh" : "en" });
      await client.request("setup.complete", { provider: "openai", apiKey: "sk-setup", ...record });
      await client.request("language.update", { language });
      const agent = await assistant();
      assert.deepEqual([agent.name, agent.systemPrompt, agent.description], [name, persona, language === "en" ? "The built-in assistant" : "内置助手"], JSON.stringify(record));
    }
  });
});

test("STANDIN_SETUP_DONE=1 starts without asking for setup", async () => {
  const standIn = await StandInProcess.start({ env: { STANDIN_SETUP_DONE: "1" } });
  try {
    const client = await standIn.connect();
    const welcome = await client.next((frame) => frame.type === "welcome");
    assert.equal(welcome.payload.setupRequired, false);
    await client.close();
  } finally {
    await standIn.stop();
  }
});
