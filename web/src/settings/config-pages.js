// The models, tools and security pages: they edit the gateway's own configuration, loaded
// with "config.get" and saved one page at a time with "config.update".

import { t, translateServerText } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { fillModelSelect, mergePresetModels, providerName, refreshProviderNames, selectedModel } from './catalog.js';
import { settingsState } from './state.js';
import { isLocallyManaged, syncWorkingMode, workingMode, workingModeSync } from './working-mode.js';
import { connectClientMcp, renderMcpServers, serversForSave, setMcpServers, wireMcpServers } from './mcp-servers.js';
import { refreshCodingTools } from './coding-tools.js';
import { wholeNumber } from './form-rules.js';
import { loadMemoryPage } from '../memory/memory-page.js';

const PAGES = ['models', 'tools', 'security'];
const KEY_PROVIDERS = ['anthropic', 'openai', 'minimax', 'deepseek', 'zhipu', 'moonshot', 'dashscope', 'velmoran'];
const AGENT_PROVIDERS = ['anthropic', 'openai', 'google', 'deepseek', 'zhipu', 'moonshot', 'dashscope', 'minimax', 'ollama', 'custom'];
const MASK = '••••••••';
const DEFAULT_EMBEDDING = { provider: 'openai', model: 'text-embedding-3-small' };
const DOCKER_DEFAULTS = { image: 'kestrine-sandbox', memoryLimit: '512m', cpuLimit: '1', networkMode: 'none' };
const AGENT_ICONS = { default: '💬', coder: '💻', automation: '🤖', presentation: '📊' };
const AGENT_NAME_KEYS = { default: 'default', coder: 'coder', automation: 'automation', presentation: 'presentation', image: 'image', designer: 'image' };

const IMAGE_MODELS = {
  openai: {
    models: [['gpt-image-2', 'gpt-image-2'], ['gpt-image-1.5', 'gpt-image-1.5'], ['gpt-image-1', 'gpt-image-1'], ['gpt-image-1-mini', 'gpt-image-1-mini']],
    sizes: ['auto', '1024x1024', '1536x1024', '1024x1536'],
  },
  gemini: {
    models: [
      ['gemini-2.5-flash-image', 'Nano Banana (gemini-2.5-flash-image)'],
      ['gemini-3.1-flash-image', 'Nano Banana 2 (gemini-3.1-flash-image)'],
      ['gemini-3-pro-image', 'Nano Banana Pro (gemini-3-pro-image)'],
    ],
    sizes: ['auto', '1:1', '16:9', '9:16', '4:3', '3:4'],
  },
};

// The optional model roles: [provider select, model select] ids and their key in `llm`.
const ROLES = [
  ['verification', 'server-audit-provider', 'server-audit-model'],
  ['decision', 'server-decision-provider', 'server-decision-model'],
  ['decisionFallback', 'server-decision-fallback-provider', 'server-decision-fallback-model'],
];

const page = {
  embedding: { ...DEFAULT_EMBEDDING },
  sandboxMode: 'local',
  savedKeys: new Set(),
  clearKeys: new Set(),
  agents: [],
  globalModel: { provider: '', model: '' },
};

const byId = (id) => document.getElementById(id);
const custom = (id) => byId(`${id}-custom`);
const objectOr = (value) => (value && typeof value === 'object' && !Array.isArray(value) ? value : {});
const textOr = (value, fallback = '') => (typeof value === 'string' && value !== '' ? value : fallback);

// ---- hints

function hint(name) {
  return byId(`${name}-save-hint`);
}

function showHint(name, text, state) {
  const node = hint(name);
  if (!node) return;
  node.textContent = text;
  node.classList.toggle('success', state === 'success');
  node.classList.toggle('error', state === 'error');
}

export function clearConfigHints() {
  for (const name of PAGES) showHint(name, '', null);
}

// ---- loading

function fillRole(providerId, modelId, role) {
  const provider = byId(providerId);
  provider.value = textOr(role?.provider);
  const shown = provider.value !== '';
  byId(`${modelId}-field`).classList.toggle('hidden', !shown);
  if (shown) fillModelSelect(byId(modelId), custom(modelId), provider.value, textOr(role?.model));
}

function fillImage(image) {
  const provider = image.provider === 'gemini' ? 'gemini' : 'openai';
  byId('server-image-provider').value = provider;
  fillImageChoices(provider, textOr(image.model), textOr(image.size));
  const key = byId('server-image-apikey');
  key.value = '';
  key.placeholder = textOr(image.apiKey, t('settings.enter_apikey'));
}

