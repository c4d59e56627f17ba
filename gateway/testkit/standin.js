import { randomUUID } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import WebSocket from "ws";
import { startLimitMs } from "../../tests/kit/limits.mjs";
import { OwnedProcess } from "../../tests/kit/processes.mjs";

// Starts the stand-in as the host does (node, tsx's cli.mjs, start.ts) on port 0, and talks to it.
const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const TSX_CLI = path.join(ROOT, "node_modules", "tsx", "dist", "cli.mjs");
const ENTRY = path.join(ROOT, "src", "gateway", "start.ts");
const LISTENING = /\[stand-in\] listening on (ws:\/\/\S+)/;
// A frame waited for; a machine loaded by other work may take this long.
const WAIT_LIMIT_MS = startLimitMs;
const NON_FINAL = new Set([
  "chat.start", "chat.progress", "chat.accepted", "chat.queue.updated", "agent.event",
  "tool.approval.request", "tool.approval.closed", "config.progress", "corvane.auth-expired",
]);

const createdDirectories = [];
process.once("exit", () => {
  for (const directory of createdDirectories) rmSync(directory, { recursive: true, force: true });
});

// Removed when the test process exits.
export function temporaryDirectory() {
  const directory = mkdtempSync(path.join(tmpdir(), "stand-in-test-"));
  createdDirectories.push(directory);
  return directory;
}

export class StandInProcess {
  static start({ cwd = temporaryDirectory(), env = {}, waitForListening = true } = {}) {
    const owned = OwnedProcess.spawn("the stand-in", process.execPath, ["--expose-gc", "--max-old-space-size=192", TSX_CLI, ENTRY], {
      cwd,
      env: withoutUnset({ ...process.env, KESTRINE_GATEWAY_PORT: "0", STANDIN_DELAY_MS: "1", ...env }),
      stdio: ["ignore", "pipe", "pipe"],
    });
    const standIn = new StandInProcess(owned, cwd);
    return waitForListening ? standIn.listening() : Promise.resolve(standIn);
  }

  // A started stand-in with one client through the handshake, for a suite's before hook.
  static async startReady(options) {
    const standIn = await StandInProcess.start(options);
    return { standIn, client: await standIn.ready() };
  }

  // Ends what startReady began.
  static async stopReady({ standIn, client }) {
    await client?.close();
    await standIn?.stop();
  }

  // `owned` is the OwnedProcess running it.
  constructor(owned, cwd) {
    this.owned = owned;
    this.child = owned.child;
    this.cwd = cwd;
    this.stdoutChunks = [];
    this.stderrChunks = [];
    this.child.stdout.on("data", (chunk) => this.stdoutChunks.push(chunk));
    this.child.stderr.on("data", (chunk) => this.stderrChunks.push(chunk));
    this.exited = owned.closed;
  }

  stdout() {
    return Buffer.concat(this.stdoutChunks);
  }

  stderr() {
    return Buffer.concat(this.stderrChunks);
  }

  // Waits, within the start limit, for its "listening on" line; a stand-in that does not get
  // there is stopped, and the failure holds its last lines of output.
  async listening() {
    try {
      [, this.url] = await this.owned.waitForLine(LISTENING, "print its address");
    } catch (error) {
      await this.owned.end().catch(() => {});
      throw error;
    }
    return this;
  }

  // Sends `signal` to the process the stand-in runs in and resolves with how it ended.
  stop(signal = "SIGTERM") {
    return this.owned.stop(signal);
  }

  connect(options) {
    return TestClient.connect(this.url, options);
  }

  // A client through the whole handshake: welcome, auth when asked, registration.
  async ready({ token, register = true, origin } = {}) {
    const client = await this.connect({ origin });
    const welcome = await client.next((frame) => frame.type === "welcome");
    if (welcome.payload.requireAuth) {
      client.send("auth", { token });
      await client.next((frame) => frame.type === "auth.success");
    }
    if (register) await client.request("client.register", { role: "desktop", instanceId: `test-${randomUUID()}` });
    return client;
  }
}

// An entry set to undefined leaves the variable out.
function withoutUnset(env) {
  return Object.fromEntries(Object.entries(env).filter(([, value]) => value !== undefined));
}

export class ReplyError extends Error {
  constructor(frame) {
    super(frame.payload?.message ?? frame.type);
    this.frame = frame;
  }
}

export class TestClient {
  static connect(url, { origin } = {}) {
    const socket = new WebSocket(url, origin ? { origin } : {});
    const client = new TestClient(socket);
    return new Promise((resolve, reject) => {
      socket.once("open", () => resolve(client));
      socket.once("error", reject);
      socket.once("unexpected-response", (request, response) => reject(new Error(`HTTP ${response.statusCode}`)));
    });
  }

  constructor(socket) {
    this.socket = socket;
    this.frames = [];
    this.events = [];
    this.waiters = [];
    this.closed = new Promise((resolve) => socket.once("close", (code) => resolve(code)));
    socket.on("ping", () => this.events.push("ws-ping"));
    socket.on("message", (data) => {
      const frame = JSON.parse(data.toString("utf8"));
      this.frames.push(frame);
      this.events.push(frame.type);
      this.waiters = this.waiters.filter((waiter) => !waiter.offer(frame));
    });
  }

  send(type, payload, id) {
    const frame = { type };
    if (id !== undefined) frame.id = id;
    if (payload !== undefined) frame.payload = payload;
    this.socket.send(JSON.stringify(frame));
  }

  // The first frame, received so far or later, that matches.
  next(predicate, limitMs = WAIT_LIMIT_MS) {
    const known = this.frames.find(predicate);
    if (known) return Promise.resolve(known);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no matching frame arrived within ${limitMs / 1000} s`)), limitMs);
      this.waiters.push({
        offer: (frame) => {
          if (!predicate(frame)) return false;
          clearTimeout(timer);
          resolve(frame);
          return true;
        },
      });
    });
  }

  async request(type, payload) {
    const id = randomUUID();
    this.send(type, payload, id);
    const reply = await this.next((frame) => frame.id === id && !NON_FINAL.has(frame.type));
    if (reply.type.endsWith(".error")) throw new ReplyError(reply);
    return reply.payload;
  }

  close() {
    this.socket.close();
    return this.closed;
  }
}
