// The first-start setup wizard: four steps (assistant, model, enterprise, remote control)
// sent to the gateway as one "setup.complete" request, or skipped with "setup.skip".

import './setup-wizard.css';
import { t, applyTranslations } from '../i18n/index.js';
import { fillModelSelect, selectedModel } from '../settings/catalog.js';

const STEPS = 4;
const INVALID_FLASH_MS = 2000;
const DEFAULT_AGENT_NAME = 'Kestrine 助手';
const DEFAULT_ROUTER_URL = 'ws://127.0.0.1:8080/ws/app';
const PROVIDERS = [
  ['anthropic', 'Anthropic (Claude)'], ['openai', 'OpenAI (GPT)'], ['deepseek', 'DeepSeek'], ['minimax', 'MiniMax'],
  ['google', 'Google (Gemini)'], ['moonshot', 'Moonshot (Kimi)'],
];

const wizard = {
  step: 1,
  agentName: DEFAULT_AGENT_NAME,
  settle: null,
  client: null,
};

const byId = (id) => document.getElementById(id);

const field = (labelKey, control, hintKey) => `
  <label class="setup-field">
    <span class="setup-label" data-i18n="${labelKey}"></span>
    ${control}
    ${hintKey ? `<span class="setup-hint" data-i18n="${hintKey}"></span>` : ''}
  </label>`;

function markup() {
  const steps = ['assistant', 'brain', 'cloud', 'remote'].map((name, index) => `
    ${index > 0 ? '<span class="setup-step-line"></span>' : ''}
    <div class="setup-step" data-step="${index + 1}">
      <span class="setup-step-number">${index + 1}</span>
      <span class="setup-step-label" data-i18n="setup.step_${name}"></span>
    </div>`).join('');
  const providers = PROVIDERS.map(([value, label]) => `<option value="${value}">${label}</option>`).join('');
  return `
    <div class="setup-card" role="dialog" aria-modal="true" aria-labelledby="setup-title">
      <header class="setup-header">
        <img class="setup-icon" src="/icon.png" alt="">
        <h1 id="setup-title" data-i18n="setup.welcome"></h1>
        <p data-i18n="setup.subtitle"></p>
        <div class="setup-steps">${steps}</div>
      </header>
      <section class="setup-page" data-page="1">
        ${field('setup.agent_name', '<input type="text" id="setup-agent-name" data-i18n-placeholder="setup.name_placeholder">')}
        ${field('setup.agent_prompt', '<textarea id="setup-agent-prompt" rows="4"></textarea>', 'setup.persona_hint')}
      </section>
      <section class="setup-page" data-page="2">
        ${field('setup.provider', `<select id="setup-provider">${providers}<option value="dashscope" data-i18n="settings.provider_dashscope"></option></select>`)}
        <label class="setup-field">
          <span class="setup-label"><span data-i18n="setup.apikey"></span> <span class="setup-required" data-i18n="setup.apikey_required"></span></span>
          <input type="password" id="setup-apikey" autocomplete="off">
        </label>
        <label class="setup-field">
          <span class="setup-label" data-i18n="setup.model"></span>
          <select id="setup-model"></select>
          <input type="text" id="setup-model-custom" class="hidden" data-i18n-placeholder="agent.enter_model_name">
        </label>
        ${field('setup.baseurl', '<input type="text" id="setup-baseurl" placeholder="https://">', 'setup.baseurl_hint')}
      </section>
      <section class="setup-page" data-page="3">
        <label class="setup-check"><input type="checkbox" id="setup-cloud-enabled"><span data-i18n="setup.cloud_enable"></span></label>
        <div id="setup-cloud-fields" class="setup-fields hidden">
          ${field('setup.cloud_user', '<input type="text" id="setup-cloud-user" autocomplete="username">')}
          ${field('setup.cloud_pass', '<input type="password" id="setup-cloud-pass" autocomplete="current-password">')}
        </div>
      </section>
      <section class="setup-page" data-page="4">
        <label class="setup-check"><input type="checkbox" id="setup-router-enabled"><span data-i18n="setup.router_enable"></span></label>
        <div id="setup-router-fields" class="setup-fields hidden">
          ${field('setup.router_url', '<input type="text" id="setup-router-url">')}
          <label class="setup-field"><span class="setup-label">App ID</span><input type="text" id="setup-router-appid"></label>
          <label class="setup-field"><span class="setup-label">App Secret</span><input type="password" id="setup-router-secret" autocomplete="off"></label>
        </div>
      </section>
      <footer class="setup-footer">
        <button type="button" id="setup-btn-skip" class="setup-btn-link" data-i18n="setup.skip"></button>
        <span class="setup-footer-right">
          <button type="button" id="setup-btn-prev" class="setup-btn" data-i18n="setup.prev"></button>
          <button type="button" id="setup-btn-next" class="setup-btn setup-btn-primary"></button>
        </span>
      </footer>
    </div>`;
}

function goToStep(step) {
  wizard.step = step;
  for (const page of document.querySelectorAll('.setup-page')) page.classList.toggle('active', Number(page.dataset.page) === step);
  for (const indicator of document.querySelectorAll('.setup-step')) {
    const number = Number(indicator.dataset.step);
    indicator.classList.toggle('done', number < step);
    indicator.classList.toggle('active', number === step);
  }
  byId('setup-btn-prev').classList.toggle('hidden', step <= 1);
  const next = byId('setup-btn-next');
  next.dataset.i18n = step === STEPS ? 'setup.finish' : 'setup.next';
  next.textContent = t(next.dataset.i18n);
}

