import { initI18n, applyTranslations, zhMessages, enMessages, documentLanguage } from '../i18n/index.js';

// Every page chooses its language at start and rewrites its bound markup itself.
export function translatePage() {
  initI18n(zhMessages, enMessages);
  applyTranslations();
  document.documentElement.lang = documentLanguage();
}
