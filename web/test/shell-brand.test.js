import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, loadHost, settle } from './support/host-fixture.js';

let bridge;

function resetPage() {
  localStorage.clear();
  document.head.innerHTML = '';
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  document.body.className = '';
  document.body.innerHTML = `
    <span id="topbar-app-name">Kestrine</span>
    <button id="theme-toggle"><svg class="icon-sun"></svg><svg class="icon-moon hidden"></svg></button>
    <button id="canvas-open-btn" data-feature="designerAgent"></button>
    <div id="coding" data-feature="codingAgents"></div>`;
}

// Loads the shell against a host whose get_brand_config answers `answer`.
async function brandWith(answer, { storedLocale } = {}) {
  resetPage();
  if (storedLocale) localStorage.setItem('kestrine-locale', storedLocale);
  bridge = fakeBridge((call) => (call.cmd === 'get_brand_config' ? answer() : { ok: true, value: null }));
  await loadHost({ bridge });
  const i18n = await import('../src/i18n/index.js');
  i18n.initI18n(i18n.zhMessages, i18n.enMessages);
  const brand = await import('../src/shell/brand.js');
  const theme = await import('../src/shell/theme.js');
  return { brand, theme, i18n };
}

const value = (record) => () => ({ ok: true, value: record });
const cssVariable = (name) => document.documentElement.style.getPropertyValue(name);

describe('applyBrand', () => {
  beforeEach(() => vi.spyOn(console, 'warn').mockImplementation(() => {}));

  it('applies colours, hides switched-off features and announces the record', async () => {
    const record = {
      theme: { primaryColor: '#ff6600', accentColor: '#00aaff' },
      features: { codingAgents: false, scheduler: true, designerAgent: false },
      audio: { playbackEnabled: false },
    };
    const { brand } = await brandWith(value(record));
    const heard = [];
    document.addEventListener('brand-loaded', (event) => heard.push(event.detail), { once: true });
    expect(await brand.applyBrand()).toEqual(record);
    expect(brand.brandConfig).toEqual(record);
    expect(cssVariable('--color-primary')).toBe('#ff6600');
    expect(cssVariable('--color-primary-hover')).toBe('color-mix(in srgb, #ff6600 78%, black)');
    expect(cssVariable('--color-accent')).toBe('#00aaff');
    expect([...document.body.classList].sort()).toEqual(['brand-no-audioPlayback', 'brand-no-codingAgents', 'brand-no-designerAgent']);
    const style = document.getElementById('brand-feature-style');
    expect(style.textContent).toContain('[data-feature="codingAgents"]');
    expect(style.textContent).toContain('display: none !important');
    expect(style.textContent).not.toContain('scheduler');
    expect(heard).toEqual([record]);
  });

  it('adds no style element when no feature is off, and ignores unknown feature names', async () => {
    const { brand } = await brandWith(value({ features: { scheduler: true, 'x"],body{display:none}': false } }));
    await brand.applyBrand();
    expect(document.getElementById('brand-feature-style')).toBeNull();
    expect(document.body.className).toBe('');
  });

  it.each([
    ['a failed command', () => ({ ok: false, error: 'boom' })],
    ['an array', value([1, 2])],
    ['null', value(null)],
  ])('ends with null on %s and announces nothing', async (_, answer) => {
    const { brand } = await brandWith(answer);
    const heard = vi.fn();
    document.addEventListener('brand-loaded', heard, { once: true });
    expect(await brand.applyBrand()).toBeNull();
    expect(brand.brandConfig).toBeNull();
    expect(heard).not.toHaveBeenCalled();
    document.removeEventListener('brand-loaded', heard);
  });

  it('sets the default theme only for a user who has not chosen one', async () => {
    let loaded = await brandWith(value({ theme: { mode: 'dark' } }));
    await loaded.brand.applyBrand();
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem('kestrine-theme')).toBe('dark');

    loaded = await brandWith(value({ theme: { mode: 'dark' } }));
    localStorage.setItem('kestrine-theme', 'light');
    loaded.theme.applyInitialTheme();
    await loaded.brand.applyBrand();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');

    loaded = await brandWith(value({ theme: { mode: 'auto' } }));
    await loaded.brand.applyBrand();
    expect(localStorage.getItem('kestrine-theme')).toBeNull();
  });

  it.each([
    ['EN-us', undefined, 'en'],
    ['zh-Hans', undefined, 'zh'],
    ['en', 'zh', 'zh'],
  ])('language default %s with stored %s gives %s', async (language, storedLocale, expected) => {
    vi.spyOn(navigator, 'language', 'get').mockReturnValue(expected === 'en' ? 'zh-CN' : 'en-US');
    const { brand, i18n } = await brandWith(value({ language: { default: language } }), { storedLocale });
    await brand.applyBrand();
    expect(i18n.getLocale()).toBe(expected);
  });

  it('leaves the language alone for a default it does not know', async () => {
    const { brand, i18n } = await brandWith(value({ language: { default: 'fr' } }));
    const before = i18n.getLocale();
    await brand.applyBrand();
    expect(i18n.getLocale()).toBe(before);
    expect(localStorage.getItem('kestrine-locale')).toBeNull();
  });

  it('locks the language by a body class and appends a trimmed title suffix', async () => {
    const { brand } = await brandWith(value({ language: { lockLanguage: true }, app: { titleSuffix: '  Beta ', windowTitle: 'Kestrine Pro' } }));
    await brand.applyBrand();
    await settle();
    expect(document.body.classList.contains('brand-lock-language')).toBe(true);
    expect(document.getElementById('topbar-app-name').textContent).toBe('Kestrine Beta');
    expect(document.title).toBe('Kestrine Pro');
    expect(bridge.calls.find((call) => call.cmd === 'window.set_title').args).toEqual({ label: 'main', title: 'Kestrine Pro' });
  });
});

describe('theme', () => {
  it('starts light without storing it and the toggle flips and stores', async () => {
    const { theme } = await brandWith(value({}));
    theme.applyInitialTheme();
    expect(document.documentElement.getAttribute('data-theme')).toBe('light');
    expect(localStorage.getItem('kestrine-theme')).toBeNull();
    const unwire = theme.wireThemeControls();
    document.getElementById('theme-toggle').click();
    expect(document.documentElement.hasAttribute('data-theme')).toBe(false);
    expect(localStorage.getItem('kestrine-theme')).toBe('dark');
    expect(document.querySelector('.icon-sun').classList.contains('hidden')).toBe(false);
    expect(document.querySelector('.icon-moon').classList.contains('hidden')).toBe(true);
    unwire();
    document.getElementById('theme-toggle').click();
    expect(localStorage.getItem('kestrine-theme')).toBe('dark');
  });
});