function fillImageChoices(provider, model, size) {
  const choices = IMAGE_MODELS[provider];
  const options = (pairs) => pairs.map(([value, label]) => {
    const node = document.createElement('option');
    node.value = value;
    node.textContent = label;
    return node;
  });
  const modelSelect = byId('server-image-model');
  const sizeSelect = byId('server-image-size');
  modelSelect.replaceChildren(...options(choices.models));
  sizeSelect.replaceChildren(...options(choices.sizes.map((value) => [value, value])));
  modelSelect.value = choices.models.some(([value]) => value === model) ? model : choices.models[0][0];
  sizeSelect.value = choices.sizes.includes(size) ? size : choices.sizes[0];
}

function fillWeb(web) {
  const search = objectOr(web.search);
  const fetchPart = objectOr(web.fetch);
  byId('server-web-search-provider').value = search.provider === 'perplexity' ? 'perplexity' : 'brave';
  const key = byId('server-web-search-apikey');
  key.value = '';
  key.placeholder = textOr(search.apiKey, t('settings.search_apikey_placeholder'));
  byId('server-web-search-max-results').value = String(Number.isFinite(search.maxResults) ? search.maxResults : 5);
  byId('server-web-fetch-readability').checked = fetchPart.readability !== false;
  byId('server-web-fetch-max-chars').value = String(Number.isFinite(fetchPart.maxChars) ? fetchPart.maxChars : 50000);
}

function fillSandbox(sandbox) {
  const mode = sandbox.mode === 'docker' ? 'docker' : 'local';
  const docker = { ...DOCKER_DEFAULTS, ...objectOr(sandbox.docker) };
  byId('server-sandbox-mode').value = mode;
  byId('sandbox-docker-fields').classList.toggle('hidden', mode !== 'docker');
  byId('server-sandbox-image').value = textOr(docker.image, DOCKER_DEFAULTS.image);
  byId('server-sandbox-memory').value = textOr(docker.memoryLimit, DOCKER_DEFAULTS.memoryLimit);
  byId('server-sandbox-cpu').value = textOr(docker.cpuLimit, DOCKER_DEFAULTS.cpuLimit);
  byId('server-sandbox-network').value = ['none', 'bridge', 'host'].includes(docker.networkMode) ? docker.networkMode : 'none';
  const blocked = Array.isArray(sandbox.blockedExtensions) ? sandbox.blockedExtensions : [];
  byId('server-sandbox-blocked-ext').value = blocked.join(',');
  page.sandboxMode = mode;
}

function applyConfig(config) {
  mergePresetModels(config.presetModels);
  const llm = objectOr(config.llm);
  const main = objectOr(llm.orchestration);
  byId('server-orch-provider').value = textOr(main.provider, 'anthropic');
  fillModelSelect(byId('server-orch-model'), custom('server-orch-model'), byId('server-orch-provider').value, textOr(main.model));
  for (const [key, providerId, modelId] of ROLES) fillRole(providerId, modelId, llm[key]);
  page.embedding = llm.embedding && typeof llm.embedding === 'object' ? llm.embedding : { ...DEFAULT_EMBEDDING };
  fillWeb(objectOr(config.web));
  fillImage(objectOr(config.imageGeneration));
  const providers = objectOr(config.providers);
  page.savedKeys = new Set(KEY_PROVIDERS.filter((id) => textOr(objectOr(providers[id]).apiKey) !== ''));
  page.clearKeys = new Set();
  renderKeyRows();
  setMcpServers(objectOr(config.mcp).servers);
  fillSandbox(objectOr(config.sandbox));
}

export async function loadServerConfig() {
  const client = settingsState.client;
  if (!client) return false;
  settingsState.serverConfigLoaded = true;
  try {
    await workingModeSync().catch(() => {});
    applyConfig(objectOr(await client.getServerConfig()));
    return true;
  } catch (error) {
    settingsState.serverConfigLoaded = false;
    console.error('[Settings] Load server config failed', error);
    return false;
  }
}

export async function loadAgentModels() {
  const client = settingsState.client;
  if (!client) return false;
  settingsState.agentModelsLoaded = true;
  try {
    const config = objectOr(await client.getServerConfig());
    const list = Array.isArray(objectOr(config.agents).list) ? config.agents.list : [];
    page.agents = list.filter((agent) => agent && typeof agent.id === 'string').map((agent) => ({
      id: agent.id,
      name: textOr(agent.name, agent.id),
      description: textOr(agent.description),
      provider: textOr(agent.model?.provider),
      model: textOr(agent.model?.model),
    }));
    const main = objectOr(objectOr(config.llm).orchestration);
    page.globalModel = { provider: textOr(main.provider), model: textOr(main.model) };
    renderAgentCards();
    return true;
  } catch (error) {
    settingsState.agentModelsLoaded = false;
    console.error('[Settings] Load global agent settings failed:', error);
    return false;
  }
}

