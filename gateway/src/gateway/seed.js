// What a fresh stand-in knows: one built-in assistant, a few memories, skills and plug-ins.
export const STATE_VERSION = 1;

export function freshState(now = Date.now()) {
  return {
    version: STATE_VERSION,
    setup: { done: false, record: null },
    language: "zh",
    llmSource: "local",
    settings: { theme: "system", notifications: true },
    config: seedConfig(),
    agents: [defaultAssistant(now)],
    sessions: {},
    messages: {},
    logs: {},
    events: {},
    artifacts: {},
    workStates: {},
    suspendedGoals: {},
    queues: {},
    scheduler: { tasks: [], runs: [] },
    memory: seedMemories(now),
    distillation: { config: { enabled: true, intervalHours: 24 }, cards: seedCards(now), lastRunAt: null },
    evolution: seedEvolution(now),
    hub: { installed: [] },
    cloud: { username: null },
    router: { config: { enabled: false, serverUrl: "" }, bound: false },
    weixin: { config: { enabled: false }, accountId: null },
    voice: { voice: "default", autoPlay: false },
    canvas: { snapshot: null },
    mcpServers: [],
  };
}

// Shaped like the gateway's configuration that the settings pages edit.
function seedConfig() {
  return {
    provider: "stand-in",
    model: "stand-in-scripted",
    temperature: 0.2,
    llm: { orchestration: { provider: "anthropic", model: "claude-fable-5" }, embedding: { provider: "openai", model: "text-embedding-3-small" } },
    providers: {},
    web: { search: { provider: "brave", maxResults: 5 }, fetch: { readability: true, maxChars: 50000 } },
    imageGeneration: { provider: "openai", model: "gpt-image-2", size: "auto" },
    mcp: { servers: [] },
    sandbox: { mode: "local", blockedExtensions: [] },
    agents: {
      list: [
        { id: "default", name: "Assistant", description: "", model: null },
        { id: "coder", name: "Coder", description: "", model: null },
      ],
    },
  };
}

function defaultAssistant(now) {
  return {
    id: "main",
    kind: "agent",
    name: "Kestrine Assistant",
    description: "The built-in assistant",
    color: "#737373",
    icon: "tabler:robot",
    systemPrompt: "",
    default: true,
    locked: true,
    presetId: "assistant",
    createdAt: now,
    updatedAt: now,
  };
}

function seedMemories(now) {
  return [
    { id: "memory-1", content: "The user prefers short answers.", source: "chat", createdAt: now, updatedAt: now },
    { id: "memory-2", content: "Reports go into the output folder.", source: "chat", createdAt: now, updatedAt: now },
  ];
}

function seedCards(now) {
  return [
    { id: "card-1", layer: "fact", title: "Output folder", content: "Reports go into the output folder.", createdAt: now },
    { id: "card-2", layer: "preference", title: "Answer length", content: "Short answers.", createdAt: now },
  ];
}

function seedEvolution(now) {
  return {
    skills: [{ slug: "markdown-notes", name: "Markdown notes", version: "1.0.0", installedAt: now }],
    tools: [{ name: "word_count", description: "Counts the words of a text", createdAt: now }],
    forged: [{ id: "forged-1", name: "Weekly summary", enabled: true, createdAt: now }],
  };
}
