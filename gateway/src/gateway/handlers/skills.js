import { fail, objectOf, requireText } from "../errors.js";
import { redactSecrets } from "../redact.js";

// Skills, custom tools, the plug-in hub and the coding-agent tool.
const HUB_CATALOGUE = [
  { id: "pdf-tools", name: "PDF tools", description: "Read and split PDF files", version: "1.2.0", hasMcp: false },
  { id: "web-search", name: "Web search", description: "Search the web through an MCP server", version: "0.9.1", hasMcp: true },
];
const CODING_DRIVERS = [
  { id: "claude", name: "Claude Code", installed: false, signedIn: false },
  { id: "codex", name: "Codex", installed: false, signedIn: false },
  { id: "cursor", name: "Cursor", installed: false, signedIn: false },
  { id: "agy", name: "Agy", installed: false, signedIn: false },
];

function removeWhere(store, list, test, what) {
  const kept = list.filter((entry) => !test(entry));
  if (kept.length === list.length) fail(`${what} not found`);
  store.changed();
  return kept;
}

function hubEntry(store, plugin) {
  const installed = store.data.hub.installed.find((entry) => entry.id === plugin.id);
  return { ...plugin, installed: Boolean(installed), mcp: installed?.mcp ?? null };
}

function catalogueEntry(id) {
  return HUB_CATALOGUE.find((plugin) => plugin.id === id) ?? fail(`Plug-in not found: ${id}`);
}

function installedEntry(store, id) {
  return store.data.hub.installed.find((entry) => entry.id === id) ?? fail(`Plug-in not installed: ${id}`);
}

function codingAgentTool(payload) {
  const fields = objectOf(payload);
  if (fields.tool !== "coding_agent") fail(`Unknown tool: ${fields.tool}`);
  const args = objectOf(fields.args);
  if (args.action === "list_drivers") return { success: true, data: { drivers: CODING_DRIVERS } };
  if (args.action === "reset") return { success: true, data: { driver: args.driver, session: args.corvane_session ?? "default" } };
  return fail(`Unknown coding_agent action: ${args.action}`);
}

export const requests = {
  "evolution.stats": (payload, { store }) => {
    const { skills, tools } = store.data.evolution;
    return { stats: { installedSkills: skills.length, customTools: tools.length } };
  },
  "evolution.skills.list": (payload, { store }) => ({ skills: store.data.evolution.skills }),
  "evolution.skills.uninstall": (payload, { store, hub }) => {
    const slug = requireText(payload, "slug");
    store.data.evolution.skills = removeWhere(store, store.data.evolution.skills, (skill) => skill.slug === slug, "Skill");
    hub.broadcast("evolution.skills.updated", { skills: store.data.evolution.skills });
    return { success: true };
  },
  "evolution.tools.list": (payload, { store }) => ({ tools: store.data.evolution.tools }),
  "evolution.tools.delete": (payload, { store }) => {
    const name = requireText(payload, "name");
    store.data.evolution.tools = removeWhere(store, store.data.evolution.tools, (tool) => tool.name === name, "Tool");
    return { success: true };
  },
  "evolution.forge.accept": () => ({ success: true }),
  "evolution.forge.dismiss": () => ({ success: true }),
  "evolution.forged.list": (payload, { store }) => ({ skills: store.data.evolution.forged }),
  "evolution.forged.toggle": (payload, { store }) => {
    const id = requireText(payload, "id");
    const skill = store.data.evolution.forged.find((entry) => entry.id === id) ?? fail(`Skill not found: ${id}`);
    skill.enabled = payload.enabled === true;
    store.changed();
    return { success: true, skill };
  },
  "evolution.forged.delete": (payload, { store }) => {
    const id = requireText(payload, "id");
    store.data.evolution.forged = removeWhere(store, store.data.evolution.forged, (skill) => skill.id === id, "Skill");
    return { success: true };
  },
  "plugin.hub.list": (payload, { store }) => ({ plugins: HUB_CATALOGUE.map((plugin) => hubEntry(store, plugin)) }),
  "plugin.hub.install": (payload, { store }) => {
    const plugin = catalogueEntry(requireText(payload, "id"));
    if (!store.data.hub.installed.some((entry) => entry.id === plugin.id)) {
      store.data.hub.installed.push({ id: plugin.id, installedAt: Date.now(), mcp: null });
      store.changed();
    }
    return { success: true, plugin: hubEntry(store, plugin) };
  },
  "plugin.hub.uninstall": (payload, { store }) => {
    const id = requireText(payload, "id");
    store.data.hub.installed = removeWhere(store, store.data.hub.installed, (entry) => entry.id === id, "Plug-in");
    return { success: true };
  },
  "plugin.hub.mcp.configure": (payload, { store }) => {
    const entry = installedEntry(store, requireText(payload, "id"));
    const { id, ...settings } = objectOf(payload);
    entry.mcp = { ...redactSecrets(settings), connected: false };
    store.changed();
    return { success: true };
  },
  "plugin.hub.mcp.connect": (payload, { store }) => {
    const entry = installedEntry(store, requireText(payload, "id"));
    entry.mcp = { ...entry.mcp, connected: true };
    store.changed();
    return { success: true, connected: true, tools: [] };
  },
  "tool.call": codingAgentTool,
};

export const oneWay = {
  // Nothing here asks for confirmations, so an answer has nothing to settle.
  "evolution.confirm.response": () => {},
};