export function loadPage(tab) {
  if (!settingsState.client) {
    if (tab === 'tools') refreshCodingTools();
    return;
  }
  if (PAGES.includes(tab) && !settingsState.serverConfigLoaded) loadServerConfig();
  if (tab === 'models' && !settingsState.agentModelsLoaded) loadAgentModels();
  if (tab === 'tools') refreshCodingTools();
  if (tab === 'memory') loadMemoryPage();
}

// ---- provider key rows

function keyRow(id) {
  const saved = page.savedKeys.has(id);
  const clearing = page.clearKeys.has(id);
  const row = element('div', 'provider-key-row', { 'data-provider': id });
  const name = textElement('span', 'provider-key-name', providerName(id));
  name.dataset.providerName = id;
  const status = textElement('span', `provider-key-status${saved && !clearing ? ' saved' : ''}`,
    t(clearing ? 'settings.key_pending_clear' : saved ? 'settings.key_configured' : 'settings.key_not_configured'));
  const field = element('span', 'secret-field');
  const input = element('input', 'provider-key-input', { type: 'password', autocomplete: 'off', id: `provider-key-${id}` });
  input.placeholder = t(clearing ? 'settings.key_pending_clear' : saved ? 'settings.key_saved_placeholder' : 'settings.enter_apikey');
  input.disabled = clearing;
  const reveal = textElement('button', 'secret-toggle', '👁');
  reveal.type = 'button';
  reveal.dataset.secretFor = input.id;
  reveal.title = t('settings.show_hide');
  field.append(input, reveal);
  row.append(name, status, field);
  if (saved) {
    const clear = textElement('button', 'btn btn-small provider-key-clear', t(clearing ? 'settings.key_undo_clear' : 'settings.key_clear'));
    clear.type = 'button';
    row.append(clear);
  }
  return row;
}

function renderKeyRows() {
  const rows = byId('provider-key-rows');
  if (!rows) return;
  const typed = new Map([...rows.querySelectorAll('.provider-key-input')].map((input) => [input.closest('.provider-key-row').dataset.provider, input.value]));
  rows.replaceChildren(...KEY_PROVIDERS.map(keyRow));
  for (const [id, value] of typed) {
    const input = byId(`provider-key-${id}`);
    if (input && !input.disabled) input.value = value;
  }
}

function toggleKeyClear(id) {
  if (page.clearKeys.has(id)) page.clearKeys.delete(id);
  else {
    page.clearKeys.add(id);
    const input = byId(`provider-key-${id}`);
    if (input) input.value = '';
  }
  renderKeyRows();
  showHint('models', '', null);
}

// ---- per-agent model cards

function agentText(agent, field) {
  const key = AGENT_NAME_KEYS[agent.id];
  if (!key) return field === 'name' ? agent.name : agent.description;
  return t(`agent.model_${key}_${field === 'name' ? 'name' : 'desc'}`);
}

function agentCard(agent, index) {
  const card = element('div', 'agent-model-card', { 'data-index': String(index) });
  const head = element('div', 'agent-model-head');
  head.append(
    textElement('span', 'agent-model-icon', AGENT_ICONS[agent.id] ?? '🤖'),
    textElement('span', 'agent-model-name', agentText(agent, 'name')),
  );
  const select = element('select', 'agent-model-provider');
  const globalName = page.globalModel.provider ? providerName(page.globalModel.provider) : t('agent.not_set');
  const first = textElement('option', '', `${t('agent.follow_global')} (${globalName})`);
  first.value = '';
  select.append(first, ...AGENT_PROVIDERS.map((id) => {
    const node = textElement('option', '', providerName(id));
    node.value = id;
    return node;
  }));
  select.value = agent.provider;
  const model = element('input', 'agent-model-input', { type: 'text' });
  model.value = agent.model;
  model.placeholder = agent.provider ? t('agent.enter_model_name') : (page.globalModel.model || t('agent.follow_global'));
  card.append(head, textElement('div', 'agent-model-desc', agentText(agent, 'desc')), select, model);
  return card;
}

function renderAgentCards() {
  const cards = byId('agent-model-cards');
  if (cards) cards.replaceChildren(...page.agents.map(agentCard));
}

