// The settings view's fixed markup: navigation and pages. Every visible text comes from a
// translation key (data-i18n*); gateway texts are filled in later, as text.

import { accountBlockMarkup, routerPageMarkup, weixinPageMarkup } from '../router/markup.js';
import { memoryPageMarkup } from '../memory/markup.js';
import { evolutionPageMarkup } from '../evolution/markup.js';
import { importCardMarkup } from '../imports/import-card.js';
import { voiceSettingsMarkup } from '../voice/settings-markup.js';
import { settingsItemMarkup } from '../updates/markup.js';

export const SETTINGS_GROUPS = [
  ['basic', 'settings.group_basic', [['account', '👤'], ['appearance', '🎨'], ['files', '📁']]],
  ['capabilities', 'settings.group_capabilities', [['models', '🧠'], ['tools', '🔧'], ['memory', '💾'], ['evolution', '✨']]],
  ['connections', 'settings.group_connections', [['connections', '🔗'], ['weixin', '💬']]],
  ['system', 'settings.group_system', [['security', '🛡️'], ['diagnostics', '🩺']]],
];

const MODEL_PROVIDERS = ['anthropic', 'openai', 'minimax', 'deepseek', 'zhipu', 'moonshot', 'dashscope', 'google', 'ollama', 'custom'];

const providerOptions = (ids) => ids.map((id) => `<option value="${id}" data-provider-name="${id}"></option>`).join('');

export function navigationMarkup() {
  const groups = SETTINGS_GROUPS.map(([group, titleKey, tabs]) => `
    <div class="settings-nav-group" data-group="${group}">
      <div class="settings-nav-group-title" data-i18n="${titleKey}"></div>
      ${tabs.map(([tab, icon]) => `
        <button type="button" class="settings-tab" data-tab="${tab}" data-i18n-title="settings.nav_${tab}">
          <span class="settings-tab-icon" aria-hidden="true">${icon}</span>
          <span class="settings-tab-label" data-i18n="settings.nav_${tab}"></span>
        </button>`).join('')}
    </div>`).join('');
  return `
    <button type="button" id="settings-back-btn" class="settings-back-btn" data-i18n-title="settings.back_to_chat">
      <span aria-hidden="true">←</span><span class="settings-tab-label" data-i18n="settings.back_to_chat"></span>
    </button>
    <div class="settings-nav-title" data-i18n="settings.title"></div>
    ${groups}`;
}

const header = (tab) => `
  <header class="settings-page-header">
    <h2 data-i18n="settings.nav_${tab}"></h2>
    <p data-i18n="settings.page_${tab}_desc"></p>
  </header>`;

const item = (labelKey, descKey, control, attributes = '') => `
  <div class="settings-item" ${attributes}>
    <div class="settings-item-text">
      <div class="settings-item-label" data-i18n="${labelKey}"></div>
      ${descKey ? `<div class="settings-item-desc" data-i18n="${descKey}"></div>` : ''}
    </div>
    <div class="settings-item-control">${control}</div>
  </div>`;

const toggle = (id) => `<label class="toggle-switch"><input type="checkbox" id="${id}"><span class="toggle-slider"></span></label>`;

const secret = (id, placeholderKey) => `
  <span class="secret-field">
    <input type="password" id="${id}" autocomplete="off" ${placeholderKey ? `data-i18n-placeholder="${placeholderKey}"` : ''}>
    <button type="button" class="secret-toggle" data-secret-for="${id}" data-i18n-title="settings.show_hide">👁</button>
  </span>`;

const saveRow = (page, buttonId, extra = '') => `
  <div class="settings-save-row" ${extra}>
    <span class="settings-save-hint" id="${page}-save-hint"></span>
    <button type="button" class="btn btn-primary" id="${buttonId}" data-i18n="common.save_config"></button>
  </div>`;

