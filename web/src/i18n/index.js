// The translation runtime every page loads: lookup, language choice and markup binding.

import zhDictionary from './locales/zh/index.js';
import enDictionary from './locales/en/index.js';

export const zhMessages = zhDictionary;
export const enMessages = enDictionary;

export const LOCALE_STORAGE_KEY = 'kestrine-locale';

const SUPPORTED = ['zh', 'en'];

/** @type {[string, (element: any, text: string) => void][]} */
const BINDINGS = [
  ['data-i18n', (element, text) => { element.textContent = text; }],
  ['data-i18n-placeholder', (element, text) => { element.placeholder = text; }],
  ['data-i18n-title', (element, text) => element.setAttribute('title', text)],
  ['data-i18n-aria-label', (element, text) => element.setAttribute('aria-label', text)],
  ['data-i18n-html', (element, text) => { element.innerHTML = text; }],
];

// Fixed Chinese sentences the gateway sends, mapped to the keys that translate them.
const SERVER_SENTENCES = new Map([
  ['正在更新供应商密钥...', 'server.updating_provider_keys'],
  ['正在重载 MCP 服务...', 'server.reloading_mcp'],
  ['正在连接 MCP 服务...', 'server.connecting_mcp'],
  ['正在重建 LLM 模型实例...', 'server.rebuilding_llm'],
  ['正在更新 Embedding 模型...', 'server.updating_embedding'],
  ['Corvane access token 已过期，请重新登录', 'server.auth_expired'],
  ['Corvane access token 已失效，请重新登录', 'server.auth_expired'],
  ['当前模型服务尚未初始化，请先完成本地配置。', 'server.model_not_ready'],
  ['该配置已由企业版内置锁定，不可修改', 'server.config_locked'],
  ['配置已保存并生效', 'server.config_saved'],
  ['消息处理失败', 'server.message_failed'],
  ['未认证', 'server.unauthenticated'],
]);

let currentLocale = 'zh';
let dictionaries = { zh: zhDictionary, en: enDictionary };

function lookup(locale, key) {
  const text = dictionaries[locale]?.[key];
  return typeof text === 'string' && text !== '' ? text : null;
}

export function t(key, ...args) {
  const text = lookup(currentLocale, key) ?? lookup('en', key) ?? key;
  if (args.length === 0) return text;
  return text.replace(/\{(\d+)\}/g, (_, index) => {
    const value = args[Number(index)];
    return value === null || value === undefined ? '' : String(value);
  });
}

export function getLocale() {
  return currentLocale;
}

// The stored choice when it names a supported language, else a guess from the browser.
export function chooseLocale(storage = safeStorage(), language = navigator.language) {
  const stored = readStored(storage);
  if (stored) return stored;
  return String(language ?? '').toLowerCase().startsWith('zh') ? 'zh' : 'en';
}

export function storedLocale() {
  return readStored(safeStorage());
}

function readStored(storage) {
  try {
    const value = storage?.getItem(LOCALE_STORAGE_KEY);
    return SUPPORTED.includes(value) ? value : null;
  } catch {
    return null;
  }
}

function safeStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

// The host only records the choice for programs outside the web view; nothing waits on it.
async function tellHost(locale) {
  try {
    const { invoke } = await import('../host/index.js');
    await invoke('set_locale_pref', { locale });
  } catch {
    // no host, or it refused: the page keeps its language either way
  }
}

export function initI18n(zh = zhDictionary, en = enDictionary) {
  dictionaries = { zh, en };
  currentLocale = chooseLocale();
  return tellHost(currentLocale);
}

export function setLocale(locale) {
  currentLocale = locale;
  try {
    safeStorage()?.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // storage unavailable: the switch lasts for this page life
  }
  const told = tellHost(locale);
  applyTranslations();
  document.dispatchEvent(new CustomEvent('locale-changed', { detail: locale }));
  return told;
}

export function applyTranslations(root = document) {
  for (const [attribute, apply] of BINDINGS) {
    for (const element of root.querySelectorAll(`[${attribute}]`)) {
      apply(element, t(element.getAttribute(attribute)));
    }
  }
}

export function translateServerText(text) {
  if (typeof text !== 'string') return text;
  const key = SERVER_SENTENCES.get(text.trim());
  return key ? t(key) : text;
}

// "zh-CN" or "en", for the document's lang attribute.
export function documentLanguage(locale = currentLocale) {
  return locale === 'zh' ? 'zh-CN' : 'en';
}
