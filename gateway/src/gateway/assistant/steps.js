import { mkdirSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { newId } from "../frames.js";
import { outputDirectory, saveArtifact } from "../records.js";

const CLIENT_TOOL_TIMEOUT_MS = 30_000;

// The building blocks of a scripted turn; each emits its agent events and progress events.

export async function think(turn, title) {
  const item = { id: turn.nextItemId("thinking"), kind: "commentary", title, startedAt: Date.now() };
  turn.item("item.started", { ...item, status: "running" });
  turn.progress("thinking", { thinking: `${title}…` });
  turn.log("_thinking", {}, title);
  await turn.pause();
  turn.item("item.completed", { ...item, status: "completed", completedAt: Date.now() });
}

// A plan with stages, a command, a sub-agent and a model step: every kind the timeline draws.
export async function planSteps(turn) {
  const started = () => ({ startedAt: Date.now() });
  const plan = { id: turn.nextItemId("plan"), kind: "commentary", title: "Plan: inspect the workspace, then write the note", ...started() };
  turn.item("item.completed", { ...plan, status: "completed", completedAt: Date.now() });
  const stage = { id: turn.nextItemId("stage"), kind: "checkpoint", title: "阶段 1：检查工作区", ...started() };
  turn.item("item.completed", { ...stage, status: "completed", completedAt: Date.now() });
  const model = { id: turn.nextItemId("model"), kind: "model", title: "Thinking", ...started() };
  turn.item("item.started", { ...model, status: "running" });
  const command = {
    id: turn.nextItemId("cmd"), kind: "action", title: "Run command: check the service", tool: "shell", phaseId: stage.id,
    command: "curl -u admin:hunter2 -H 'Authorization: Bearer sk-stand-in' https://status.example.com/health", ...started(),
  };
  turn.item("item.started", { ...command, status: "running" });
  await turn.pause();
  turn.item("item.completed", { ...command, status: "completed", detail: "done", completedAt: Date.now() });
  const helper = { id: turn.nextItemId("sub"), kind: "subagent", title: "Sub-agent: review the note", tool: "sessions_spawn", ...started() };
  turn.item("item.started", { ...helper, status: "running" });
  await turn.pause();
  turn.item("item.completed", { ...helper, status: "completed", detail: "looks fine", completedAt: Date.now() });
  turn.item("item.completed", { ...model, status: "completed", completedAt: Date.now() });
  const done = { id: turn.nextItemId("stage"), kind: "checkpoint", title: "阶段 1 已完成：工作区正常", ...started() };
  turn.item("item.completed", { ...done, status: "completed", completedAt: Date.now() });
}

const WRITE_FILE = /\[write-file\s+([^\]]*?)\s*\]/;

// "[write-file /abs/path]" in the input names the file to write instead of a note.
function requestedFile(turn) {
  const asked = WRITE_FILE.exec(turn.run.submission.input)?.[1];
  return asked && path.isAbsolute(asked) ? asked : null;
}

// Writes a note into the output folder (or the requested file), after an approval when the
// session asks for one. The page records a requested file as an artifact itself.
export async function writeNote(turn) {
  const requested = requestedFile(turn);
  const filePath = requested ?? path.join(outputDirectory(turn.services), `stand-in-note-${turn.run.turnId.slice(5, 13)}.md`);
  const filename = path.basename(filePath);
  const args = { action: "write", path: filePath };
  const item = {
    id: turn.nextItemId("tool"), kind: "action", title: `Write ${filename}`,
    tool: "filesystem", command: `write ${filePath}`, startedAt: Date.now(),
  };
  turn.item("item.started", { ...item, status: "running" });
  turn.progress("tool_start", { tool: "filesystem", args });
  const decision = await approveIfNeeded(turn, "filesystem", args);
  const result = decision === "approved" ? writeFile(filePath, noteText(turn)) : { success: false, error: "Denied by the user" };
  await turn.pause();
  turn.progress("tool_result", { tool: "filesystem", args, result });
  finishToolItem(turn, item, result, result.success ? `${result.data.size} bytes` : result.error);
  turn.log("filesystem", args, result.success ? `Wrote ${filename}` : result.error);
  if (result.success && !requested) saveArtifact(turn.services.store, turn.run.sessionId, { path: filePath, filename, size: result.data.size });
  return { name: "filesystem", filename, result, requested: Boolean(requested) };
}

