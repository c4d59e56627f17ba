// Message routing: the router settings, the router conversation with its binding area,
// incoming router messages and the binding results.

import { t, translateServerText, applyTranslations } from '../i18n/index.js';
import { invoke } from '../host/index.js';
import { clearArtifacts } from '../panel/artifacts/index.js';
import { confirmedModelSource, syncWorkingMode, workingMode } from '../settings/working-mode.js';
import { toViewMessages } from '../chat/message-html.js';
import { bindAreaMarkup } from './markup.js';
import { bindCodeMinutes, bindResultEffect, generateAppUserId, readThumbnail, wantsThumbnail } from './model.js';

export const REOPEN_DELAY_MS = 1500;
const SAVED_HINT_MS = 2000;
const TEST_HINT_MS = 5000;
const byId = (id) => document.getElementById(id);
const listOf = (value) => (Array.isArray(value) ? value.filter((item) => item && typeof item === 'object') : []);

function setStatusDot(dot, connected) {
  if (!dot) return;
  dot.className = `router-status-dot ${connected ? 'connected' : 'disconnected'}`;
  dot.title = connected ? 'Connected' : 'Not Connected';
}

// deps: client, state, messages (message list), runtime, composer(), sidebar(), mainArea
// (closes the views over the chat and shows the composer and binding prompt as this decides),
// qrPopup, call (host commands), clipboard, renderOwner(), hideInteractionPanels().
export class Routing {
  constructor(deps) {
    this.deps = deps;
    this.client = deps.client;
    this.call = deps.call ?? invoke;
    this.sessionId = null;
    this.enabled = false;
    this.bound = false;
    this.timers = new Set();
  }

  // ---- settings

  wireSettings() {
    byId('router-regenerate-uid')?.addEventListener('click', () => { byId('router-app-user-id').value = generateAppUserId(); });
    byId('router-save-btn')?.addEventListener('click', () => this.saveRouterConfig());
    byId('router-test-btn')?.addEventListener('click', () => this.testRouterConnection());
  }

  async loadRouterConfig() {
    try {
      const reply = await this.client.routerConfigGet();
      const config = reply?.config;
      if (config && typeof config === 'object') this.enabled = config.enabled === true;
      setStatusDot(byId('router-status-dot'), reply?.connected === true);
      if (typeof reply?.bound === 'boolean') this.bound = reply.bound;
      if (reply?.sessionId) this.sessionId = reply.sessionId;
      if (config && typeof config === 'object') this.showConfig(config);
    } catch (error) {
      console.warn('[Router] Loading the configuration failed:', error);
    }
  }

  showConfig(config) {
    const set = (id, value) => { const field = byId(id); if (field) field.value = value ?? ''; };
    set('router-url', config.url);
    set('router-app-id', config.appId);
    const key = byId('router-api-key');
    if (key) {
      key.value = '';
      key.placeholder = config.apiKey ? t('cloud.api_key_configured') : 'Bearer Token';
    }
    const enabled = byId('router-enabled');
    if (enabled) enabled.checked = config.enabled === true;
    let userId = config.appUserId;
    if (!userId) {
      userId = generateAppUserId();
      this.client.routerConfigUpdate({ appUserId: userId }).catch(() => {});
    }
    set('router-app-user-id', userId);
  }

  formConfig() {
    const config = { url: byId('router-url').value.trim(), appId: byId('router-app-id').value.trim(), appType: 'kestrine' };
    const key = byId('router-api-key').value.trim();
    if (key) config.apiKey = key;
    const userId = byId('router-app-user-id').value;
    if (userId) config.appUserId = userId;
    return config;
  }

  flash(hint, text, ms) {
    hint.textContent = text;
    const timer = setTimeout(() => { if (hint.textContent === text) hint.textContent = ''; }, ms);
    this.timers.add(timer);
  }

  async saveRouterConfig() {
    const hint = byId('router-save-hint');
    try {
      const reply = await this.client.routerConfigUpdate({ ...this.formConfig(), enabled: byId('router-enabled').checked });
      if (reply?.success) this.flash(hint, t('agent.saved_hint'), SAVED_HINT_MS);
      else hint.textContent = `X ${reply?.message ? translateServerText(reply.message) : t('common.save_failed')}`;
    } catch {
      hint.textContent = `X ${t('common.save_failed')}`;
    }
  }

  async testRouterConnection() {
    const hint = byId('router-save-hint');
    const config = this.formConfig();
    if (!config.url || !config.appId) {
      hint.textContent = `[!] ${t('cloud.fill_router_info')}`;
      return;
    }
    const button = byId('router-test-btn');
    button.disabled = true;
    button.textContent = t('router.testing');
    hint.textContent = t('router.testing');
    try {
      const reply = await this.client.routerTest(config);
      this.flash(hint, reply?.message ? translateServerText(reply.message) : '', TEST_HINT_MS);
    } catch {
      hint.textContent = t('router.test_failed');
    } finally {
      button.disabled = false;
      button.textContent = t('common.test_connection');
    }
  }

