import { WebSocketServer } from "ws";
import { authenticate, greet } from "./handshake.js";
import { Client } from "./hub.js";

const MAX_FRAME_BYTES = 64 * 1024 * 1024;
const UNAUTHENTICATED_TEXT = "未认证";

// Browsers send an Origin; only our own pages and loopback pages may connect. The host's
// bridge and other local programs send none.
function originAllowed(origin) {
  if (origin === undefined) return true;
  try {
    const url = new URL(origin);
    if (url.protocol === "kestrine:") return true;
    return ["http:", "https:"].includes(url.protocol) && ["127.0.0.1", "localhost", "[::1]"].includes(url.hostname);
  } catch {
    return false;
  }
}

export function listen({ config, services, dispatch }) {
  const server = new WebSocketServer({
    host: config.host,
    port: config.port,
    maxPayload: MAX_FRAME_BYTES,
    verifyClient: ({ origin }, decide) => {
      if (origin !== undefined && services.faults.refusesBrowsers()) return decide(false, 403, "Browsers refused");
      return decide(originAllowed(origin), 403, "Origin not allowed");
    },
  });
  let nextClientId = 1;
  server.on("connection", (socket) => {
    const client = new Client(nextClientId++, socket, config.token === null);
    serveClient(client, services, dispatch);
  });
  return new Promise((resolve, reject) => {
    server.once("listening", () => resolve(server));
    server.once("error", reject);
  });
}

function serveClient(client, services, dispatch) {
  const { hub, frameLog, config } = services;
  hub.add(client);
  console.log(`[stand-in] client ${client.id} connected`);
  client.socket.on("close", () => {
    hub.remove(client);
    console.log(`[stand-in] client ${client.id} disconnected`);
  });
  client.socket.on("error", (error) => console.error(`[stand-in] client ${client.id}: ${error.message}`));
  client.socket.on("message", (data) => {
    const text = data.toString("utf8");
    const frame = parseFrame(text);
    frameLog.record(client.id, frame, text);
    if (!frame) {
      console.error(`[stand-in] client ${client.id} sent a frame that is not a JSON object with a type`);
    } else if (frame.type === "auth") {
      authenticate(client, frame, config);
    } else if (!client.authenticated) {
      refuseUnauthenticated(client, frame);
    } else {
      dispatch(client, frame);
    }
  });
  greet(client, services).catch((error) => console.error(`[stand-in] welcome failed: ${error.message}`));
}

function parseFrame(text) {
  try {
    const frame = JSON.parse(text);
    return frame && typeof frame === "object" && typeof frame.type === "string" ? frame : null;
  } catch {
    return null;
  }
}

function refuseUnauthenticated(client, frame) {
  if (frame.id !== undefined) client.send(`${frame.type}.error`, { message: UNAUTHENTICATED_TEXT }, frame.id);
}