function modelGroup({ lock, titleKey, provider, model, firstKey, extraProviders = [] }) {
  const first = firstKey ? `<option value="" data-i18n="${firstKey}"></option>` : '';
  return `
    <div class="settings-item settings-item-column" data-mode-lock="${lock}">
      <div class="settings-item-label" data-i18n="${titleKey}"></div>
      <div class="model-choice">
        <select id="${provider}">${first}${providerOptions([...extraProviders, ...MODEL_PROVIDERS])}</select>
        <span class="model-field" id="${model}-field">
          <select id="${model}"></select>
          <input type="text" id="${model}-custom" class="hidden" data-i18n-placeholder="agent.enter_model_name">
        </span>
      </div>
    </div>`;
}

// The gateway warning sits on the first page, which every working mode shows.
const accountPage = () => `
  ${header('account')}
  <p id="gateway-not-local" class="settings-gateway-warning hidden" role="note"></p>
  <div class="working-mode-cards">
    ${['standalone', 'router', 'managed'].map((mode) => `
      <div class="working-mode-card" role="button" tabindex="0" data-mode="${mode}" aria-pressed="false">
        <div class="working-mode-name" data-i18n="mode.${mode}"></div>
        <div class="working-mode-desc" data-i18n="mode.${mode}_desc"></div>
      </div>`).join('')}
  </div>
  <div id="working-mode-sync-status" class="settings-save-hint"></div>
  ${accountBlockMarkup()}
  <p class="settings-note" data-i18n="settings.account_config_note"></p>
  <div class="settings-links">
    <button type="button" class="settings-link" data-settings-link="models">
      <span data-i18n="settings.nav_models"></span><span class="settings-link-source" id="models-config-source"></span>
    </button>
    <button type="button" class="settings-link" data-settings-link="tools">
      <span data-i18n="settings.nav_tools"></span><span class="settings-link-source" id="tools-config-source"></span>
    </button>
  </div>`;

const appearancePage = () => `
  ${header('appearance')}
  ${item('settings.language', 'settings.language_desc', `
    <select id="locale-select"><option value="zh">中文</option><option value="en">English</option></select>`)}
  ${item('settings.theme', 'settings.theme_desc', `
    <select id="settings-theme-select">
      <option value="light" data-i18n="settings.theme_light"></option>
      <option value="dark" data-i18n="settings.theme_dark"></option>
    </select>`)}
  ${item('settings.panel_autohide', 'settings.panel_autohide_desc', toggle('panel-autohide-toggle'))}
  ${item('settings.panel_autohide_threshold', 'settings.panel_autohide_threshold_desc', `
    <select id="panel-autohide-threshold">${[150, 200, 260, 320].map((px) => `<option value="${px}">${px} px</option>`).join('')}</select>`,
    'id="panel-autohide-threshold-item"')}
  ${voiceSettingsMarkup()}`;

const filesPage = () => `
  ${header('files')}
  <div class="settings-item settings-item-column">
    <div class="settings-item-label" data-i18n="settings.output_dir"></div>
    <div class="settings-item-desc" data-i18n="settings.output_dir_desc"></div>
    <div class="output-path-row">
      <input type="text" id="output-path-input" readonly>
      <button type="button" class="btn" id="output-path-browse" data-i18n="settings.output_browse"></button>
      <button type="button" class="btn" id="output-path-reset" data-i18n="settings.output_reset"></button>
    </div>
  </div>
  ${importCardMarkup()}`;

const imageGroup = () => `
  <div class="settings-item settings-item-column" data-mode-lock="image">
    <div class="settings-item-label" data-i18n="settings.image_model"></div>
    <div class="model-choice">
      <select id="server-image-provider">
        <option value="openai">OpenAI (GPT Image)</option>
        <option value="gemini">Google Gemini (Nano Banana)</option>
      </select>
      <select id="server-image-model"></select>
      <select id="server-image-size"></select>
    </div>
    ${secret('server-image-apikey', 'settings.enter_apikey')}
  </div>`;