function writeFile(filePath, text) {
  try {
    mkdirSync(path.dirname(filePath), { recursive: true });
    writeFileSync(filePath, text);
    return { success: true, data: { path: filePath, size: statSync(filePath).size } };
  } catch (error) {
    return { success: false, error: error.message };
  }
}

function noteText(turn) {
  return `# Stand-in note\n\nWritten for the request:\n\n> ${turn.run.submission.input.replace(/\n/g, "\n> ")}\n`;
}

function finishToolItem(turn, item, result, detail) {
  const type = result.success ? "item.completed" : "item.failed";
  turn.item(type, { ...item, status: result.success ? "completed" : "failed", detail, completedAt: Date.now() });
}

async function approveIfNeeded(turn, toolName, args) {
  const { flags } = turn;
  if (!(flags.approval || flags.approvalRepeat || turn.run.submission.approvalMode === "ask")) return "approved";
  const requestId = newId();
  const item = { id: `approval-${requestId}`, kind: "approval", title: `Approve ${toolName}`, tool: toolName, startedAt: Date.now() };
  turn.item("item.started", { ...item, status: "waiting" });
  const request = {
    requestId, toolName, sessionId: turn.run.sessionId, turnId: turn.run.turnId,
    riskLabel: "medium", riskLevel: 2, reason: "Writes a file into the output folder", args,
  };
  const { approvals } = turn.services;
  let decision = await approvals.ask(request, turn.run.signal);
  if (flags.approvalRepeat) decision = await approvals.ask(request, turn.run.signal);
  approvals.close(requestId);
  const approved = decision === "approved";
  turn.item(approved ? "item.completed" : "item.failed", {
    ...item, status: approved ? "completed" : "failed", detail: decision, completedAt: Date.now(),
  });
  return decision;
}

// Asks a client tool through the page: "mcp.client.call" out, "mcp.client.result" back.
export async function callClientTool(turn) {
  const { hub } = turn.services;
  const target = hub.toolClient() ?? hub.authenticated().find((client) => !client.canvas) ?? null;
  const tool = target?.mcpTools[0]?.name ?? "standin_echo";
  const args = { text: turn.run.submission.input };
  const item = { id: turn.nextItemId("tool"), kind: "action", title: `Call ${tool}`, tool, startedAt: Date.now() };
  turn.item("item.started", { ...item, status: "running" });
  turn.progress("tool_start", { tool, args });
  const answer = target
    ? await turn.wait(hub.call(target, "mcp.client.call", { tool, args }, CLIENT_TOOL_TIMEOUT_MS))
    : { success: false, error: "no client is connected" };
  const result = answer.success === true
    ? { success: true, data: answer.result ?? null }
    : { success: false, error: String(answer.error ?? "client tool failed") };
  turn.progress("tool_result", { tool, args, result });
  finishToolItem(turn, item, result, result.success ? "answered" : result.error);
  turn.log(tool, args, result.success ? "Client tool answered" : result.error);
  return { name: tool, result };
}

// A draft streamed as provisional text, then withdrawn before the next iteration.
export async function withdrawDraft(turn) {
  for (const token of ["Drafting ", "a first answer…"]) {
    turn.progress("token", { token, provisional: true });
    await turn.pause(0.5);
  }
  turn.progress("stream_reset", {});
  turn.progress("iteration", {});
  await turn.pause(0.5);
}

// Streams the answer as tokens; the close-mid-stream fault drops every socket after the first.
export async function stream(turn, text) {
  const tokens = text.match(/\S+\s*/g) ?? [];
  for (const [index, token] of tokens.entries()) {
    turn.progress("token", { token, provisional: false });
    if (index === 0 && turn.services.faults.closesMidStream()) turn.services.hub.dropAll();
    await turn.pause(0.5);
  }
}