  // ---- the router conversation

  async openRouterConversation() {
    const { state } = this.deps;
    const generation = state.nextGeneration();
    if (state.currentSession) this.deps.progress?.saveProgressCard(state.currentSession);
    state.routerActive = true;
    state.activeCloudChatroom = null;
    state.selectedAgentId = '';
    this.deps.renderOwner?.();
    this.deps.mainArea.showChat();
    clearArtifacts();
    this.deps.hideInteractionPanels?.();
    document.body.classList.add('router-active');
    // The router conversation is read-only in the window.
    this.deps.mainArea.setChatParts({ composer: false });
    if (!this.sessionId) {
      try {
        this.sessionId = (await this.client.routerConfigGet())?.sessionId ?? null;
      } catch {
        // without a known conversation the waiting note shows
      }
      if (generation !== state.selectionGeneration) return;
    }
    state.currentSession = this.sessionId;
    this.deps.composer?.()?.syncSession();
    await this.showHistory(generation);
    if (generation !== state.selectionGeneration) return;
    try {
      this.bound = (await this.client.routerConfigGet())?.bound === true;
    } catch {
      // the bind area follows the last known state
    }
    if (generation !== state.selectionGeneration || !state.routerActive) return;
    if (this.bound) this.hideRouterBindArea();
    else await this.showRouterBindArea();
    this.deps.sidebar?.()?.render();
    this.deps.runtime?.refreshRunUi?.();
  }

  async showHistory(generation) {
    const { state, messages } = this.deps;
    const sessionId = this.sessionId;
    if (!sessionId) {
      this.deps.runtime?.refreshRunUi?.();
      messages.showRouterWaiting();
      return;
    }
    const shown = this.deps.runtime?.runtimeBySession?.get(sessionId)?.state;
    if (shown === 'completed' || shown === 'stopped') this.deps.runtime.setSessionRuntime(sessionId, 'idle');
    try {
      const [history, logs] = await Promise.all([this.client.getMessages(sessionId), this.client.getLogs(sessionId)]);
      if (generation !== state.selectionGeneration) return;
      const viewed = await toViewMessages(history ?? [], this.call);
      if (generation !== state.selectionGeneration) return;
      if (!viewed.length && !listOf(logs).length) messages.showRouterWaiting();
      else messages.renderSessionHistory(viewed, listOf(logs), [], sessionId);
    } catch (error) {
      console.warn('[Router] Loading the router conversation failed:', error);
      if (generation === state.selectionGeneration) messages.showRouterWaiting();
    }
  }

  // ---- binding by platform code

  mountBindArea() {
    const area = byId('router-bind-area');
    if (!area) return;
    area.innerHTML = bindAreaMarkup();
    applyTranslations(area);
    byId('router-bind-code-btn').addEventListener('click', () => this.requestBindCode());
    // A view closing over the router conversation asks again which platforms are free.
    this.deps.mainArea.onChatShown(() => {
      if (this.deps.state.routerActive && !this.bound) this.showRouterBindArea();
    });
  }

  hideRouterBindArea() {
    this.deps.mainArea.setChatParts({ bindArea: false });
  }

  async showRouterBindArea() {
    if (this.bound) {
      this.hideRouterBindArea();
      return;
    }
    this.deps.mainArea.setChatParts({ bindArea: true });
    const select = byId('router-bind-platform');
    if (!select) return;
    select.replaceChildren();
    const emptyOption = (text) => {
      const option = document.createElement('option');
      option.value = '';
      option.textContent = text;
      select.append(option);
    };
    try {
      const reply = await this.client.routerPlatformsList();
      const platforms = listOf(reply?.platforms).filter((platform) => platform.available !== false);
      if (!reply?.success || !platforms.length) {
        emptyOption(!reply?.success && reply?.message ? reply.message : t('router.no_platforms'));
        return;
      }
      for (const platform of platforms) {
        const option = document.createElement('option');
        option.value = platform.platform_id;
        const name = platform.name || platform.type || '';
        option.textContent = platform.bound ? t('router.platform_bound', name) : name;
        option.dataset.platformName = name;
        option.dataset.platformType = platform.type ?? '';
        select.append(option);
      }
      const firstFree = platforms.find((platform) => !platform.bound);
      if (firstFree) select.value = firstFree.platform_id;
      byId('router-bind-result').textContent = '';
    } catch (error) {
      emptyOption(error?.message ?? String(error));
    }
  }

