import { fail, objectOf, requireText, textOf } from "../errors.js";
import {
  APPROVAL_MODES, artifactsOf, createSession, messagesOf, publicSession, saveArtifact, sessionOf, touchSession,
} from "../records.js";

// Sessions with their messages, progress logs, agent events and artifacts.

function pagedMessages(messages, limit, offset) {
  const end = Math.max(0, messages.length - offset);
  const start = Math.max(0, end - limit);
  return { messages: messages.slice(start, end), total: messages.length, hasMore: start > 0 };
}

function count(value, fallback) {
  return Number.isInteger(value) && value >= 0 ? value : fallback;
}

function agentOf(store, agentId) {
  return store.data.agents.find((agent) => agent.id === agentId && !agent.archived) ?? fail(`Agent not found: ${agentId}`);
}

export const requests = {
  "sessions.list": (payload, { store }) => {
    const agentId = textOf(payload, "agentId");
    const sessions = Object.values(store.data.sessions)
      .filter((session) => !session.archived && (!agentId || session.agentId === agentId))
      .sort((a, b) => b.updatedAt - a.updatedAt);
    return { sessions: sessions.map((session) => publicSession(store, session)) };
  },
  "sessions.create": (payload, { store }) => {
    const fields = objectOf(payload);
    if (fields.approvalMode !== undefined && !APPROVAL_MODES.includes(fields.approvalMode)) {
      fail(`Unknown approval mode: ${fields.approvalMode}`);
    }
    const agentId = textOf(fields, "agentId") ?? "main";
    agentOf(store, agentId);
    const session = createSession(store, {
      title: textOf(fields, "title"),
      agentId,
      // Chat room ids are numbers at the cloud service.
      cloudChatroomId: Number.isFinite(fields.cloudChatroomId) ? fields.cloudChatroomId : textOf(fields, "cloudChatroomId"),
      cloudAgentName: textOf(fields, "cloudAgentName"),
      approvalMode: fields.approvalMode,
    });
    return { session: publicSession(store, session) };
  },
  "sessions.messages": (payload, { store }) => {
    const messages = messagesOf(store, sessionOf(store, requireText(payload, "sessionId")).id);
    if (payload.limit === undefined) return { messages };
    return pagedMessages(messages, count(payload.limit, 20), count(payload.offset, 0));
  },
  "sessions.logs": (payload, { store }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    return { logs: store.data.logs[session.id] ?? [] };
  },
  "sessions.events": (payload, { store }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    const events = store.data.events[session.id] ?? [];
    return { events: events.slice(-count(payload.limit, 500)) };
  },
  "sessions.approval-mode.update": (payload, { store }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    if (!APPROVAL_MODES.includes(payload.approvalMode)) fail(`Unknown approval mode: ${payload.approvalMode}`);
    session.approvalMode = payload.approvalMode;
    touchSession(store, session);
    return { approvalMode: session.approvalMode };
  },
  "sessions.owner.update": (payload, { store }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    session.agentId = agentOf(store, requireText(payload, "ownerId")).id;
    touchSession(store, session);
    return { session: publicSession(store, session) };
  },
  "sessions.archive": (payload, { store, runs }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    runs.stop({ sessionId: session.id });
    session.archived = true;
    touchSession(store, session);
    return { success: true };
  },
  "sessions.rename": (payload, { store, hub }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    session.title = requireText(payload, "title");
    touchSession(store, session);
    hub.broadcast("session.title.updated", { sessionId: session.id, title: session.title });
    return { success: true, session: publicSession(store, session) };
  },
  "sessions.artifacts": (payload, { store }) => ({
    artifacts: artifactsOf(store, sessionOf(store, requireText(payload, "sessionId")).id),
  }),
  "sessions.artifacts.save": (payload, { store }) => {
    const session = sessionOf(store, requireText(payload, "sessionId"));
    const artifact = objectOf(payload.artifact);
    const path = requireText(artifact, "path");
    return { artifact: saveArtifact(store, session.id, { ...artifact, path }) };
  },
};
