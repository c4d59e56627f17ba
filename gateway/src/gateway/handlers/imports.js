import { createHash } from "node:crypto";
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fail, objectOf, textOf } from "../errors.js";
import { appendMessage, createSession } from "../records.js";

// Conversation imports from the data folders of two coding-agent tools. The stand-in reads
// a small subset of their files: JSON lines with a working folder and user/assistant texts.
//   codex:  <home>/sessions/**/*.jsonl (and archived_sessions/ when asked); a line
//           {type:"session_meta", payload:{id, cwd}} and lines {type:"response_item",
//           payload:{type:"message", role, content:[{text}]}}
//   claude: <home>/projects/<folder>/<session>.jsonl; lines {type:"user"|"assistant",
//           sessionId, cwd, message:{content: text or [{type:"text", text}]}}

function jsonLines(file) {
  const lines = [];
  for (const line of readFileSync(file, "utf8").split("\n")) {
    if (!line.trim()) continue;
    try {
      lines.push(JSON.parse(line));
    } catch {
      // A torn last line of a live log is skipped.
    }
  }
  return lines;
}

function filesBelow(folder, extension) {
  if (!existsSync(folder)) return [];
  const found = [];
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...filesBelow(full, extension));
    else if (entry.isFile() && entry.name.endsWith(extension)) found.push(full);
  }
  return found.sort();
}

function textOfContent(content) {
  if (typeof content === "string") return content;
  if (!Array.isArray(content)) return "";
  return content.map((part) => (typeof part?.text === "string" ? part.text : "")).join("");
}

function codexSession(file, archived) {
  const lines = jsonLines(file);
  const meta = lines.find((line) => line.type === "session_meta")?.payload ?? {};
  const messages = lines
    .filter((line) => line.type === "response_item" && line.payload?.type === "message")
    .map((line) => ({ role: line.payload.role, content: textOfContent(line.payload.content) }))
    .filter((message) => (message.role === "user" || message.role === "assistant") && message.content);
  return { id: String(meta.id ?? path.basename(file, ".jsonl")), cwd: String(meta.cwd ?? ""), archived, messages };
}

function claudeSession(file) {
  const lines = jsonLines(file);
  const messages = lines
    .filter((line) => line.type === "user" || line.type === "assistant")
    .map((line) => ({ role: line.type, content: textOfContent(line.message?.content) }))
    .filter((message) => message.content);
  const cwd = lines.find((line) => typeof line.cwd === "string")?.cwd ?? "";
  const id = lines.find((line) => typeof line.sessionId === "string")?.sessionId ?? path.basename(file, ".jsonl");
  return { id: String(id), cwd, archived: false, messages };
}

function readSessions(provider, home, includeArchived) {
  if (provider === "claude") return filesBelow(path.join(home, "projects"), ".jsonl").map(claudeSession);
  const live = filesBelow(path.join(home, "sessions"), ".jsonl").map((file) => codexSession(file, false));
  if (!includeArchived) return live;
  return [...live, ...filesBelow(path.join(home, "archived_sessions"), ".jsonl").map((file) => codexSession(file, true))];
}

const projectIdOf = (cwd) => `p-${createHash("sha256").update(cwd).digest("hex").slice(0, 12)}`;

function importedKey(provider, sessionId) {
  return `${provider}:${sessionId}`;
}

function existingProject(store, workspace) {
  return store.data.agents.find((agent) => agent.kind === "project" && !agent.archived && workspace && agent.workspace === workspace);
}

function scan(store, provider, home, includeArchived) {
  const warnings = [];
  if (!existsSync(home) || !statSync(home).isDirectory()) warnings.push(`Folder not found: ${home}`);
  const sessions = warnings.length ? [] : readSessions(provider, home, includeArchived);
  const imported = new Set(store.data.imported ?? []);
  const projects = new Map();
  for (const session of sessions) {
    const id = projectIdOf(session.cwd);
    if (!projects.has(id)) {
      projects.set(id, {
        id,
        name: session.cwd ? path.basename(session.cwd) : "(no folder)",
        workspace: session.cwd,
        workspaceExists: session.cwd !== "" && existsSync(session.cwd),
        extraWorkspaces: [],
        existingProjectId: existingProject(store, session.cwd)?.id ?? null,
        sessionCount: 0,
        archivedSessionCount: 0,
        importedSessionCount: 0,
        sessions: [],
      });
    }
    const project = projects.get(id);
    project.sessionCount += 1;
    if (session.archived) project.archivedSessionCount += 1;
    if (imported.has(importedKey(provider, session.id))) project.importedSessionCount += 1;
    project.sessions.push(session);
  }
  return { projects: [...projects.values()], warnings };
}

const publicProject = ({ sessions, ...project }) => project;

function homeOf(provider, payload) {
  const typed = textOf(payload, `${provider}Home`);
  if (typed) return path.resolve(typed.replace(/^~(?=$|\/)/, os.homedir()));
  const fromEnv = provider === "codex" ? process.env.CODEX_HOME : process.env.CLAUDE_CONFIG_DIR;
  return fromEnv || path.join(os.homedir(), `.${provider}`);
}

function importProjects(store, provider, payload) {
  const fields = objectOf(payload);
  const home = homeOf(provider, fields);
  const includeArchived = provider === "codex" && fields.includeArchived === true;
  if (!Array.isArray(fields.projectIds)) fail("projectIds must be a list");
  const overrides = objectOf(fields.workspaceOverrides);
  const { projects, warnings } = scan(store, provider, home, includeArchived);
  const wanted = new Set(fields.projectIds);
  const imported = new Set(store.data.imported ?? []);
  const result = { projectsCreated: 0, projectsReused: 0, sessionsImported: 0, messagesImported: 0, sessionsSkipped: 0, warnings };
  for (const project of projects.filter((entry) => wanted.has(entry.id))) {
    const workspace = typeof overrides[project.id] === "string" && overrides[project.id].trim() ? overrides[project.id].trim() : project.workspace;
    let target = existingProject(store, workspace);
    if (target) result.projectsReused += 1;
    else {
      target = { id: `project-${project.id.slice(2)}`, kind: "project", name: project.name, description: "", color: "#737373", workspace, extraWorkspaces: [], default: false, locked: false, createdAt: Date.now(), updatedAt: Date.now() };
      store.data.agents.push(target);
      result.projectsCreated += 1;
    }
    for (const session of project.sessions) {
      const key = importedKey(provider, session.id);
      if (imported.has(key)) {
        result.sessionsSkipped += 1;
        continue;
      }
      const title = session.messages.find((message) => message.role === "user")?.content.slice(0, 40) || undefined;
      const created = createSession(store, { title, agentId: target.id });
      for (const message of session.messages) appendMessage(store, created.id, message);
      imported.add(key);
      result.sessionsImported += 1;
      result.messagesImported += session.messages.length;
    }
  }
  store.data.imported = [...imported];
  store.changed();
  return result;
}

function providerRequests(provider) {
  const homeKey = `${provider}Home`;
  return {
    [`imports.${provider}.preview`]: (payload, { store }) => {
      const home = homeOf(provider, payload);
      const includeArchived = provider === "codex" && payload?.includeArchived === true;
      const { projects, warnings } = scan(store, provider, home, includeArchived);
      const answer = { [homeKey]: home, projects: projects.map(publicProject), warnings };
      if (provider === "codex") answer.includeArchived = includeArchived;
      return answer;
    },
    [`imports.${provider}.import`]: (payload, { store }) => importProjects(store, provider, payload),
  };
}

export const requests = { ...providerRequests("codex"), ...providerRequests("claude") };
