import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";

// Data folders of the two coding-agent tools, in the subset of their formats the stand-in
// reads. `projects`: [{cwd, sessions: [[userText, assistantText], ...], archived?: n}].
const lines = (records) => `${records.map((record) => JSON.stringify(record)).join("\n")}\n`;

export function writeCodexHome(home, projects) {
  let serial = 0;
  for (const project of projects) {
    project.sessions.forEach(([question, answer], index) => {
      serial += 1;
      const archived = index < (project.archived ?? 0);
      const folder = archived ? path.join(home, "archived_sessions") : path.join(home, "sessions", "2026", "01", "02");
      mkdirSync(folder, { recursive: true });
      writeFileSync(path.join(folder, `rollout-${serial}.jsonl`), lines([
        { type: "session_meta", payload: { id: `codex-${serial}`, cwd: project.cwd } },
        { type: "response_item", payload: { type: "message", role: "user", content: [{ type: "input_text", text: question }] } },
        { type: "response_item", payload: { type: "message", role: "assistant", content: [{ type: "output_text", text: answer }] } },
      ]));
    });
  }
}

export function writeClaudeHome(home, projects) {
  let serial = 0;
  for (const project of projects) {
    const folder = path.join(home, "projects", project.cwd.replace(/[/.]/g, "-"));
    mkdirSync(folder, { recursive: true });
    for (const [question, answer] of project.sessions) {
      serial += 1;
      const sessionId = `claude-${serial}`;
      writeFileSync(path.join(folder, `${sessionId}.jsonl`), lines([
        { type: "user", sessionId, cwd: project.cwd, message: { role: "user", content: question } },
        { type: "assistant", sessionId, cwd: project.cwd, message: { role: "assistant", content: [{ type: "text", text: answer }] } },
      ]));
    }
  }
}
