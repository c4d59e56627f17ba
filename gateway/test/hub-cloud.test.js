import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

describe("plug-in hub, cloud account and routing", () => {
  let standIn;
  let client;
  before(async () => ({ standIn, client } = await StandInProcess.startReady()));
  after(() => StandInProcess.stopReady({ standIn, client }));

  test("the catalogue lists the mirror first and the online part once a list waits for it", async () => {
    const first = await client.request("plugin.hub.list", { refresh: false, waitRemote: false });
    assert.equal(first.remotePending, true);
    assert.ok(first.plugins.every((plugin) => plugin.origin === "bundled"));
    const merged = await client.request("plugin.hub.list", { refresh: false, waitRemote: true });
    assert.equal(merged.remoteOk, true);
    assert.ok(merged.plugins.some((plugin) => plugin.origin === "remote"));
  });

  test("install and uninstall change what the list reports; a connector-only plug-in is refused", async () => {
    assert.equal((await client.request("plugin.hub.install", { id: "writing-kit" })).success, true);
    const listed = (await client.request("plugin.hub.list", {})).plugins.find((plugin) => plugin.id === "writing-kit");
    assert.equal(listed.installed, true);
    assert.equal(listed.installedVersion, listed.version);
    assert.equal((await client.request("plugin.hub.uninstall", { id: "writing-kit" })).success, true);
    assert.equal((await client.request("plugin.hub.uninstall", { id: "writing-kit" })).success, false);
    const refused = await client.request("plugin.hub.install", { id: "crm-connector" });
    assert.equal(refused.success, false);
  });

  test("an MCP server on a local address connects; another address is refused like a vendor's OAuth", async () => {
    const local = await client.request("plugin.hub.mcp.configure", { id: "design-bridge", name: "design", url: "http://127.0.0.1:3845/mcp", oauth: "off" });
    assert.equal(local.mcp[0].status, "connected");
    const remote = await client.request("plugin.hub.mcp.configure", { id: "design-bridge", name: "design", url: "https://mcp.example.com", oauth: "auto" });
    assert.equal(remote.success, false);
    assert.match(remote.error, /403/);
  });

  test("a binding code pairs the account once; a wrong code is refused", async () => {
    const { code, expiresIn } = await client.request("router.platform.bind_code", { platformId: "feishu-1" });
    assert.equal(expiresIn, 300);
    const wrong = await client.request("router.bind", { code: "NOPE" });
    assert.equal(wrong.success, false);
    const paired = await client.request("router.bind", { code });
    assert.equal(paired.bound, true);
    assert.equal((await client.request("router.config.get")).bound, true);
    assert.equal((await client.request("router.bind", { code })).success, false);
  });

  test("a cloud agent without a chat room gets one, and a chat room's history comes from the cloud", async () => {
    await assert.rejects(client.request("config.set-llm-source", { source: "tolva_managed" }), /Sign in to Corvane first/);
    assert.equal((await client.request("kestrine.login", { username: "ada", password: "pw" })).success, true);
    assert.equal((await client.request("config.set-llm-source", { source: "tolva_managed" })).source, "tolva_managed");
    assert.deepEqual(await client.request("kestrine.status"), { loggedIn: true, username: "ada" });
    const { agent } = await client.request("kestrine.agent-info", { appId: "cloud-analyst" });
    assert.equal(typeof agent.chatroomId, "number");
    const { messages } = await client.request("kestrine.chat-history", { chatroomId: 4101 });
    assert.equal(messages.length, 2);
    const { session } = await client.request("sessions.create", { cloudChatroomId: 4101, cloudAgentName: "Cloud Helper" });
    assert.equal(session.cloudChatroomId, 4101);
  });
});