function wireAgentCards() {
  const cards = byId('agent-model-cards');
  cards?.addEventListener('change', (event) => {
    const select = event.target.closest('.agent-model-provider');
    if (!select) return;
    const card = select.closest('.agent-model-card');
    const agent = page.agents[Number(card.dataset.index)];
    agent.provider = select.value;
    const model = card.querySelector('.agent-model-input');
    if (!select.value) {
      agent.model = '';
      model.value = '';
      model.placeholder = page.globalModel.model || t('agent.follow_global');
    } else {
      model.placeholder = t('agent.enter_model_name');
    }
  });
  cards?.addEventListener('input', (event) => {
    const input = event.target.closest('.agent-model-input');
    if (!input) return;
    page.agents[Number(input.closest('.agent-model-card').dataset.index)].model = input.value.trim();
  });
}

// ---- building the update

function roleOf(providerId, modelId) {
  const provider = byId(providerId).value;
  return provider ? { provider, model: selectedModel(byId(modelId), custom(modelId)) } : null;
}

function providersUpdate() {
  const providers = {};
  for (const id of page.clearKeys) providers[id] = { apiKey: '' };
  for (const input of document.querySelectorAll('.provider-key-input')) {
    const value = input.value.trim();
    if (value) providers[input.closest('.provider-key-row').dataset.provider] = { apiKey: value };
  }
  return providers;
}

export function modelsUpdate() {
  const orchestration = { provider: byId('server-orch-provider').value, model: selectedModel(byId('server-orch-model'), custom('server-orch-model')) };
  const update = {
    orchestration,
    execution: { ...orchestration },
    verification: roleOf('server-audit-provider', 'server-audit-model'),
    decision: roleOf('server-decision-provider', 'server-decision-model'),
    decisionFallback: roleOf('server-decision-fallback-provider', 'server-decision-fallback-model'),
    embedding: page.embedding,
  };
  const providers = providersUpdate();
  if (Object.keys(providers).length > 0) update.providers = providers;
  const image = { provider: byId('server-image-provider').value, model: byId('server-image-model').value, size: byId('server-image-size').value };
  const imageKey = byId('server-image-apikey').value.trim();
  if (imageKey) image.apiKey = imageKey;
  update.imageGeneration = image;
  if (page.agents.length > 0) {
    update.agents = { list: page.agents.map(({ id, provider, model }) => ({ id, model: provider && model ? { provider, model } : null })) };
  }
  return { value: update };
}

function numberField(id, range) {
  const read = wholeNumber(byId(id).value, range);
  if (read.error) return { error: read.error, field: id };
  byId(id).value = String(read.value);
  return read;
}

export function toolsUpdate() {
  const maxChars = numberField('server-web-fetch-max-chars', { min: 100 });
  if (maxChars.error) return maxChars;
  const fetchPart = { readability: byId('server-web-fetch-readability').checked, maxChars: maxChars.value };
  const update = { mcp: { servers: serversForSave() } };
  if (!isLocallyManaged()) {
    update.web = { fetch: fetchPart };
    return { value: update };
  }
  const maxResults = numberField('server-web-search-max-results', { min: 1, max: 10 });
  if (maxResults.error) return maxResults;
  const search = { provider: byId('server-web-search-provider').value, maxResults: maxResults.value };
  const key = byId('server-web-search-apikey').value.trim();
  if (key) search.apiKey = key;
  update.web = { search, fetch: fetchPart };
  return { value: update };
}

export function securityUpdate() {
  const mode = byId('server-sandbox-mode').value === 'docker' ? 'docker' : 'local';
  const sandbox = { mode };
  if (mode === 'docker') {
    sandbox.docker = {
      image: byId('server-sandbox-image').value.trim() || DOCKER_DEFAULTS.image,
      memoryLimit: byId('server-sandbox-memory').value.trim() || DOCKER_DEFAULTS.memoryLimit,
      cpuLimit: byId('server-sandbox-cpu').value.trim() || DOCKER_DEFAULTS.cpuLimit,
      networkMode: byId('server-sandbox-network').value,
    };
  }
  sandbox.blockedExtensions = byId('server-sandbox-blocked-ext').value.split(',').map((entry) => entry.trim()).filter(Boolean);
  return { value: { sandbox } };
}

const BUILDERS = { models: modelsUpdate, tools: toolsUpdate, security: securityUpdate };

// ---- saving

function setSaving(busy) {
  for (const id of ['server-save-btn', 'tools-save-btn', 'security-save-btn']) {
    const button = byId(id);
    if (button) button.disabled = busy;
  }
}

function maskTypedKey(id) {
  const input = byId(id);
  if (!input || !input.value.trim()) return;
  input.placeholder = MASK;
  input.value = '';
}

