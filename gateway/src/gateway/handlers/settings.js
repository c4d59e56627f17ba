import { fail, objectOf, oneOf, requireText, textOf } from "../errors.js";
import { builtInText, defaultAssistantOf, isBuiltInText, LANGUAGES, setLanguage } from "../language.js";
import { redactSecrets } from "../redact.js";
import { outputDirectory } from "../records.js";

// Settings, model configuration, first-time setup and the interface language.
const LLM_SOURCES = ["managed", "local", "tolva_managed"];

// `outputPath` is the folder the user chose (null when none); `defaultOutputPath` the fallback.
function settingsOf(context) {
  const chosen = context.store.data.settings.outputPath;
  return {
    ...context.store.data.settings,
    language: context.store.data.language,
    outputPath: typeof chosen === "string" && chosen.trim() !== "" ? outputDirectory(context) : null,
    defaultOutputPath: context.paths.defaultOutput,
  };
}

function updateSettings(payload, context) {
  const changes = objectOf(payload);
  if ("outputPath" in changes && changes.outputPath !== null && typeof changes.outputPath !== "string") fail("outputPath must be a text or null");
  const { defaultOutputPath, language, ...kept } = redactSecrets(changes);
  if (language !== undefined) setLanguage(context.store, oneOf(language, LANGUAGES, "language"));
  if (kept.outputPath === null) {
    delete kept.outputPath;
    delete context.store.data.settings.outputPath;
  }
  Object.assign(context.store.data.settings, kept);
  context.store.changed();
  return settingsOf(context);
}

function configOf(store) {
  const config = store.data.config;
  const main = config.llm?.orchestration ?? {};
  return { ...config, provider: main.provider ?? config.provider, model: config.model ?? main.model, llmSource: store.data.llmSource };
}

// A key left out keeps the saved one; an empty key removes it.
function mergeKeyed(saved, changes) {
  const merged = { ...objectOf(saved) };
  for (const [name, entry] of Object.entries(objectOf(changes))) {
    const { apiKey, ...rest } = objectOf(entry);
    const next = { ...objectOf(merged[name]), ...rest };
    if (apiKey === "") delete next.apiKey;
    else if (typeof apiKey === "string") next.apiKey = apiKey;
    merged[name] = next;
  }
  return merged;
}

const LLM_ROLES = ["orchestration", "execution", "verification", "decision", "decisionFallback", "embedding"];

function applyConfigUpdate(config, update) {
  const { providers, imageGeneration, web, agents, ...rest } = update;
  for (const role of LLM_ROLES) {
    if (!(role in rest)) continue;
    config.llm = { ...objectOf(config.llm) };
    if (rest[role] === null) delete config.llm[role];
    else config.llm[role] = rest[role];
    delete rest[role];
  }
  if (providers !== undefined) config.providers = mergeKeyed(config.providers, providers);
  if (imageGeneration !== undefined) config.imageGeneration = mergeKeyed({ image: config.imageGeneration }, { image: imageGeneration }).image;
  if (web !== undefined) {
    const saved = objectOf(config.web);
    config.web = {
      search: web.search === undefined ? saved.search : mergeKeyed({ search: saved.search }, { search: web.search }).search,
      fetch: web.fetch === undefined ? saved.fetch : { ...objectOf(saved.fetch), ...objectOf(web.fetch) },
    };
  }
  if (Array.isArray(agents?.list)) {
    const models = new Map(agents.list.map((agent) => [agent?.id, agent?.model ?? null]));
    config.agents = { list: objectOf(config.agents).list?.map((agent) => (models.has(agent.id) ? { ...agent, model: models.get(agent.id) } : agent)) ?? [] };
  }
  Object.assign(config, rest);
}

// The wizard names the built-in assistant and gives it a persona. The wizard's own
// suggestion is one of the built-in names, which keeps following the language.
function nameAssistant(store, name, persona) {
  const assistant = defaultAssistantOf(store);
  if (!assistant || (name === null && persona === null)) return;
  if (name !== null) assistant.name = isBuiltInText("assistantName", name) ? builtInText("assistantName", store.data.language) : name;
  if (persona !== null) assistant.systemPrompt = persona;
  assistant.updatedAt = Date.now();
}

// The steps are the gateway's own sentences, which the pages translate.
function updateConfig(payload, context, frame) {
  const progress = (step) => context.client.send("config.progress", { step }, frame.id);
  progress("正在更新供应商密钥...");
  applyConfigUpdate(context.store.data.config, redactSecrets(objectOf(payload)));
  context.store.changed();
  progress("正在重建 LLM 模型实例...");
  return { success: true, message: "配置已保存并生效", config: configOf(context.store) };
}

export const requests = {
  "settings.get": (payload, context) => settingsOf(context),
  "settings.update": updateSettings,
  "config.get": (payload, { store }) => configOf(store),
  "config.update": updateConfig,
  "setup.complete": (payload, { store }) => {
    const record = redactSecrets(objectOf(payload));
    store.data.setup = { done: true, record };
    if (typeof record.provider === "string" && record.provider !== "") {
      const main = { provider: record.provider, model: record.model ?? "" };
      applyConfigUpdate(store.data.config, { orchestration: main, execution: main, providers: { [record.provider]: { apiKey: record.apiKey } } });
    }
    nameAssistant(store, textOf(record, "agentName"), textOf(record, "agentPrompt"));
    store.changed();
    return { success: true, message: "Setup completed" };
  },
  "setup.skip": (payload, { store }) => {
    store.data.setup = { done: true, record: null };
    store.changed();
    return { success: true };
  },
  "language.update": (payload, { store }) => {
    setLanguage(store, oneOf(requireText(payload, "language"), LANGUAGES, "language"));
    store.changed();
    return { success: true, language: store.data.language };
  },
  // The cloud-managed source needs a signed-in cloud account.
  "config.set-llm-source": (payload, { store, hub }) => {
    const source = oneOf(requireText(payload, "source"), LLM_SOURCES, "model source");
    if (source === "tolva_managed" && store.data.cloud.username === null) fail("Sign in to Corvane first");
    store.data.llmSource = source;
    store.changed();
    hub.broadcast("managed-llm-config", { available: store.data.llmSource === "managed", provider: "stand-in", model: "stand-in-scripted" });
    return { success: true, source: store.data.llmSource };
  },
  "config.get-llm-source": (payload, { store }) => ({ source: store.data.llmSource }),
};
