// What the configuration pages send: only the page's own part, saved keys kept unless marked
// for removal, the embedding setting untouched, and only the fetch part of the web tools when
// the mode is not standalone.
import { beforeEach, describe, expect, it, vi } from 'vitest';

const CONFIG = {
  llm: { orchestration: { provider: 'deepseek', model: 'deepseek-v4-flash' }, embedding: { provider: 'local', model: 'bge-m3' } },
  providers: { openai: { apiKey: 'sk-…1234' }, deepseek: { apiKey: 'sk-…5678' } },
  web: { search: { provider: 'brave', apiKey: 'bs-…', maxResults: 3 }, fetch: { readability: false, maxChars: 2000 } },
  mcp: { servers: [{ name: 'files', transport: 'stdio', command: 'npx', args: ['-y', 'a b'] }] },
};

let view;
let mode;
let client;

function fakeClient() {
  const fake = { updates: [], handlers: [] };
  fake.getServerConfig = vi.fn(async () => structuredClone(CONFIG));
  fake.updateServerConfig = vi.fn(async (update) => {
    fake.updates.push(update);
    return { success: true };
  });
  fake.setLlmSource = vi.fn(async (source) => ({ source }));
  fake.getSettings = vi.fn(async () => ({ outputPath: null, defaultOutputPath: '/out' }));
  fake.addMessageHandler = (handler) => fake.handlers.push(handler);
  fake.removeMessageHandler = () => {};
  fake.request = vi.fn(async () => ({ success: true, tools: [] }));
  fake.unregisterClientMcpTools = () => {};
  fake.listCodingAgentDrivers = async () => [];
  return fake;
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  document.body.innerHTML = `<aside id="sidebar"><nav id="settings-sidebar-nav"></nav></aside>
    <main id="workspace"><div id="messages"></div><div id="input-area"></div><section id="settings-view" class="hidden"></section></main>
    <aside id="artifacts-panel" class="collapsed"></aside><div id="debug-panel" class="hidden"></div>`;
  const i18n = await import('../src/i18n/index.js');
  i18n.initI18n(i18n.zhMessages, i18n.enMessages);
  i18n.setLocale('en');
  view = await import('../src/settings/view.js');
  mode = await import('../src/settings/working-mode.js');
  const state = await import('../src/settings/state.js');
  const { createMainArea } = await import('../src/main/main-area.js');
  view.mountSettingsView({ mainArea: createMainArea() });
  client = fakeClient();
  state.setSettingsClient(client);
});

async function openPage(tab) {
  view.openSettings(tab);
  await vi.waitFor(() => expect(client.getServerConfig).toHaveBeenCalled());
  await settled();
}

const click = (id) => document.getElementById(id).click();

describe('configuration pages', () => {
  it('send the models part with saved keys kept, a marked key emptied and the embedding as loaded', async () => {
    await openPage('models');
    expect(document.getElementById('server-orch-model').value).toBe('deepseek-v4-flash');
    document.querySelector('.provider-key-row[data-provider="deepseek"] .provider-key-clear').click();
    document.getElementById('provider-key-anthropic').value = '  sk-new  ';
    click('server-save-btn');
    await vi.waitFor(() => expect(client.updates.length).toBe(1));
    const [update] = client.updates;
    expect(update.providers).toEqual({ deepseek: { apiKey: '' }, anthropic: { apiKey: 'sk-new' } });
    expect(update.embedding).toEqual({ provider: 'local', model: 'bge-m3' });
    expect(update.execution).toEqual(update.orchestration);
    expect(update.verification).toBeNull();
    expect(Object.keys(update).sort()).toEqual(['decision', 'decisionFallback', 'embedding', 'execution', 'imageGeneration', 'orchestration', 'providers', 'verification']);
    await vi.waitFor(() => expect(document.getElementById('models-save-hint').textContent).toBe('Saved successfully'));
    const status = (id) => document.querySelector(`.provider-key-row[data-provider="${id}"] .provider-key-status`).textContent;
    expect([status('deepseek'), status('anthropic'), status('openai')]).toEqual(['Not saved', 'Saved', 'Saved']);
  });

  it('send only the fetch part of the web tools outside standalone mode, and the MCP servers as edited', async () => {
    mode.setWorkingMode('router');
    await openPage('tools');
    document.getElementById('server-web-fetch-max-chars').value = '12';
    click('tools-save-btn');
    await vi.waitFor(() => expect(client.updates.length).toBe(1));
    expect(client.updates[0]).toEqual({
      mcp: { servers: [{ name: 'files', location: 'server', transport: 'stdio', command: 'npx', args: ['-y', 'a b'], url: undefined, env: undefined, enabled: true }] },
      web: { fetch: { readability: false, maxChars: 100 } },
    });
  });

  it('refuse an empty number with a hint and send nothing', async () => {
    await openPage('tools');
    document.getElementById('server-web-search-max-results').value = '';
    click('tools-save-btn');
    await settled();
    expect(client.updates).toEqual([]);
    expect(document.getElementById('tools-save-hint').textContent).toBe('Enter a number');
  });
});