async function afterSave(name, client, update) {
  if (name === 'tools') {
    await connectClientMcp(client);
    maskTypedKey('server-web-search-apikey');
    return;
  }
  if (name === 'security') {
    if (update.sandbox.mode !== page.sandboxMode) {
      page.sandboxMode = update.sandbox.mode;
      showHint('security', t('settings.sandbox_switched', update.sandbox.mode), 'success');
    }
    return;
  }
  for (const [id, value] of Object.entries(update.providers ?? {})) {
    if (value.apiKey === '') page.savedKeys.delete(id);
    else page.savedKeys.add(id);
  }
  page.clearKeys = new Set();
  for (const input of document.querySelectorAll('.provider-key-input')) input.value = '';
  renderKeyRows();
  page.globalModel = { ...update.orchestration };
  renderAgentCards();
  if (workingMode() === 'standalone') syncWorkingMode('standalone');
  maskTypedKey('server-image-apikey');
}

export async function saveConfigPage(name) {
  const client = settingsState.client;
  if (!client) return;
  if (name === 'models' && !isLocallyManaged()) return;
  const built = BUILDERS[name]();
  if (built.error) {
    showHint(name, t(built.error), 'error');
    byId(built.field)?.focus();
    return;
  }
  setSaving(true);
  showHint(name, t('settings.saving'), null);
  const onProgress = (frame) => {
    if (frame?.type === 'config.progress' && frame.payload?.step) showHint(name, translateServerText(frame.payload.step), null);
  };
  client.addMessageHandler(onProgress);
  try {
    const reply = await client.updateServerConfig(built.value);
    if (reply?.success) {
      showHint(name, reply.message ? translateServerText(reply.message) : t('common.save_success'), 'success');
      await afterSave(name, client, built.value);
    } else {
      showHint(name, reply?.message ? translateServerText(reply.message) : t('common.save_failed'), 'error');
    }
  } catch (error) {
    showHint(name, t('settings.save_failed_detail', error?.message ?? ''), 'error');
  } finally {
    client.removeMessageHandler(onProgress);
    setSaving(false);
  }
}

// ---- wiring

function wireProviderSelects() {
  byId('server-orch-provider').addEventListener('change', (event) => {
    fillModelSelect(byId('server-orch-model'), custom('server-orch-model'), event.target.value);
  });
  for (const [, providerId, modelId] of ROLES) {
    byId(providerId).addEventListener('change', () => fillRole(providerId, modelId, { provider: byId(providerId).value }));
  }
  byId('server-image-provider').addEventListener('change', (event) => fillImageChoices(event.target.value === 'gemini' ? 'gemini' : 'openai'));
  byId('server-sandbox-mode').addEventListener('change', (event) => {
    byId('sandbox-docker-fields').classList.toggle('hidden', event.target.value !== 'docker');
  });
}

function wireHints() {
  for (const name of PAGES) {
    const section = byId(`settings-tab-${name}`);
    const clear = (event) => {
      if (event.target.closest('.settings-save-row')) return;
      showHint(name, '', null);
    };
    section?.addEventListener('input', clear);
    section?.addEventListener('change', clear);
  }
}

function redrawOnLocale() {
  document.addEventListener('locale-changed', () => {
    for (const guarded of [renderMcpServers, renderAgentCards, renderKeyRows, () => refreshProviderNames()]) {
      try {
        guarded();
      } catch (error) {
        console.error('[Settings] Redraw after language change failed:', error);
      }
    }
  });
}

export function wireConfigPages() {
  fillModelSelect(byId('server-orch-model'), custom('server-orch-model'), 'anthropic');
  byId('server-orch-provider').value = 'anthropic';
  for (const [, providerId, modelId] of ROLES) fillRole(providerId, modelId, null);
  fillImageChoices('openai');
  byId('server-web-fetch-readability').checked = true;
  renderKeyRows();
  renderMcpServers();
  wireProviderSelects();
  wireHints();
  wireAgentCards();
  wireMcpServers();
  byId('provider-key-rows').addEventListener('click', (event) => {
    const button = event.target.closest('.provider-key-clear');
    if (button) toggleKeyClear(button.closest('.provider-key-row').dataset.provider);
  });
  byId('server-save-btn').addEventListener('click', () => saveConfigPage('models'));
  byId('tools-save-btn').addEventListener('click', () => saveConfigPage('tools'));
  byId('security-save-btn').addEventListener('click', () => saveConfigPage('security'));
  byId('coding-agents-refresh-btn').addEventListener('click', () => refreshCodingTools());
  redrawOnLocale();
}
