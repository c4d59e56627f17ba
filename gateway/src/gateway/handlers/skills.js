import { fail, objectOf, requireText } from "../errors.js";

// Skills, custom tools and the coding-agent tool (the plug-in hub is plugin-hub.js,
// conversation imports imports.js).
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
  "tool.call": codingAgentTool,
};

export const oneWay = {
  // Nothing here asks for confirmations, so an answer has nothing to settle.
  "evolution.confirm.response": () => {},
};