const modelsPage = () => `
  ${header('models')}
  <div id="models-managed-note" class="settings-managed-note hidden"></div>
  ${modelGroup({ lock: 'orchestration', titleKey: 'settings.orch_model', provider: 'server-orch-provider', model: 'server-orch-model' })}
  ${modelGroup({ lock: 'audit', titleKey: 'settings.audit_model', provider: 'server-audit-provider', model: 'server-audit-model', firstKey: 'settings.audit_follow' })}
  ${modelGroup({ lock: 'decision', titleKey: 'settings.decision_model', provider: 'server-decision-provider', model: 'server-decision-model', firstKey: 'settings.decision_none', extraProviders: ['velmoran'] })}
  ${modelGroup({ lock: 'fallback', titleKey: 'settings.decision_fallback_model', provider: 'server-decision-fallback-provider', model: 'server-decision-fallback-model', firstKey: 'settings.decision_fallback_main' })}
  ${imageGroup()}
  <div class="settings-item settings-item-column" data-mode-lock="provider-keys">
    <div class="settings-item-label" data-i18n="settings.provider_keys"></div>
    <div class="settings-item-desc" data-i18n="settings.provider_keys_hint"></div>
    <div id="provider-key-rows" class="provider-key-rows"></div>
  </div>
  <div id="agent-models-section" class="settings-item settings-item-column">
    <div class="settings-item-label" data-i18n="agent.model_section"></div>
    <div id="agent-model-cards" class="agent-model-cards"></div>
  </div>
  ${saveRow('models', 'server-save-btn', 'id="models-save-row"')}`;

const mcpForm = () => `
  <div id="mcp-form" class="mcp-form hidden">
    <div class="mcp-form-title" id="mcp-form-title"></div>
    <label><span data-i18n="mcp.name"></span><input type="text" id="mcp-name"></label>
    <label><span data-i18n="mcp.location"></span>
      <select id="mcp-location"><option value="server" data-i18n="mcp.location_server"></option><option value="client" data-i18n="mcp.location_client"></option></select>
    </label>
    <label><span data-i18n="mcp.transport"></span>
      <select id="mcp-transport"><option value="stdio">stdio</option><option value="sse">sse</option></select>
    </label>
    <div id="mcp-stdio-fields">
      <label><span data-i18n="mcp.command"></span><input type="text" id="mcp-command"></label>
      <label><span data-i18n="mcp.args"></span><input type="text" id="mcp-args" data-i18n-placeholder="mcp.args_placeholder"></label>
      <label><span data-i18n="mcp.env"></span><input type="text" id="mcp-env" data-i18n-placeholder="mcp.env_placeholder"></label>
    </div>
    <div id="mcp-sse-fields" class="hidden">
      <label><span data-i18n="mcp.url"></span><input type="text" id="mcp-url" placeholder="http://127.0.0.1:3000/sse"></label>
    </div>
    <div class="settings-field-hint error" id="mcp-form-hint"></div>
    <div class="mcp-form-actions">
      <button type="button" class="btn" id="mcp-cancel-btn" data-i18n="common.cancel"></button>
      <button type="button" class="btn btn-primary" id="mcp-confirm-btn" data-i18n="common.confirm"></button>
    </div>
  </div>`;

const toolsPage = () => `
  ${header('tools')}
  <div class="settings-item settings-item-column" data-mode-lock="web-search">
    <div class="settings-item-label" data-i18n="settings.web_search"></div>
    <div class="model-choice">
      <select id="server-web-search-provider"><option value="brave">Brave Search</option><option value="perplexity">Perplexity</option></select>
      ${secret('server-web-search-apikey', 'settings.search_apikey_placeholder')}
    </div>
    <label class="settings-inline-field"><span data-i18n="settings.web_search_max_results"></span>
      <input type="number" id="server-web-search-max-results" min="1" max="10" step="1" value="5"></label>
  </div>
  <div class="settings-item settings-item-column">
    <div class="settings-item-label" data-i18n="settings.web_fetch"></div>
    <label class="settings-inline-field"><span data-i18n="settings.web_fetch_readability"></span>${toggle('server-web-fetch-readability')}</label>
    <label class="settings-inline-field"><span data-i18n="settings.web_fetch_max_chars"></span>
      <input type="number" id="server-web-fetch-max-chars" min="100" step="1" value="50000"></label>
  </div>
  <div class="settings-item settings-item-column">
    <div class="settings-item-label" data-i18n="settings.mcp_servers"></div>
    <div class="settings-item-desc" data-i18n="settings.mcp_servers_desc"></div>
    <div id="mcp-server-list" class="mcp-server-list"></div>
    <button type="button" class="btn" id="mcp-add-btn" data-i18n="mcp.add"></button>
    ${mcpForm()}
  </div>
  <div class="settings-item settings-item-column" data-feature="codingAgents">
    <div class="settings-item-label" data-i18n="settings.coding_agents"></div>
    <div class="settings-item-desc" data-i18n-html="settings.coding_agents_desc"></div>
    <div id="coding-agents-list" class="coding-agents-list"></div>
    <button type="button" class="btn" id="coding-agents-refresh-btn" data-i18n="common.refresh"></button>
  </div>
  ${saveRow('tools', 'tools-save-btn')}`;

