// The texts the gateway writes into records it makes itself, in the interface language the
// page last reported. A text still equal to one of them was never chosen by the user.
export const LANGUAGES = ["zh", "en"];

const BUILT_IN_TEXTS = {
  sessionTitle: { zh: "新对话", en: "New conversation" },
  assistantName: { zh: "Kestrine 助手", en: "Kestrine Assistant" },
  assistantDescription: { zh: "内置助手", en: "The built-in assistant" },
};

export function builtInText(name, language) {
  const texts = BUILT_IN_TEXTS[name];
  return texts[language] ?? texts.zh;
}

export function isBuiltInText(name, text) {
  return Object.values(BUILT_IN_TEXTS[name]).includes(text);
}

export function defaultAssistantOf(store) {
  return store.data.agents.find((agent) => agent.default && !agent.archived) ?? null;
}

// The built-in assistant's name and description follow the language until the user sets them.
function followLanguage(store) {
  const assistant = defaultAssistantOf(store);
  if (!assistant) return;
  const language = store.data.language;
  if (isBuiltInText("assistantName", assistant.name)) assistant.name = builtInText("assistantName", language);
  if (isBuiltInText("assistantDescription", assistant.description)) {
    assistant.description = builtInText("assistantDescription", language);
  }
}

export function setLanguage(store, language) {
  store.data.language = language;
  followLanguage(store);
}
