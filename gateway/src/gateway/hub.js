import { WebSocket } from "ws";
import { makeFrame, newId } from "./frames.js";

// One connected socket: the main window, the canvas window or the host's bridge.
export class Client {
  constructor(id, socket, authenticated) {
    this.id = id;
    this.socket = socket;
    this.authenticated = authenticated;
    this.role = null;
    this.instanceId = null;
    this.canvas = false;
    this.mcpTools = [];
    this.debugLog = false;
    this.browserSessionId = null;
  }

  send(type, payload, id) {
    this.sendFrame(makeFrame(type, payload, id));
  }

  sendFrame(frame) {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify(frame));
  }
}

// Every connected client, pushes to them, and calls that wait for a client's answer.
export class Hub {
  constructor() {
    this.clients = new Set();
    this.pendingCalls = new Map();
  }

  add(client) {
    this.clients.add(client);
  }

  remove(client) {
    this.clients.delete(client);
    if (client.canvas && !this.canvasClient()) this.toDesktops("canvas.status", { open: false });
    for (const [id, call] of this.pendingCalls) {
      if (call.client === client) this.settleCall(id, { error: "client_disconnected" });
    }
  }

  authenticated() {
    return [...this.clients].filter((client) => client.authenticated);
  }

  broadcast(type, payload, id) {
    for (const client of this.authenticated()) client.send(type, payload, id);
  }

  broadcastFrame(frame) {
    for (const client of this.authenticated()) client.sendFrame(frame);
  }

  toDesktops(type, payload) {
    for (const client of this.authenticated()) if (!client.canvas) client.send(type, payload);
  }

  canvasClient() {
    return this.authenticated().find((client) => client.canvas) ?? null;
  }

  toolClient() {
    return this.authenticated().find((client) => client.mcpTools.length > 0) ?? null;
  }

  debugLog(module, message) {
    const entry = { timestamp: Date.now(), level: "info", module, message };
    for (const client of this.authenticated()) if (client.debugLog) client.send("debug.log", entry);
  }

  // Sends a push with a fresh id and resolves with the payload of the answer that reuses it.
  call(client, type, payload, timeoutMs) {
    const id = newId();
    return new Promise((resolve) => {
      const timer = setTimeout(() => this.settleCall(id, { error: "timeout" }), timeoutMs);
      this.pendingCalls.set(id, { client, resolve, timer });
      client.send(type, payload, id);
    });
  }

  // Only the client that was called may answer the call.
  answerCall(client, frame) {
    const call = typeof frame.id === "string" ? this.pendingCalls.get(frame.id) : undefined;
    if (!call || call.client !== client) return false;
    this.settleCall(frame.id, frame.payload ?? {});
    return true;
  }

  settleCall(id, payload) {
    const call = this.pendingCalls.get(id);
    if (!call) return;
    this.pendingCalls.delete(id);
    clearTimeout(call.timer);
    call.resolve(payload);
  }

  // The close-mid-stream fault: drop every socket without a closing handshake.
  dropAll() {
    for (const client of this.clients) client.socket.terminate();
  }
}
