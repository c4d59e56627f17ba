// The model catalog behind every model select (setup wizard, models page), the custom
// model entry and the display names of the model providers.

import { t } from '../i18n/index.js';

export const CUSTOM_MODEL = '__custom__';

// [value, name, tags, multimodal]; tags: 'highspeed' or a list of tag keys.
const BUILT_IN = {
  anthropic: [
    ['claude-fable-5', 'Claude Fable 5', ['latest'], true],
    ['claude-opus-5', 'Claude Opus 5', null, true],
    ['claude-sonnet-5', 'Claude Sonnet 5', null, true],
    ['claude-haiku-4-5', 'Claude Haiku 4.5', null, true],
  ],
  openai: [
    ['gpt-5.6', 'GPT-5.6 Sol', ['latest'], true],
    ['gpt-5.6-terra', 'GPT-5.6 Terra', null, true],
    ['gpt-5.6-luna', 'GPT-5.6 Luna', null, true],
  ],
  deepseek: [
    ['deepseek-v4-pro', 'DeepSeek V4 Pro', ['latest'], false],
    ['deepseek-v4-flash', 'DeepSeek V4 Flash', null, false],
  ],
  minimax: [
    ['MiniMax-M2.7', 'MiniMax-M2.7', ['latest'], false],
    ['MiniMax-M2.7-highspeed', 'MiniMax-M2.7', 'highspeed', false],
  ],
  google: [
    ['gemini-3.6-flash', 'Gemini 3.6 Flash', ['latest'], true],
    ['gemini-3.5-flash', 'Gemini 3.5 Flash', null, true],
    ['gemini-3.5-flash-lite', 'Gemini 3.5 Flash Lite', null, true],
  ],
  moonshot: [
    ['kimi-k3', 'Kimi K3', ['latest', 'multimodal'], true],
    ['kimi-k2.7-code', 'Kimi K2.7 Code', null, true],
    ['kimi-k2.7-code-highspeed', 'Kimi K2.7 Code', 'highspeed', true],
    ['kimi-k2.6', 'Kimi K2.6', null, true],
  ],
  dashscope: [
    ['qwen3.8-max', 'Qwen3.8-Max', ['latest', 'multimodal'], true],
    ['qwen3.7-plus', 'Qwen3.7-Plus', ['multimodal'], true],
    ['qwen3.7-flash', 'Qwen3.7-Flash', null, true],
  ],
  zhipu: [
    ['glm-5.2', 'GLM-5.2', ['latest'], false],
    ['glm-5-turbo', 'GLM-5 Turbo', null, false],
    ['glm-5v-turbo', 'GLM-5V Turbo', ['vision'], true],
  ],
  ollama: [
    ['qwen3.5:35b', 'Qwen 3.5 35B', ['latest'], true],
    ['qwen3.5:27b', 'Qwen 3.5 27B', null, true],
    ['qwen3.5:9b', 'Qwen 3.5 9B', null, true],
    ['gpt-oss:20b', 'GPT-OSS 20B', null, false],
    ['gemma3:27b', 'Gemma 3 27B', null, true],
    ['llama4:scout', 'Llama 4 Scout', null, true],
  ],
  velmoran: [
    ['ryn-latest', 'Ryn (latest)', null, false],
    ['ryn-1.13.0', 'Ryn 1.13.0', null, false],
  ],
  custom: [],
};

function labelOf(name, tags) {
  if (tags === 'highspeed') return `${name} ${t('model.highspeed')}`;
  if (!tags) return name;
  return `${name} (${tags.map((tag) => t(`model.${tag}`)).join(' · ')})`;
}

// Labels are made in the language active when this is called (once, at module start).
export function buildCatalog() {
  return Object.fromEntries(Object.entries(BUILT_IN).map(([provider, models]) => [
    provider,
    models.map(([value, name, tags, multimodal]) => ({ value, label: labelOf(name, tags), multimodal })),
  ]));
}

let sharedCatalog = null;

// The page's one catalog, built on first use, after the language has been chosen.
export function modelCatalog() {
  sharedCatalog ??= buildCatalog();
  return sharedCatalog;
}

const isModel = (entry) => entry && typeof entry.value === 'string' && entry.value !== '';

// A non-empty `presetModels` map replaces the lists of the providers it names.
export function mergePresetModels(presetModels, catalog = modelCatalog()) {
  if (!presetModels || typeof presetModels !== 'object' || Array.isArray(presetModels)) return catalog;
  for (const [provider, models] of Object.entries(presetModels)) {
    if (!Array.isArray(models)) continue;
    catalog[provider] = models.filter(isModel).map((model) => ({
      value: model.value,
      label: typeof model.label === 'string' && model.label !== '' ? model.label : model.value,
      multimodal: model.multimodal === true,
    }));
  }
  return catalog;
}

function option(value, text) {
  const node = document.createElement('option');
  node.value = value;
  node.textContent = text;
  return node;
}

function showCustom(customInput, shown, value = '') {
  if (!customInput) return;
  customInput.classList.toggle('hidden', !shown);
  customInput.value = value;
}

export function fillModelSelect(select, customInput, provider, value, catalog = modelCatalog()) {
  const models = catalog[provider] ?? [];
  select.replaceChildren(
    ...models.map((model) => option(model.value, `${model.multimodal ? '👁 ' : ''}${model.label}`)),
    option(CUSTOM_MODEL, t('model.custom')),
  );
  if (value) {
    const listed = models.some((model) => model.value === value);
    select.value = listed ? value : CUSTOM_MODEL;
    showCustom(customInput, !listed, listed ? '' : value);
  } else if (models.length > 0) {
    select.value = models[0].value;
    showCustom(customInput, false);
  } else {
    select.value = CUSTOM_MODEL;
    showCustom(customInput, true);
  }
  if (!select.dataset.modelSelectWired) {
    select.dataset.modelSelectWired = '1';
    select.addEventListener('change', () => {
      const custom = select.value === CUSTOM_MODEL;
      showCustom(customInput, custom);
      if (custom) customInput?.focus();
    });
  }
}

export function selectedModel(select, customInput) {
  if (select.value === CUSTOM_MODEL) return (customInput?.value ?? '').trim();
  return select.value;
}

const FIXED_NAMES = {
  anthropic: 'Anthropic',
  openai: 'OpenAI',
  minimax: 'MiniMax',
  deepseek: 'DeepSeek',
  moonshot: 'Moonshot (Kimi)',
  google: 'Google',
  velmoran: 'Velmoran (Ryn)',
};

const TRANSLATED_NAMES = {
  zhipu: 'settings.provider_zhipu',
  dashscope: 'settings.provider_dashscope',
  ollama: 'settings.provider_ollama_local',
  custom: 'settings.provider_custom',
};

export function providerName(id) {
  if (FIXED_NAMES[id]) return FIXED_NAMES[id];
  if (TRANSLATED_NAMES[id]) return t(TRANSLATED_NAMES[id]);
  return String(id ?? '');
}

export function refreshProviderNames(root = document) {
  for (const node of root.querySelectorAll('[data-provider-name]')) {
    node.textContent = providerName(node.dataset.providerName);
  }
}
