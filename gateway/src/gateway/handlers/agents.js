import { fail, objectOf, requireText, textOf } from "../errors.js";
import { newId } from "../frames.js";
import { createSession, publicSession, sessionOf, touchSession } from "../records.js";

// Agents and projects: one list, told apart by `kind`.
const AGENT_ID = /^[A-Za-z0-9._-]{1,64}$/;
const PROTECTED_FIELDS = ["id", "default", "locked", "createdAt", "archived"];

function liveAgents(store) {
  return store.data.agents.filter((agent) => !agent.archived);
}

function agentOf(store, agentId) {
  return liveAgents(store).find((agent) => agent.id === agentId) ?? fail(`Agent not found: ${agentId}`);
}

function publicAgent(agent) {
  const { archived, ...fields } = agent;
  return fields;
}

function freshId(store, wanted) {
  if (wanted && !AGENT_ID.test(wanted)) fail("An agent id may hold only letters, digits, dots, hyphens and underscores");
  if (wanted && store.data.agents.some((agent) => agent.id === wanted)) fail(`Agent already exists: ${wanted}`);
  return wanted || `agent-${newId().slice(0, 8)}`;
}

function editable(fields) {
  return Object.fromEntries(Object.entries(objectOf(fields)).filter(([key]) => !PROTECTED_FIELDS.includes(key)));
}

// A project's monitoring flags, one {directory, enabled} per workspace directory.
function gitRepositoriesOf(value) {
  if (!Array.isArray(value)) fail("gitRepositories must be a list");
  return value.map((item) => {
    if (typeof item?.directory !== "string" || typeof item.enabled !== "boolean") {
      fail("Each Git repository needs a directory and an enabled flag");
    }
    return { directory: item.directory, enabled: item.enabled };
  });
}

export const requests = {
  "agents.list": (payload, { store }) => ({ agents: liveAgents(store).map(publicAgent) }),
  "agents.create": (payload, { store }) => {
    const fields = objectOf(payload);
    const now = Date.now();
    const agent = {
      color: "#737373",
      description: "",
      ...editable(fields),
      id: freshId(store, typeof fields.id === "string" ? fields.id.trim() : ""),
      kind: fields.kind === "project" ? "project" : "agent",
      name: requireText(fields, "name"),
      default: false,
      locked: false,
      createdAt: now,
      updatedAt: now,
    };
    store.data.agents.push(agent);
    store.changed();
    return { agent: publicAgent(agent) };
  },
  "agents.update": (payload, { store }) => {
    const agent = agentOf(store, requireText(payload, "agentId"));
    const updates = editable(payload.updates);
    if ("name" in updates) requireText(updates, "name");
    if ("gitRepositories" in updates) updates.gitRepositories = gitRepositoriesOf(updates.gitRepositories);
    Object.assign(agent, updates, { kind: agent.kind, updatedAt: Date.now() });
    store.changed();
    return { agent: publicAgent(agent) };
  },
  "agents.archive": (payload, { store }) => {
    const agent = agentOf(store, requireText(payload, "agentId"));
    if (agent.locked || agent.default) fail("The built-in assistant cannot be archived");
    agent.archived = true;
    store.changed();
    return { success: true };
  },
  // Opens an agent on the asked session, else on its newest one, else on a new one.
  "agents.switch": (payload, { store }) => {
    const agent = agentOf(store, requireText(payload, "agentId"));
    const asked = textOf(payload, "sessionId");
    const own = () => Object.values(store.data.sessions)
      .filter((session) => !session.archived && session.agentId === agent.id)
      .sort((a, b) => b.updatedAt - a.updatedAt);
    let session = asked ? sessionOf(store, asked) : own()[0];
    if (!session) session = createSession(store, { agentId: agent.id });
    if (session.agentId !== agent.id) {
      session.agentId = agent.id;
      touchSession(store, session);
    }
    return {
      success: true,
      agent: { id: agent.id, name: agent.name, sessionKey: session.id },
      sessions: own().map((item) => publicSession(store, item)),
    };
  },
  "agents.history.clear": (payload, { store }) => {
    const agent = agentOf(store, requireText(payload, "agentId"));
    for (const session of Object.values(store.data.sessions)) if (session.agentId === agent.id) session.archived = true;
    store.changed();
    return { success: true };
  },
};
