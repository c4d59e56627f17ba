import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { StandInProcess } from "../testkit/standin.js";

const TOKEN = "correct-horse-battery";

describe("handshake with a configured token", () => {
  let standIn;
  before(async () => {
    standIn = await StandInProcess.start({ env: { KESTRINE_GATEWAY_TOKEN: TOKEN } });
  });
  after(() => standIn.stop());

  test("the welcome is the first frame and asks for authentication and setup", async () => {
    const client = await standIn.connect();
    const welcome = await client.next((frame) => frame.type === "welcome");
    assert.equal(client.events[0], "welcome");
    assert.equal(welcome.payload.requireAuth, true);
    assert.equal(welcome.payload.setupRequired, true);
    await client.close();
  });

  test("a wrong token is answered auth.failed and the socket is closed", async () => {
    const client = await standIn.connect();
    await client.next((frame) => frame.type === "welcome");
    client.send("auth", { token: "wrong" });
    const failed = await client.next((frame) => frame.type === "auth.failed");
    assert.equal(failed.payload.message, "认证失败");
    assert.equal(await client.closed, 1008);
  });

  test("requests before authentication are refused with an error reply", async () => {
    const client = await standIn.connect();
    await client.next((frame) => frame.type === "welcome");
    await assert.rejects(client.request("sessions.list"), (error) => {
      assert.equal(error.frame.type, "sessions.list.error");
      assert.equal(error.message, "未认证");
      return true;
    });
    await client.close();
  });

  test("the right token and a registration complete the handshake", async () => {
    const client = await standIn.connect();
    await client.next((frame) => frame.type === "welcome");
    client.send("auth", { token: TOKEN });
    await client.next((frame) => frame.type === "auth.success");
    const registered = await client.request("client.register", { role: "desktop", instanceId: "main-window.1" });
    assert.equal(registered.registered, true);
    assert.equal(registered.role, "desktop");
    await assert.rejects(client.request("client.register", { role: "desktop", instanceId: "has blank" }));
    await client.close();
  });

  test("several sockets at once all get the pushes of a run", async () => {
    const [main, canvas, bridge] = await Promise.all([
      standIn.ready({ token: TOKEN }),
      standIn.ready({ token: TOKEN, register: false }),
      standIn.ready({ token: TOKEN, register: false }),
    ]);
    const { session } = await main.request("sessions.create", { title: "shared" });
    main.send("chat", { input: "hello", sessionId: session.id, submissionId: "shared-1" }, "shared-1");
    const completions = await Promise.all(
      [main, canvas, bridge].map((client) => client.next((frame) => frame.type === "chat.complete" && frame.id === "shared-1")),
    );
    assert.deepEqual(completions.map((frame) => frame.payload.status), ["completed", "completed", "completed"]);
    await Promise.all([main, canvas, bridge].map((client) => client.close()));
  });

  test("the frame log holds every received frame, with the token redacted", async () => {
    const client = await standIn.ready({ token: TOKEN });
    await client.request("settings.get");
    await client.close();
    const entries = readFileSync(path.join(standIn.cwd, "stand-in-frames.jsonl"), "utf8")
      .trim().split("\n").map((line) => JSON.parse(line));
    const auths = entries.filter((entry) => entry.frame?.type === "auth");
    assert.ok(auths.length > 0);
    assert.ok(auths.every((entry) => entry.frame.payload.token === "[redacted]"));
    assert.ok(!readFileSync(path.join(standIn.cwd, "stand-in-frames.jsonl"), "utf8").includes(TOKEN));
    assert.ok(entries.some((entry) => entry.frame?.type === "settings.get" && typeof entry.frame.id === "string"));
  });
});

describe("origin check", () => {
  let standIn;
  before(async () => {
    standIn = await StandInProcess.start();
  });
  after(() => standIn.stop());

  const cases = [
    { origin: undefined, allowed: true },
    { origin: "kestrine://localhost", allowed: true },
    { origin: "http://127.0.0.1:5173", allowed: true },
    { origin: "http://localhost:4173", allowed: true },
    { origin: "https://example.com", allowed: false },
    { origin: "http://127.0.0.1.example.com", allowed: false },
    { origin: "null", allowed: false },
  ];
  for (const { origin, allowed } of cases) {
    test(`origin ${origin ?? "(none)"} is ${allowed ? "accepted" : "refused"}`, async () => {
      if (!allowed) {
        await assert.rejects(standIn.connect({ origin }), /HTTP 403/);
        return;
      }
      const client = await standIn.connect({ origin });
      const welcome = await client.next((frame) => frame.type === "welcome");
      assert.equal(welcome.payload.requireAuth, false);
      await client.close();
    });
  }
});
