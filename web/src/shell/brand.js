import { invoke, getCurrentWindow } from '../host/index.js';
import { setLocale, storedLocale } from '../i18n/index.js';
import { applyTheme, storedTheme } from './theme.js';

// The features a brand can switch off, each with the brand field that holds it.
const FEATURES = [
  ['scheduler', (brand) => brand.features?.scheduler],
  ['wechatIntegration', (brand) => brand.features?.wechatIntegration],
  ['showcaseGallery', (brand) => brand.features?.showcaseGallery],
  ['codingAgents', (brand) => brand.features?.codingAgents],
  ['designerAgent', (brand) => brand.features?.designerAgent],
  ['audioPlayback', (brand) => brand.audio?.playbackEnabled],
];

export let brandConfig = null;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const text = (value) => (typeof value === 'string' ? value : '');

function applyColours(brand) {
  const root = document.documentElement.style;
  const primary = text(brand.theme?.primaryColor).trim();
  if (primary) {
    root.setProperty('--color-primary', primary);
    root.setProperty('--color-primary-hover', `color-mix(in srgb, ${primary} 78%, black)`);
  }
  const accent = text(brand.theme?.accentColor).trim();
  if (accent) root.setProperty('--color-accent', accent);
}

function applyDefaultTheme(brand) {
  const mode = brand.theme?.mode;
  if ((mode === 'light' || mode === 'dark') && !storedTheme()) applyTheme(mode);
}

export function brandLanguage(value) {
  const language = text(value).toLowerCase();
  if (language.startsWith('zh')) return 'zh';
  if (language.startsWith('en')) return 'en';
  return null;
}

function applyLanguage(brand) {
  const language = brandLanguage(brand.language?.default);
  if (language && !storedLocale()) setLocale(language);
  if (brand.language?.lockLanguage === true) document.body.classList.add('brand-lock-language');
}

function applyFeatures(brand) {
  const hidden = FEATURES.filter(([, read]) => read(brand) === false).map(([name]) => name);
  for (const name of hidden) document.body.classList.add(`brand-no-${name}`);
  if (hidden.length === 0 || document.getElementById('brand-feature-style')) return;
  const style = document.createElement('style');
  style.id = 'brand-feature-style';
  style.textContent = `${hidden.map((name) => `[data-feature="${name}"]`).join(', ')} { display: none !important; }`;
  document.head.appendChild(style);
}

function applyTitles(brand) {
  const suffix = text(brand.app?.titleSuffix).trim();
  const name = document.getElementById('topbar-app-name');
  if (suffix && name) name.textContent = `${name.textContent.trim() || 'Kestrine'} ${suffix}`;
  const title = text(brand.app?.windowTitle) || text(brand.app?.productName);
  if (!title) return;
  document.title = title;
  getCurrentWindow().setTitle(title).catch(() => {});
}

// Retitles, recolours and trims the interface from the host's brand record.
export async function applyBrand() {
  let brand;
  try {
    brand = await invoke('get_brand_config');
  } catch (error) {
    console.warn('[brand] get_brand_config 调用失败，使用核心默认外观:', error);
    return null;
  }
  if (!isObject(brand)) return null;
  brandConfig = brand;
  applyColours(brand);
  applyDefaultTheme(brand);
  applyLanguage(brand);
  applyFeatures(brand);
  applyTitles(brand);
  document.dispatchEvent(new CustomEvent('brand-loaded', { detail: brand }));
  return brand;
}
