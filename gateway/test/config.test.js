import assert from "node:assert/strict";
import { copyFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, test } from "node:test";
import { StandInProcess, temporaryDirectory } from "../testkit/standin.js";

const EXAMPLE = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "kestrine.example.yaml");

function directoryWith(yaml) {
  const cwd = temporaryDirectory();
  if (yaml !== null) writeFileSync(path.join(cwd, "kestrine.yaml"), yaml);
  return cwd;
}

async function welcomeOf(standIn) {
  const client = await standIn.connect();
  const welcome = await client.next((frame) => frame.type === "welcome");
  await client.close();
  return welcome.payload;
}

describe("configuration", { concurrency: true }, () => {
  test("the output folder exists once the stand-in listens", async () => {
    const cwd = temporaryDirectory();
    const standIn = await StandInProcess.start({ cwd });
    assert.equal(statSync(path.join(cwd, "outputs")).isDirectory(), true);
    await standIn.stop();
  });

  test("the shipped example gives 127.0.0.1 without a token", async () => {
    const cwd = temporaryDirectory();
    copyFileSync(EXAMPLE, path.join(cwd, "kestrine.yaml"));
    const standIn = await StandInProcess.start({ cwd });
    assert.match(standIn.url, /^ws:\/\/127\.0\.0\.1:\d+$/);
    assert.equal((await welcomeOf(standIn)).requireAuth, false);
    await standIn.stop();
  });

  test("the port of kestrine.yaml is used when no variable overrides it", async () => {
    const cwd = directoryWith("gateway:\n  port: 0\n");
    const standIn = await StandInProcess.start({ cwd, env: { KESTRINE_GATEWAY_PORT: undefined } });
    assert.notEqual(new URL(standIn.url).port, "18801");
    await standIn.stop();
  });

  const tokens = [
    { name: "a token in kestrine.yaml", yaml: "gateway:\n  token: from-file\n", env: {}, token: "from-file" },
    { name: "an unquoted number as token", yaml: "gateway:\n  token: 12345\n", env: {}, token: "12345" },
    { name: "KESTRINE_GATEWAY_TOKEN over the file", yaml: "gateway:\n  token: from-file\n", env: { KESTRINE_GATEWAY_TOKEN: "from-env" }, token: "from-env" },
    { name: "an empty KESTRINE_GATEWAY_TOKEN", yaml: "gateway:\n  token: from-file\n", env: { KESTRINE_GATEWAY_TOKEN: "" }, token: null },
    { name: "malformed YAML", yaml: "gateway: [unclosed\n", env: {}, token: null },
    { name: "no kestrine.yaml", yaml: null, env: {}, token: null },
  ];
  for (const { name, yaml, env, token } of tokens) {
    test(`${name} ${token === null ? "asks for no token" : `asks for "${token}"`}`, async () => {
      const standIn = await StandInProcess.start({ cwd: directoryWith(yaml), env });
      assert.equal((await welcomeOf(standIn)).requireAuth, token !== null);
      if (token !== null) await (await standIn.ready({ token })).close();
      await standIn.stop();
    });
  }

  test("an invalid KESTRINE_GATEWAY_PORT stops the start", async () => {
    const standIn = await StandInProcess.start({ env: { KESTRINE_GATEWAY_PORT: "80a" }, waitForListening: false });
    assert.equal((await standIn.exited).code, 1);
    assert.match(standIn.stderr().toString(), /KESTRINE_GATEWAY_PORT must be a port number/);
  });
});
