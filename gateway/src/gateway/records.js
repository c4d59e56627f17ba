import path from "node:path";
import { fail } from "./errors.js";
import { newId } from "./frames.js";
import { builtInText } from "./language.js";

export const APPROVAL_MODES = ["ask", "risk_based", "full_access"];
const DEFAULT_APPROVAL_MODE = "risk_based";
const EVENTS_KEPT_PER_SESSION = 5000;

export function normalizeApprovalMode(value) {
  return APPROVAL_MODES.includes(value) ? value : DEFAULT_APPROVAL_MODE;
}

export function createSession(store, fields) {
  const now = Date.now();
  const session = {
    id: fields.id ?? newId(),
    title: fields.title || builtInText("sessionTitle", store.data.language),
    agentId: fields.agentId || "main",
    cloudChatroomId: fields.cloudChatroomId ?? null,
    cloudAgentName: fields.cloudAgentName ?? null,
    approvalMode: normalizeApprovalMode(fields.approvalMode),
    archived: false,
    createdAt: now,
    updatedAt: now,
  };
  store.data.sessions[session.id] = session;
  store.changed();
  return session;
}

export function sessionOf(store, sessionId) {
  const session = store.data.sessions[sessionId];
  return session && !session.archived ? session : fail(`Session not found: ${sessionId}`);
}

export function publicSession(store, session) {
  const { archived, ...fields } = session;
  return { ...fields, messageCount: (store.data.messages[session.id] ?? []).length };
}

export function touchSession(store, session) {
  session.updatedAt = Date.now();
  store.changed();
}

function listOf(store, collection, sessionId) {
  store.data[collection][sessionId] ??= [];
  return store.data[collection][sessionId];
}

export function appendMessage(store, sessionId, fields) {
  const message = { id: newId(), createdAt: Date.now(), attachments: [], metadata: {}, ...fields };
  listOf(store, "messages", sessionId).push(message);
  store.changed();
  return message;
}

export function messagesOf(store, sessionId) {
  return listOf(store, "messages", sessionId);
}

export function appendLog(store, sessionId, entry) {
  listOf(store, "logs", sessionId).push({ timestamp: Date.now(), ...entry });
  store.changed();
}

export function appendEvent(store, sessionId, event) {
  const events = listOf(store, "events", sessionId);
  events.push(event);
  if (events.length > EVENTS_KEPT_PER_SESSION) events.splice(0, events.length - EVENTS_KEPT_PER_SESSION);
  store.changed();
}

// One artifact per path, the newest report winning.
export function saveArtifact(store, sessionId, artifact) {
  const artifacts = listOf(store, "artifacts", sessionId).filter((known) => known.path !== artifact.path);
  const saved = { type: "file", timestamp: Date.now(), ...artifact };
  artifacts.push(saved);
  store.data.artifacts[sessionId] = artifacts;
  store.changed();
  return saved;
}

export function artifactsOf(store, sessionId) {
  return listOf(store, "artifacts", sessionId);
}

export function outputDirectory({ store, paths }) {
  const chosen = store.data.settings.outputPath;
  return typeof chosen === "string" && chosen.trim() !== "" ? path.resolve(paths.cwd, chosen) : paths.defaultOutput;
}