const securityPage = () => `
  ${header('security')}
  ${item('settings.sandbox_mode', 'settings.sandbox_mode_desc', `
    <select id="server-sandbox-mode"><option value="local">本地 (local)</option><option value="docker">Docker</option></select>`)}
  <div id="sandbox-docker-fields" class="settings-item settings-item-column hidden">
    <label class="settings-inline-field"><span data-i18n="settings.sandbox_image"></span><input type="text" id="server-sandbox-image" placeholder="kestrine-sandbox"></label>
    <label class="settings-inline-field"><span data-i18n="settings.sandbox_memory"></span><input type="text" id="server-sandbox-memory" placeholder="512m"></label>
    <label class="settings-inline-field"><span data-i18n="settings.sandbox_cpu"></span><input type="text" id="server-sandbox-cpu" placeholder="1"></label>
    <label class="settings-inline-field"><span data-i18n="settings.sandbox_network"></span>
      <select id="server-sandbox-network"><option value="none">none</option><option value="bridge">bridge</option><option value="host">host</option></select></label>
  </div>
  <div class="settings-item settings-item-column">
    <div class="settings-item-label" data-i18n="settings.blocked_ext"></div>
    <div class="settings-item-desc" data-i18n="settings.blocked_ext_desc"></div>
    <input type="text" id="server-sandbox-blocked-ext" placeholder="exe,bat,ps1,cmd,vbs,reg,msi">
  </div>
  ${saveRow('security', 'security-save-btn')}`;

const diagnosticsPage = () => `
  ${header('diagnostics')}
  ${item('settings.debug_mode', 'settings.debug_mode_desc', toggle('debug-mode-toggle'))}
  ${settingsItemMarkup()}`;

const PAGES = {
  account: accountPage,
  appearance: appearancePage,
  files: filesPage,
  models: modelsPage,
  tools: toolsPage,
  memory: () => `${header('memory')}${memoryPageMarkup()}`,
  evolution: () => `${header('evolution')}${evolutionPageMarkup()}`,
  connections: () => `${header('connections')}${routerPageMarkup()}`,
  weixin: () => `${header('weixin')}${weixinPageMarkup()}`,
  security: securityPage,
  diagnostics: diagnosticsPage,
};

export function pagesMarkup() {
  return `<div class="settings-content">${Object.entries(PAGES).map(([tab, page]) => `
    <section class="settings-tab-content" id="settings-tab-${tab}" data-tab="${tab}">${page()}</section>`).join('')}</div>`;
}

export function debugPanelMarkup() {
  return `
    <div id="debug-resize-handle" class="debug-resize-handle"></div>
    <div class="debug-panel-header">
      <span class="debug-panel-title" data-i18n="debug.title"></span>
      <span class="debug-panel-actions">
        <button type="button" id="debug-copy-btn" data-i18n-title="debug.copy">⧉</button>
        <button type="button" id="debug-clear-btn" data-i18n-title="debug.clear">⌫</button>
        <button type="button" id="debug-close-btn" data-i18n-title="common.close">✕</button>
      </span>
    </div>
    <div id="debug-log" class="debug-log"></div>`;
}