function flashInvalid(input) {
  input.focus();
  input.classList.add('setup-invalid');
  setTimeout(() => input.classList.remove('setup-invalid'), INVALID_FLASH_MS);
}

const trimmed = (id) => (byId(id)?.value ?? '').trim();

function putText(record, key, value) {
  if (value) record[key] = value;
}

// The cloud account of step 3 is not part of the record: it signs in after the save.
export function setupPayload() {
  const payload = { provider: byId('setup-provider').value, apiKey: trimmed('setup-apikey') };
  putText(payload, 'baseUrl', trimmed('setup-baseurl'));
  putText(payload, 'model', selectedModel(byId('setup-model'), byId('setup-model-custom')));
  putText(payload, 'agentName', trimmed('setup-agent-name'));
  putText(payload, 'agentPrompt', trimmed('setup-agent-prompt'));
  if (byId('setup-router-enabled').checked) {
    const router = { enabled: true };
    putText(router, 'url', trimmed('setup-router-url'));
    putText(router, 'appId', trimmed('setup-router-appid'));
    putText(router, 'appSecret', trimmed('setup-router-secret'));
    payload.router = router;
  }
  return payload;
}

function hide() {
  byId('setup-wizard').classList.add('hidden');
}

function settle() {
  const done = wizard.settle;
  wizard.settle = null;
  done?.();
}

// The enterprise account, when its box is checked and both fields are filled.
export function cloudAccount() {
  if (!byId('setup-cloud-enabled').checked) return null;
  const username = trimmed('setup-cloud-user');
  const password = byId('setup-cloud-pass').value;
  return username && password ? { username, password } : null;
}

// Signs in with the same request as the sign-in dialog. The setup is saved by then, so a
// refusal is only reported; the account can be signed in later from the dialog.
async function signInToCloud(account) {
  try {
    const reply = await wizard.client.request('kestrine.login', account);
    // The cloud area starts after the wizard and reads the signed-in state itself.
    if (reply?.success === true) return;
    window.alert(typeof reply?.message === 'string' && reply.message ? reply.message : t('login.failed_short'));
  } catch (error) {
    console.error('[SetupWizard] Cloud sign-in failed:', error?.message ?? String(error));
    window.alert(t('login.failed', error?.message ?? ''));
  }
}

async function submit() {
  const next = byId('setup-btn-next');
  next.disabled = true;
  next.dataset.i18n = 'setup.saving';
  next.textContent = t('setup.saving');
  try {
    await wizard.client.setupComplete(setupPayload());
  } catch (error) {
    // Only the message: the record holds keys and passwords.
    console.error('[SetupWizard] Submit failed:', error?.message ?? String(error));
    next.disabled = false;
    next.dataset.i18n = 'setup.retry';
    next.textContent = t('setup.retry');
    window.alert(t('setup.save_failed', error?.message ?? ''));
    return;
  }
  hide();
  const account = cloudAccount();
  if (account) await signInToCloud(account);
}

async function onNext() {
  if (wizard.step === 2 && trimmed('setup-apikey') === '') {
    flashInvalid(byId('setup-apikey'));
    return;
  }
  if (wizard.step < STEPS) {
    goToStep(wizard.step + 1);
    return;
  }
  await submit();
  settle();
}

function onSkip() {
  hide();
  wizard.client?.request('setup.skip').catch((error) => console.error('[SetupWizard] Skip marking failed:', error?.message ?? String(error)));
  settle();
}

function wireCheck(boxId, fieldsId) {
  byId(boxId).addEventListener('change', (event) => byId(fieldsId).classList.toggle('hidden', !event.target.checked));
}

function mount() {
  const root = byId('setup-wizard');
  if (!root || root.childElementCount > 0) return root;
  root.innerHTML = markup();
  applyTranslations(root);
  byId('setup-agent-name').value = wizard.agentName;
  byId('setup-router-url').value = DEFAULT_ROUTER_URL;
  byId('setup-provider').addEventListener('change', (event) => {
    fillModelSelect(byId('setup-model'), byId('setup-model-custom'), event.target.value);
  });
  wireCheck('setup-cloud-enabled', 'setup-cloud-fields');
  wireCheck('setup-router-enabled', 'setup-router-fields');
  byId('setup-btn-next').addEventListener('click', onNext);
  byId('setup-btn-prev').addEventListener('click', () => goToStep(Math.max(1, wizard.step - 1)));
  byId('setup-btn-skip').addEventListener('click', onSkip);
  return root;
}

export function showSetupWizard(client) {
  const root = mount();
  if (!root) return Promise.resolve();
  wizard.client = client;
  fillModelSelect(byId('setup-model'), byId('setup-model-custom'), byId('setup-provider').value);
  root.classList.remove('hidden');
  goToStep(1);
  return new Promise((resolve) => { wizard.settle = resolve; });
}

// The brand may name the assistant; the name is the first field's initial value.
export function initSetupWizard() {
  document.addEventListener('brand-loaded', (event) => {
    const name = typeof event.detail?.agents?.defaultName === 'string' ? event.detail.agents.defaultName.trim() : '';
    if (!name) return;
    wizard.agentName = name;
    const input = byId('setup-agent-name');
    if (input && input.value === DEFAULT_AGENT_NAME) input.value = name;
  });
}
