import { fail, objectOf, oneOf, requireText } from "../errors.js";
import { redactSecrets } from "../redact.js";
import { outputDirectory } from "../records.js";

// Settings, model configuration, first-time setup and the interface language.
const LANGUAGES = ["zh", "en"];
const LLM_SOURCES = ["managed", "local"];

function settingsOf(context) {
  return {
    ...context.store.data.settings,
    language: context.store.data.language,
    outputPath: outputDirectory(context),
    defaultOutputPath: context.paths.defaultOutput,
  };
}

function updateSettings(payload, context) {
  const changes = objectOf(payload);
  if ("outputPath" in changes && typeof changes.outputPath !== "string") fail("outputPath must be a text");
  const { defaultOutputPath, language, ...kept } = redactSecrets(changes);
  if (language !== undefined) context.store.data.language = oneOf(language, LANGUAGES, "language");
  Object.assign(context.store.data.settings, kept);
  context.store.changed();
  return settingsOf(context);
}

function updateConfig(payload, context, frame) {
  const progress = (step, message) => context.client.send("config.progress", { step, message }, frame.id);
  progress("validating", "Checking the configuration");
  Object.assign(context.store.data.config, redactSecrets(objectOf(payload)));
  context.store.changed();
  progress("saving", "Saving the configuration");
  return { success: true, config: context.store.data.config };
}

export const requests = {
  "settings.get": (payload, context) => settingsOf(context),
  "settings.update": updateSettings,
  "config.get": (payload, { store }) => ({ ...store.data.config, llmSource: store.data.llmSource }),
  "config.update": updateConfig,
  "setup.complete": (payload, { store }) => {
    store.data.setup = { done: true, record: redactSecrets(objectOf(payload)) };
    store.changed();
    return { success: true, message: "Setup completed" };
  },
  "setup.skip": (payload, { store }) => {
    store.data.setup = { done: true, record: null };
    store.changed();
    return { success: true };
  },
  "language.update": (payload, { store }) => {
    store.data.language = oneOf(requireText(payload, "language"), LANGUAGES, "language");
    store.changed();
    return { success: true, language: store.data.language };
  },
  "config.set-llm-source": (payload, { store, hub }) => {
    store.data.llmSource = oneOf(requireText(payload, "source"), LLM_SOURCES, "model source");
    store.changed();
    hub.broadcast("managed-llm-config", { available: store.data.llmSource === "managed", provider: "stand-in", model: "stand-in-scripted" });
    return { success: true, source: store.data.llmSource };
  },
  "config.get-llm-source": (payload, { store }) => ({ source: store.data.llmSource }),
};
