import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeBridge, loadHost, settle } from './support/host-fixture.js';

let i18n;
let bridge;

async function loadI18n({ stored, language = 'en-US' } = {}) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem('kestrine-locale', stored);
  vi.spyOn(navigator, 'language', 'get').mockReturnValue(language);
  bridge = fakeBridge();
  await loadHost({ bridge });
  i18n = await import('../src/i18n/index.js');
}

const localeCalls = () => bridge.calls.filter((call) => call.cmd === 'set_locale_pref');

describe('t', () => {
  beforeEach(async () => {
    await loadI18n();
    i18n.initI18n({ 'x.zh_only': '只有中文', 'x.both': '两者 {0}', 'x.empty': '' }, { 'x.both': 'both {0}', 'x.en_only': 'English only', 'x.empty': 'fallback', 'x.two': '{0} and {1}' });
  });

  it('keeps placeholders without arguments and fills them with arguments', async () => {
    await loadI18n({ stored: 'zh' });
    i18n.initI18n(i18n.zhMessages, i18n.enMessages);
    expect(i18n.t('app.loading_core')).toBe('正在加载核心模块… ({0}s)');
    expect(i18n.t('app.loading_core', 5)).toBe('正在加载核心模块… (5s)');
  });

  it('replaces a missing, null or undefined argument by nothing', () => {
    expect(i18n.t('x.two', 'A')).toBe('A and ');
    expect(i18n.t('x.two', null, undefined)).toBe(' and ');
    expect(i18n.t('x.two', 0, false)).toBe('0 and false');
  });

  it('falls back from the current language to English to the key itself', () => {
    i18n.setLocale('zh');
    expect(i18n.t('x.both', 1)).toBe('两者 1');
    expect(i18n.t('x.en_only')).toBe('English only');
    expect(i18n.t('x.empty')).toBe('fallback');
    expect(i18n.t('x.unknown')).toBe('x.unknown');
    i18n.setLocale('en');
    expect(i18n.t('x.zh_only')).toBe('x.zh_only');
  });
});

describe('initI18n', () => {
  it.each([
    ['zh', 'en-US', 'zh'],
    ['en', 'zh-CN', 'en'],
    [undefined, 'zh-TW', 'zh'],
    [undefined, 'de-DE', 'en'],
    ['fr', 'zh-CN', 'zh'],
    ['fr', 'fr-FR', 'en'],
    ['EN', 'zh', 'zh'],
  ])('stored %s with browser language %s chooses %s and tells the host', async (stored, language, expected) => {
    await loadI18n({ stored, language });
    expect(i18n.getLocale()).toBe('zh');
    await i18n.initI18n(i18n.zhMessages, i18n.enMessages);
    expect(i18n.getLocale()).toBe(expected);
    expect(localeCalls().map((call) => call.args)).toEqual([{ locale: expected }]);
  });

  it('does not rewrite the page by itself', async () => {
    await loadI18n({ stored: 'en' });
    document.body.innerHTML = '<p data-i18n="common.cancel">取消</p>';
    await i18n.initI18n(i18n.zhMessages, i18n.enMessages);
    expect(document.querySelector('p').textContent).toBe('取消');
  });

  it('goes on when the host refuses the language', async () => {
    localStorage.clear();
    await loadHost({ bridge: fakeBridge(() => ({ ok: false, error: 'unsupported locale: x' })) });
    i18n = await import('../src/i18n/index.js');
    await expect(i18n.initI18n(i18n.zhMessages, i18n.enMessages)).resolves.toBeUndefined();
  });
});

describe('setLocale and applyTranslations', () => {
  it('stores, tells the host, rewrites every binding and announces the switch once', async () => {
    await loadI18n({ stored: 'zh' });
    i18n.initI18n(i18n.zhMessages, { ...i18n.enMessages, 'x.html': '<b>bold</b>' });
    document.body.innerHTML = `
      <span id="text" data-i18n="common.cancel">取消</span>
      <input id="input" data-i18n-placeholder="common.search">
      <button id="button" data-i18n-title="titlebar.theme_toggle" data-i18n-aria-label="titlebar.close"></button>
      <div id="html" data-i18n-html="x.html"></div>`;
    const heard = [];
    document.addEventListener('locale-changed', (event) => heard.push(event.detail));
    i18n.setLocale('en');
    await settle();
    await settle();
    expect(localStorage.getItem('kestrine-locale')).toBe('en');
    expect(localeCalls().at(-1).args).toEqual({ locale: 'en' });
    expect(document.getElementById('text').textContent).toBe('Cancel');
    expect(document.getElementById('input').placeholder).toBe('Search');
    expect(document.getElementById('button').getAttribute('title')).toBe('Toggle Theme');
    expect(document.getElementById('button').getAttribute('aria-label')).toBe('Close');
    expect(document.getElementById('html').innerHTML).toBe('<b>bold</b>');
    expect(heard).toEqual(['en']);
  });
});

describe('translateServerText', () => {
  it('translates a known sentence, trimmed, and leaves others as they came', async () => {
    await loadI18n({ stored: 'en' });
    await i18n.initI18n(i18n.zhMessages, i18n.enMessages);
    expect(i18n.translateServerText('  配置已保存并生效 \n')).toBe('Configuration saved and applied');
    expect(i18n.translateServerText('Corvane access token 已失效，请重新登录')).toBe('Corvane access token expired, please sign in again');
    expect(i18n.translateServerText('  something else ')).toBe('  something else ');
    expect(i18n.translateServerText(undefined)).toBeUndefined();
    i18n.setLocale('zh');
    expect(i18n.translateServerText('未认证')).toBe('未认证');
  });
});
