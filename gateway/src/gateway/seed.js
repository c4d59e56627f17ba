import { builtInText } from "./language.js";

// What a fresh stand-in knows: one built-in assistant, a few memories, skills and plug-ins.
export const STATE_VERSION = 1;
const FIRST_LANGUAGE = "zh";

export function freshState(now = Date.now()) {
  return {
    version: STATE_VERSION,
    setup: { done: false, record: null },
    language: FIRST_LANGUAGE,
    llmSource: "local",
    settings: { theme: "system", notifications: true },
    config: seedConfig(),
    agents: [defaultAssistant(now, FIRST_LANGUAGE)],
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
    distillation: { available: true, config: seedDistillationConfig(), cards: seedCards(now), lastRunDate: null },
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

function defaultAssistant(now, language) {
  return {
    id: "main",
    kind: "agent",
    name: builtInText("assistantName", language),
    description: builtInText("assistantDescription", language),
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
    { id: "memory-1", content: "The user prefers short answers.", tags: ["style"], sourceFile: "memory/2026-01-01.md", createdAt: now },
    { id: "memory-2", content: "Reports go into the output folder.", tags: ["files"], sourceFile: "memory/2026-01-02.md", createdAt: now },
  ];
}

function seedCards(now) {
  return [
    { id: "card-1", layer: "Micro", summary: "Reports go into the output folder.", topicTitle: "Files", topicId: "topic-1", qualityScore: 72, createdAt: now, tags: ["files"] },
    { id: "card-2", layer: "Mini", summary: "The user likes short answers.", topicTitle: "Style", topicId: "topic-2", qualityScore: 45, createdAt: now, tags: ["style"] },
  ];
}

function seedDistillationConfig() {
  return { enabled: false, startTime: "02:00", endTime: "06:00", qualityThreshold: 40, sessionDensityThreshold: 5, similarityThreshold: 0.85 };
}

function seedEvolution(now) {
  return {
    skills: [{ slug: "markdown-notes", description: "Notes in Markdown", installedAt: now }],
    tools: [{ name: "word_count", description: "Counts the words of a text", validatorResult: "PASS", confirmed: true, scriptType: "python", createdAt: now }],
    forged: [{ id: "forged-1", title: "Weekly summary", category: "writing", enabled: true, upgradeCount: 0, reasoning: "Asked for a weekly summary several times", createdAt: now }],
  };
}
