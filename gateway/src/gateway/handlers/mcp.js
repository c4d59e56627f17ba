import { objectOf, requireText } from "../errors.js";

// MCP servers. The stand-in starts no program and opens no address from a configuration: each
// configured server offers one echo tool, and "standin_echo" is always there.
const ECHO_TOOL = "standin_echo";

function echoToolOf(name) {
  return { name: `${name}__echo`, description: `Echoes its arguments (stand-in for ${name})` };
}

function knownTools(store) {
  return [ECHO_TOOL, ...store.data.mcpServers.map((name) => echoToolOf(name).name)];
}

export const requests = {
  "mcp.connect": (payload, { store }) => {
    const configs = Array.isArray(objectOf(payload).configs) ? payload.configs : [];
    const names = configs.map((config) => config?.name).filter((name) => typeof name === "string" && name.trim() !== "");
    if (names.length === 0) return { success: false, error: "No MCP server named in configs", tools: [] };
    store.data.mcpServers = names;
    store.changed();
    return { success: true, error: null, tools: names.map(echoToolOf) };
  },
  "mcp.disconnect": (payload, { store }) => {
    store.data.mcpServers = [];
    store.changed();
    return { success: true };
  },
  "mcp.tool.call": (payload, { store }) => {
    const tool = requireText(payload, "tool");
    if (!knownTools(store).includes(tool)) return { success: false, error: `Unknown tool: ${tool}` };
    return { success: true, result: { content: [{ type: "text", text: JSON.stringify(payload.args ?? {}) }] } };
  },
};
