import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { writeClaudeHome, writeCodexHome } from "../testkit/import-fixtures.js";
import { StandInProcess } from "../testkit/standin.js";

describe("conversation imports", () => {
  let standIn;
  let client;
  let root;
  before(async () => {
    root = mkdtempSync(path.join(os.tmpdir(), "standin-imports-"));
    ({ standIn, client } = await StandInProcess.startReady());
  });
  after(async () => {
    await StandInProcess.stopReady({ standIn, client });
    rmSync(root, { recursive: true, force: true });
  });

  test("a Codex preview groups sessions by folder and counts archived ones only when asked", async () => {
    const present = path.join(root, "alpha");
    mkdirSync(present);
    const codexHome = path.join(root, "codex");
    writeCodexHome(codexHome, [
      { cwd: present, sessions: [["q1", "a1"], ["q2", "a2"]], archived: 1 },
      { cwd: path.join(root, "gone"), sessions: [["q3", "a3"]] },
    ]);
    const live = await client.request("imports.codex.preview", { codexHome, includeArchived: false });
    assert.deepEqual(live.projects.map((project) => [project.name, project.sessionCount, project.workspaceExists]), [["alpha", 1, true], ["gone", 1, false]]);
    const all = await client.request("imports.codex.preview", { codexHome, includeArchived: true });
    assert.deepEqual(all.projects.map((project) => [project.sessionCount, project.archivedSessionCount]), [[2, 1], [1, 0]]);
  });

  test("a Claude import creates the project, its conversations and messages, and skips them the second time", async () => {
    const claudeHome = path.join(root, "claude");
    writeClaudeHome(claudeHome, [{ cwd: path.join(root, "beta"), sessions: [["hello", "hi"], ["how", "so"]] }]);
    const { projects } = await client.request("imports.claude.preview", { claudeHome });
    const replacement = path.join(root, "beta-new");
    const first = await client.request("imports.claude.import", {
      claudeHome, projectIds: [projects[0].id], workspaceOverrides: { [projects[0].id]: ` ${replacement} ` },
    });
    assert.deepEqual([first.projectsCreated, first.sessionsImported, first.messagesImported, first.sessionsSkipped], [1, 2, 4, 0]);
    const { agents } = await client.request("agents.list");
    const project = agents.find((agent) => agent.kind === "project" && agent.workspace === replacement);
    assert.ok(project, JSON.stringify(agents));
    const again = await client.request("imports.claude.import", { claudeHome, projectIds: [projects[0].id], workspaceOverrides: { [projects[0].id]: replacement } });
    assert.deepEqual([again.projectsCreated, again.projectsReused, again.sessionsImported, again.sessionsSkipped], [0, 1, 0, 2]);
    const rescanned = await client.request("imports.claude.preview", { claudeHome });
    assert.equal(rescanned.projects[0].importedSessionCount, 2);
  });

  test("a missing folder previews no projects and says so", async () => {
    const reply = await client.request("imports.claude.preview", { claudeHome: path.join(root, "nowhere") });
    assert.deepEqual(reply.projects, []);
    assert.match(reply.warnings[0], /Folder not found/);
  });
});