  async requestBindCode() {
    const select = byId('router-bind-platform');
    const result = byId('router-bind-result');
    if (!select?.value) {
      result.textContent = t('router.no_platforms');
      return;
    }
    const button = byId('router-bind-code-btn');
    button.disabled = true;
    result.textContent = t('router.sending');
    try {
      const reply = await this.client.routerPlatformBindCode(select.value);
      if (!reply?.success || !reply?.code) {
        result.textContent = t('router.bind_code_failed', reply?.message ?? '');
        return;
      }
      const minutes = bindCodeMinutes(reply.expiresIn);
      const name = select.selectedOptions[0]?.dataset.platformName ?? '';
      const code = document.createElement('span');
      code.className = 'router-bind-code-value';
      code.textContent = reply.code;
      result.replaceChildren(code, document.createElement('br'), document.createTextNode(t('router.bind_code_hint', name, reply.code, minutes)));
      (this.deps.clipboard ?? navigator.clipboard)?.writeText(`/bind ${reply.code}`).catch(() => {});
    } catch (error) {
      result.textContent = t('router.bind_code_failed', error?.message ?? '');
    } finally {
      button.disabled = false;
    }
  }

  onBindResult(payload) {
    const effect = bindResultEffect(payload);
    if (effect.bound !== undefined) this.bound = effect.bound;
    if (effect.popup === 'success') this.deps.qrPopup?.onSuccess();
    if (effect.popup === 'initial') this.deps.qrPopup?.showInitial();
    if (effect.bindArea === 'hide') this.hideRouterBindArea();
    if (effect.bindArea === 'show' && this.deps.state.routerActive) this.showRouterBindArea();
    if (payload?.action === 'connect_status') return;
    const status = byId('router-bind-status');
    if (status) status.textContent = effect.raw ?? t(...effect.text);
    if (!effect.reopenAfter) return;
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      this.hideRouterBindArea();
      if (this.deps.state.routerActive) this.openRouterConversation();
    }, REOPEN_DELAY_MS);
    this.timers.add(timer);
  }

  // ---- pushes

  async onUserMessage(payload = {}) {
    const { state, messages, runtime } = this.deps;
    if (payload.sessionId) this.sessionId = payload.sessionId;
    if (!state.routerActive) return;
    state.currentSession = this.sessionId;
    runtime?.markRunning?.(this.sessionId);
    this.deps.progress?.forget?.();
    const attachments = await Promise.all(listOf(payload.attachments).map((attachment) => this.viewAttachment(attachment)));
    if (!state.routerActive || state.currentSession !== this.sessionId) return;
    messages.appendMessage({
      id: `router-${Date.now()}`, role: 'user', content: String(payload.content ?? ''), createdAt: payload.timestamp ?? Date.now(),
      attachments: attachments.length ? attachments : undefined,
    });
    messages.showTypingIndicator?.();
  }

  async viewAttachment(attachment) {
    const view = { name: attachment.name, ext: attachment.ext, size: attachment.size, path: attachment.path };
    if (!wantsThumbnail(attachment)) return view;
    try {
      const thumbnail = await readThumbnail(attachment.path, this.call);
      if (thumbnail) view.thumbnailUrl = thumbnail;
    } catch {
      // shown without a thumbnail
    }
    return view;
  }

  onStatus(payload = {}) {
    if (payload.connected === true) this.enabled = true;
    setStatusDot(byId('router-status-dot'), payload.connected === true);
    if (this.enabled && !document.querySelector('#session-list .router-session-item')) this.deps.sidebar?.()?.loadAgents({ autoSelect: false });
  }

  onManagedLlmConfig(payload = {}) {
    const toggle = byId('llm-source-toggle');
    if (toggle) {
      toggle.checked = confirmedModelSource() === 'managed';
      toggle.disabled = true;
    }
    if (payload.available === true && workingMode() === 'router') syncWorkingMode('router').catch(() => {});
  }

  onManagedRuntimeConfig() {
    if (workingMode() === 'router') syncWorkingMode('router').catch(() => {});
  }

  // The router card of the local list, drawn while routing is enabled.
  appendRouterCard(target) {
    if (!this.enabled) return;
    const label = document.createElement('div');
    label.className = 'sidebar-group-label router-group-label';
    label.textContent = '🔗 Router';
    const card = document.createElement('div');
    card.className = `local-agent-card router-session-item${this.deps.state.routerActive ? ' active' : ''}`;
    card.dataset.sessionId = '__router__';
    card.style.borderLeft = '3px solid #22c55e';
    const icon = document.createElement('span');
    icon.className = 'agent-card-icon';
    icon.style.cssText = 'background:rgba(34,197,94,0.12);color:#22c55e';
    icon.textContent = '🔗';
    const text = document.createElement('span');
    text.className = 'agent-card-text';
    const name = document.createElement('span');
    name.className = 'agent-card-name';
    name.textContent = `${t('app.router_messages')} 🔗`;
    const desc = document.createElement('span');
    desc.className = 'agent-card-desc';
    desc.textContent = t('app.router_channel');
    text.append(name, desc);
    card.append(icon, text);
    card.addEventListener('click', () => this.openRouterConversation());
    target.append(label, card);
  }
}
