import { fail, objectOf, requireText, textOf } from "../errors.js";

// The plug-in catalogue: a mirror shipped with the stand-in and an "online" part that is
// only known once a list asked to wait for it. Installing writes no files; the install
// root is only reported.
const MIRROR = [
  {
    id: "writing-kit", displayName: "Writing Kit", developerName: "Kestrine Labs", brandColor: "#2563eb",
    description: "Skills for drafting and editing documents",
    shortDescription: "Draft, edit and summarise documents",
    longDescription: "A skill pack with templates for reports, letters and summaries.",
    i18n: { zh: { displayName: "写作工具包", shortDescription: "起草、修改和总结文档", defaultPrompt: ["帮我写一封请假邮件"] } },
    defaultPrompt: ["Write a leave request email", "Summarise the open document"],
    skills: [{ name: "draft-letter", description: "Drafts a letter from a few notes" }, { name: "summarise", description: "Summarises a long text" }],
    compat: "full", version: "1.2.0", license: "MIT", homepage: "https://example.com/writing-kit",
  },
  {
    id: "design-bridge", displayName: "Design Bridge", developerName: "Kestrine Labs", brandColor: "#9333ea",
    description: "Reads frames from a local design tool",
    longDescription: "Connects to the design tool's local MCP server.",
    defaultPrompt: ["Describe the selected frame"],
    skills: [{ name: "describe-frame", description: "Describes a design frame" }],
    mcp: [{ name: "design", url: "http://127.0.0.1:3845/mcp", toolCount: 4 }],
    compat: "partial", version: "0.9.0",
  },
  {
    id: "crm-connector", displayName: "CRM Connector", developerName: "Example Corp",
    description: "Only works inside its vendor's own client",
    skills: [], compat: "connector-only", version: "2.0.0", available: true,
  },
];

const ONLINE = [
  {
    id: "sheet-helper", displayName: "Sheet Helper", developerName: "Kestrine Labs", brandColor: "#16a34a",
    description: "Formulas and charts for spreadsheets",
    defaultPrompt: ["Explain this formula"],
    skills: [{ name: "formula", description: "Explains and writes formulas" }],
    compat: "full", version: "1.0.0",
  },
];

function hubState(store) {
  store.data.hub.installed ??= [];
  store.data.hub.mcp ??= {};
  return store.data.hub;
}

function catalogue(hub) {
  return [...MIRROR.map((entry) => ({ ...entry, origin: "bundled" })), ...(hub.remoteFetched ? ONLINE.map((entry) => ({ ...entry, origin: "remote" })) : [])];
}

function mcpOf(hub, entry) {
  return (entry.mcp ?? []).map((server) => {
    const saved = hub.mcp[`${entry.id}/${server.name}`] ?? {};
    const url = saved.url ?? server.url;
    const connected = saved.connected === true;
    return {
      name: server.name, url, overridden: saved.url !== undefined,
      status: connected ? "connected" : "error",
      error: connected ? "" : `connect ECONNREFUSED ${url}`,
      toolCount: connected ? server.toolCount : 0,
    };
  });
}

function recordOf(hub, entry) {
  const installed = hub.installed.find((item) => item.id === entry.id);
  return {
    ...entry,
    mcp: mcpOf(hub, entry),
    available: entry.available ?? true,
    installed: Boolean(installed),
    installedVersion: installed?.version,
    updateAvailable: Boolean(installed) && installed.version !== entry.version,
    installRoot: installed ? `~/.kestrine/plugins/${entry.id}` : undefined,
  };
}

function entryOf(hub, payload) {
  const id = requireText(payload, "id");
  return catalogue(hub).find((entry) => entry.id === id) ?? fail(`Plugin not found: ${id}`);
}

function serverOf(entry, payload) {
  const name = requireText(payload, "name");
  return (entry.mcp ?? []).find((server) => server.name === name) ?? fail(`MCP server not found: ${name}`);
}

const isLocalAddress = (url) => /^https?:\/\/(127\.0\.0\.1|localhost)[:/]/i.test(url);

export const requests = {
  "plugin.hub.list": (payload, { store }) => {
    const hub = hubState(store);
    const waitRemote = objectOf(payload).waitRemote === true;
    if (waitRemote && !hub.remoteFetched) {
      hub.remoteFetched = true;
      store.changed();
    }
    const plugins = catalogue(hub).map((entry) => recordOf(hub, entry));
    return { plugins, remoteOk: hub.remoteFetched === true, remotePending: !hub.remoteFetched };
  },
  "plugin.hub.install": (payload, { store }) => {
    const hub = hubState(store);
    const entry = entryOf(hub, payload);
    if (entry.compat === "connector-only") return { success: false, error: `${entry.displayName} cannot be used outside its vendor's client` };
    hub.installed = [...hub.installed.filter((item) => item.id !== entry.id), { id: entry.id, version: entry.version }];
    store.changed();
    return { success: true, mcp: mcpOf(hub, entry) };
  },
  "plugin.hub.uninstall": (payload, { store }) => {
    const hub = hubState(store);
    const id = requireText(payload, "id");
    if (!hub.installed.some((item) => item.id === id)) return { success: false, error: `Plugin is not installed: ${id}` };
    hub.installed = hub.installed.filter((item) => item.id !== id);
    store.changed();
    return { success: true };
  },
  // A local address connects at once; any other is refused as the vendor's OAuth would.
  "plugin.hub.mcp.configure": (payload, { store }) => {
    const hub = hubState(store);
    const entry = entryOf(hub, payload);
    const server = serverOf(entry, payload);
    const key = `${entry.id}/${server.name}`;
    if (objectOf(payload).reset === true) {
      delete hub.mcp[key];
      store.changed();
      return { success: true, mcp: mcpOf(hub, entry) };
    }
    const url = requireText(payload, "url");
    if (!isLocalAddress(url)) return { success: false, error: "OAuth client registration failed: 403 Forbidden", mcp: mcpOf(hub, entry) };
    hub.mcp[key] = { url, connected: textOf(payload, "oauth") === "off" };
    store.changed();
    return { success: true, mcp: mcpOf(hub, entry) };
  },
  "plugin.hub.mcp.connect": (payload, { store }) => {
    const hub = hubState(store);
    const entry = entryOf(hub, payload);
    for (const server of entry.mcp ?? []) {
      const key = `${entry.id}/${server.name}`;
      hub.mcp[key] = { ...hub.mcp[key], connected: true };
    }
    store.changed();
    return { success: true, mcp: mcpOf(hub, entry) };
  },
};
