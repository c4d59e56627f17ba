// The model catalog filling the model selects, the custom entry and provider names.
import { beforeEach, describe, expect, it } from 'vitest';
import { initI18n, setLocale, zhMessages, enMessages } from '../src/i18n/index.js';
import { buildCatalog, CUSTOM_MODEL, fillModelSelect, mergePresetModels, providerName, selectedModel } from '../src/settings/catalog.js';

function controls() {
  document.body.innerHTML = '<select id="model"></select><input id="custom" class="hidden">';
  return [document.getElementById('model'), document.getElementById('custom')];
}

const optionTexts = (select) => [...select.options].map((option) => [option.value, option.textContent]);

describe('model catalog', () => {
  beforeEach(() => {
    initI18n(zhMessages, enMessages);
    setLocale('en');
  });

  it('labels models with their tags in the language of the moment, multimodal ones marked', () => {
    const catalog = buildCatalog();
    const [select, custom] = controls();
    fillModelSelect(select, custom, 'moonshot', undefined, catalog);
    expect(optionTexts(select)).toEqual([
      ['kimi-k3', '👁 Kimi K3 (Latest · Multimodal)'],
      ['kimi-k2.7-code', '👁 Kimi K2.7 Code'],
      ['kimi-k2.7-code-highspeed', '👁 Kimi K2.7 Code High Speed'],
      ['kimi-k2.6', '👁 Kimi K2.6'],
      [CUSTOM_MODEL, '✏️ Custom...'],
    ]);
    expect(select.value).toBe('kimi-k3');
    expect(custom.classList.contains('hidden')).toBe(true);
    setLocale('zh');
    expect(buildCatalog().deepseek[0].label).toBe('DeepSeek V4 Pro (最新)');
    expect(buildCatalog().minimax[1].label).toBe('MiniMax-M2.7 高速');
  });

  it.each([
    ['custom provider with no value', 'custom', undefined, CUSTOM_MODEL, true, ''],
    ['custom provider with a value', 'custom', 'my-model', CUSTOM_MODEL, true, 'my-model'],
    ['a listed value', 'openai', 'gpt-5.6-luna', 'gpt-5.6-luna', false, ''],
    ['an unlisted value', 'openai', 'gpt-4o', CUSTOM_MODEL, true, 'gpt-4o'],
  ])('%s', (_, provider, value, selected, customShown, customText) => {
    const [select, custom] = controls();
    fillModelSelect(select, custom, provider, value, buildCatalog());
    expect(select.value).toBe(selected);
    expect(custom.classList.contains('hidden')).toBe(!customShown);
    expect(custom.value).toBe(customText);
  });

  it('shows the custom field on choosing the custom entry and returns its trimmed text', () => {
    const [select, custom] = controls();
    fillModelSelect(select, custom, 'anthropic', undefined, buildCatalog());
    select.value = CUSTOM_MODEL;
    select.dispatchEvent(new Event('change'));
    expect(custom.classList.contains('hidden')).toBe(false);
    custom.value = '  claude-next  ';
    expect(selectedModel(select, custom)).toBe('claude-next');
    select.value = 'claude-opus-5';
    select.dispatchEvent(new Event('change'));
    expect(custom.classList.contains('hidden')).toBe(true);
    expect(custom.value).toBe('');
    expect(selectedModel(select, custom)).toBe('claude-opus-5');
  });

  it('lets the gateway replace the lists of the providers it names, and no others', () => {
    const catalog = buildCatalog();
    mergePresetModels({ openai: [{ value: 'o-9', label: 'O 9', multimodal: true }, { label: 'no value' }], ollama: 'not a list' }, catalog);
    expect(catalog.openai).toEqual([{ value: 'o-9', label: 'O 9', multimodal: true }]);
    expect(catalog.ollama.length).toBe(6);
    expect(catalog.anthropic[0].value).toBe('claude-fable-5');
    expect(mergePresetModels(null, catalog)).toBe(catalog);
  });

  it('names providers, translating the few that have local names', () => {
    expect(['anthropic', 'zhipu', 'dashscope', 'ollama', 'custom', 'velmoran', 'acme'].map(providerName)).toEqual([
      'Anthropic', 'Zhipu (GLM)', 'Alibaba Cloud Model Studio (Qwen)', 'Ollama (Local)', 'Custom', 'Velmoran (Ryn)', 'acme',
    ]);
  });
});
