import { createHash, timingSafeEqual } from "node:crypto";
import { setTimeout as sleep } from "node:timers/promises";

const AUTH_FAILED_TEXT = "认证失败";

// The first frame a client gets, after the wire faults that come before it.
export async function greet(client, { config, store, faults }) {
  const delay = faults.welcomeDelayMs();
  if (delay > 0) await sleep(delay);
  if (faults.pingFirst()) {
    client.socket.ping();
    client.send("ping", { timestamp: Date.now() });
  }
  client.send("welcome", {
    requireAuth: config.token !== null,
    setupRequired: !store.data.setup.done,
    server: "kestrine-stand-in",
    protocolVersion: 1,
  });
}

// A wrong token is answered with "auth.failed" and the socket is closed.
export function authenticate(client, frame, config) {
  if (config.token === null || tokenMatches(frame.payload?.token, config.token)) {
    client.authenticated = true;
    client.send("auth.success", { authenticated: true });
    return;
  }
  client.authenticated = false;
  client.send("auth.failed", { message: AUTH_FAILED_TEXT });
  client.socket.close(1008, "authentication failed");
}

function tokenMatches(offered, expected) {
  if (typeof offered !== "string") return false;
  return timingSafeEqual(digest(offered), digest(expected));
}

function digest(text) {
  return createHash("sha256").update(text, "utf8").digest();
}
