// The plug-ins page: the local integrations and the gateway's plug-in catalogue in one
// list, with filters, install and uninstall, MCP connections and example prompts.

import { t, getLocale } from '../i18n/index.js';
import { escapeHtml } from '../util/format.js';
import {
  FILTERS, awaitsConnection, countsOf, hubActions, hubBadges, localKind, localised, mcpErrorText, mcpMainAction,
  mcpServers, mcpStatusClass, mcpStatusKey, oauthModeFor, readFilter, safeColour, safeLogo, visibleEntries, webLink, writeFilter,
} from './model.js';

export const POLL_INTERVAL_MS = 15_000;
const MCP_PLACEHOLDER = 'http://127.0.0.1:3845/mcp';

const attr = escapeHtml;
const refreshIcon = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2"><path d="M21 12a9 9 0 1 1-3-6.7L21 8"/><path d="M21 3v5h-5"/></svg>';
const chevron = '<svg class="plg-chevron" viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2"><path d="M6 9l6 6 6-6"/></svg>';

function logoTile(logo, name, accent) {
  const letter = escapeHtml((String(name || '?').trim()[0] ?? '?').toUpperCase());
  const image = safeLogo(logo);
  return `<div class="plg-logo" style="--plg-accent:${attr(accent)}">${image ? `<img src="${attr(image)}" alt="">` : `<span>${letter}</span>`}</div>`;
}

const draftKey = (pluginId, serverName) => `${pluginId}\n${serverName}`;

// Puts `next` in the place of `old`; a field focused inside `old` passes its focus and caret to
// the field of the same MCP server in `next`.
function replaceKeepingFocus(old, next) {
  const focused = document.activeElement;
  const field = focused && old.contains(focused) && focused.matches('.plg-mcp-url') ? focused : null;
  const server = field?.closest('.plg-mcp')?.dataset.server;
  old.replaceWith(next);
  if (!field) return;
  const twin = [...next.querySelectorAll('.plg-mcp')].find((row) => row.dataset.server === server)?.querySelector('.plg-mcp-url');
  if (!twin) return;
  twin.focus();
  twin.setSelectionRange(field.selectionStart, field.selectionEnd);
}

const badge = ({ text, className, title }) => `<span class="plg-badge plg-badge-${attr(className)}"${title ? ` title="${attr(title)}"` : ''}>${escapeHtml(text)}</span>`;

// Options: api, localPlugins() -> entries, tryPrompt(text), confirm(message) -> Promise<boolean>,
// notify(kind, title, lines), storage (local storage), openExternal(url).
export class PluginsPage {
  constructor(root, options = {}) {
    this.root = root;
    this.options = options;
    this.api = options.api ?? null;
    this.plugins = [];
    this.remoteOk = false;
    this.loading = false;
    this.loadedOnce = false;
    this.loadError = '';
    this.busy = new Set();
    this.open = new Set();
    this.refreshId = 0;
    this.filter = readFilter(options.storage);
    this.pollTimer = null;
    this.shown = false;
    // Drawn cards by key ({ node, html }), and MCP addresses typed but not applied yet.
    this.cards = new Map();
    this.addressDrafts = new Map();
    root.classList.add('plugins-page');
    root.addEventListener('click', (event) => this.onClick(event));
    root.addEventListener('change', (event) => this.onChange(event));
    root.addEventListener('input', (event) => this.onInput(event));
  }

  localEntries() {
    const entries = this.options.localPlugins?.() ?? [];
    return Array.isArray(entries) ? entries.filter((entry) => entry && typeof entry === 'object') : [];
  }

  show() {
    this.shown = true;
    this.drawSkeleton();
    this.refresh(false);
    this.pollTimer ??= setInterval(() => {
      if (!this.busy.size && awaitsConnection(this.plugins)) this.refresh(false);
    }, POLL_INTERVAL_MS);
  }

  hide() {
    this.shown = false;
    this.refreshId += 1;
    clearInterval(this.pollTimer);
    this.pollTimer = null;
  }

  renderLocal() {
    if (this.shown) this.renderList();
  }

  openLocalDetails(id, open = true) {
    if (open) this.open.add(`local:${id}`);
    else this.open.delete(`local:${id}`);
    this.renderLocal();
  }

  drawSkeleton() {
    this.cards = new Map();
    this.root.innerHTML = `<div class="plg-pane">
      <header class="plg-header">
        <div><h2>${escapeHtml(t('plugins.title'))}</h2><p class="plg-subtitle">${escapeHtml(t('plugins.subtitle'))}</p></div>
        <button type="button" class="plg-refresh" data-action="refresh">${refreshIcon}<span>${escapeHtml(t('plugins.refresh'))}</span></button>
      </header>
      <div class="plg-filters" role="tablist">${FILTERS.map((name) => `<button type="button" class="plg-filter" data-filter="${name}">${escapeHtml(t(`plugins.filter_${name}`))} <span class="plg-count"></span></button>`).join('')}</div>
      <div class="plg-source"></div>
      <div class="plg-list"></div>
    </div>`;
    this.renderList();
  }

  async refresh(force) {
    this.refreshId += 1;
    const id = this.refreshId;
    if (!this.api) {
      this.loadError = t('plugins.gateway_offline');
      this.renderList();
      return;
    }
    this.loading = true;
    this.loadError = '';
    this.renderList();
    try {
      const reply = await this.api.listHubPlugins(force, force);
      if (id !== this.refreshId) return;
      this.take(reply);
      if (reply?.remotePending) {
        this.renderList();
        const later = await this.api.listHubPlugins(false, true);
        if (id === this.refreshId) this.take(later);
      }
    } catch (error) {
      if (id === this.refreshId) this.loadError = error?.message ?? String(error);
    }
    if (id !== this.refreshId) return;
    this.loading = false;
    this.renderList();
  }

  take(reply) {
    this.plugins = Array.isArray(reply?.plugins) ? reply.plugins.filter((plugin) => plugin && typeof plugin === 'object') : [];
    this.remoteOk = reply?.remoteOk === true;
    this.loadError = reply?.error ? String(reply.error) : '';
    this.loadedOnce = true;
  }

  // ---- drawing

  renderList() {
    const list = this.root.querySelector('.plg-list');
    if (!list) return;
    const local = this.localEntries();
    const counts = countsOf(local, this.plugins);
    for (const tab of this.root.querySelectorAll('.plg-filter')) {
      tab.classList.toggle('active', tab.dataset.filter === this.filter);
      tab.querySelector('.plg-count').textContent = String(counts[tab.dataset.filter]);
    }
    this.renderSource();
    const shown = visibleEntries(this.filter, local, this.plugins);
    const cards = [
      ...shown.local.map((entry) => ({ key: `local:${entry.id}`, html: this.localCard(entry) })),
      ...shown.hub.map((plugin) => ({ key: `hub:${plugin.id}`, html: this.hubCard(plugin) })),
    ];
    if (this.filter !== 'connectors' && !this.plugins.length) {
      if (!this.loadedOnce && this.loading) cards.push(this.emptyBox('plugins.loading_catalog'));
      else if (!this.loadError) cards.push(this.emptyBox('plugins.empty'));
    }
    if (!shown.local.length && !shown.hub.length && !cards.length) cards.push(this.emptyBox('plugins.empty_filter'));
    this.patchList(list, cards);
  }

  emptyBox(key) {
    return { key: `empty:${key}`, html: `<div class="plg-empty">${escapeHtml(t(key))}</div>` };
  }

  // Redraws only the cards whose markup changed, so that a poll leaves alone what it did not
  // change. A redrawn card keeps the addresses typed into it and the focus of its field.
  patchList(list, cards) {
    const wanted = new Set(cards.map((card) => card.key));
    for (const [key, { node }] of this.cards) {
      if (wanted.has(key)) continue;
      node.remove();
      this.cards.delete(key);
    }
    cards.forEach(({ key, html }, index) => {
      const drawn = this.cards.get(key);
      let node = drawn?.node;
      if (!drawn || drawn.html !== html || node.parentNode !== list) {
        node = this.cardElement(html);
        if (drawn?.node.parentNode === list) replaceKeepingFocus(drawn.node, node);
        this.cards.set(key, { node, html });
      }
      if (list.children[index] !== node) list.insertBefore(node, list.children[index] ?? null);
    });
  }

  cardElement(html) {
    const template = document.createElement('template');
    template.innerHTML = html.trim();
    const node = template.content.firstElementChild;
    const pluginId = node.dataset.pluginId;
    for (const field of node.querySelectorAll('.plg-mcp-url')) {
      const draft = this.addressDrafts.get(draftKey(pluginId, field.closest('.plg-mcp')?.dataset.server));
      if (draft !== undefined) field.value = draft;
    }
    return node;
  }

  renderSource() {
    const line = this.root.querySelector('.plg-source');
    if (!line) return;
    const failed = Boolean(this.loadError) && !this.plugins.length;
    let text = failed ? this.loadError : t(this.remoteOk ? 'plugins.source_remote' : 'plugins.source_bundled');
    if (this.loading) text += ` · ${t('plugins.loading')}`;
    line.textContent = text;
    line.classList.toggle('error', failed);
  }

  localCard(entry) {
    const open = this.open.has(`local:${entry.id}`);
    const kind = localKind(entry);
    const accent = safeColour(entry.color);
    const hasDetails = typeof entry.details === 'function';
    const classes = ['plg-card', 'plg-local', entry.enabled ? 'is-installed' : '', open ? 'is-open' : ''].filter(Boolean).join(' ');
    return `<article class="${classes}" data-local-id="${attr(entry.id)}" style="--plg-accent:${attr(accent)}">
      <div class="plg-card-head" data-action="local-expand">
        ${logoTile(entry.logo, entry.name, accent)}
        <div class="plg-card-main">
          <div class="plg-card-title"><strong>${escapeHtml(entry.name)}</strong> <span class="plg-by">${escapeHtml(t('plugins.by', t(kind === 'browser' ? 'plugins.vendor_browser' : 'plugins.vendor_office')))}</span></div>
          <p class="plg-card-desc">${escapeHtml(entry.desc)}</p>
          <div class="plg-badges">${badge({ text: t(kind === 'browser' ? 'plugins.kind_browser' : 'plugins.kind_office'), className: 'kind' })}${badge({ text: t(entry.enabled ? 'plugins.installed' : 'plugins.not_installed'), className: entry.enabled ? 'installed' : 'muted' })}</div>
        </div>
        <div class="plg-card-actions">
          ${entry.showGear ? `<button type="button" class="plg-gear" data-action="local-configure" title="${attr(t('connections.configure'))}">⚙</button>` : ''}
          <label class="plg-switch" title="${attr(t(entry.enabled ? 'connections.enabled' : 'connections.disabled'))}"><input type="checkbox" class="plg-local-toggle"${entry.enabled ? ' checked' : ''}${entry.disabled ? ' disabled' : ''}><span></span></label>
          ${hasDetails ? `<button type="button" class="plg-expand" data-action="local-expand">${chevron}</button>` : ''}
        </div>
      </div>
      ${hasDetails && open ? `<div class="plg-local-details">${entry.details()}</div>` : ''}
    </article>`;
  }

  hubCard(plugin) {
    const text = localised(plugin, getLocale());
    const open = this.open.has(plugin.id);
    const busy = this.busy.has(plugin.id);
    const accent = safeColour(plugin.brandColor);
    const classes = ['plg-card', 'plg-hub-card', plugin.installed ? 'is-installed' : '', open ? 'is-open' : ''].filter(Boolean).join(' ');
    const buttons = hubActions(plugin, busy).map(({ action, key, disabled }) => `<button type="button" class="plg-btn${action === 'install' ? ' primary' : ''}"${action ? ` data-action="${action}"` : ''}${disabled ? ' disabled' : ''}>${escapeHtml(t(key))}</button>`).join('');
    return `<article class="${classes}" data-plugin-id="${attr(plugin.id)}" style="--plg-accent:${attr(accent)}">
      <div class="plg-card-head" data-action="expand">
        ${logoTile(plugin.logoDataUrl, text.displayName, accent)}
        <div class="plg-card-main">
          <div class="plg-card-title"><strong>${escapeHtml(text.displayName)}</strong>${plugin.developerName ? ` <span class="plg-by">${escapeHtml(t('plugins.by', plugin.developerName))}</span>` : ''}</div>
          <p class="plg-card-desc">${escapeHtml(text.shortDescription)}</p>
          <div class="plg-badges">${hubBadges(plugin, t).map(badge).join('')}</div>
        </div>
        <div class="plg-card-actions">${buttons}<button type="button" class="plg-expand" data-action="expand">${chevron}</button></div>
      </div>
      ${open ? this.hubDetails(plugin, text, busy) : ''}
    </article>`;
  }

  hubDetails(plugin, text, busy) {
    const parts = [];
    if (text.longDescription) parts.push(`<p class="plg-long">${escapeHtml(text.longDescription)}</p>`);
    const servers = mcpServers(plugin);
    if (servers.length) {
      const main = mcpMainAction(plugin);
      parts.push(`<h4>${escapeHtml(t('plugins.mcp_title'))}</h4>${servers.map((server) => this.mcpRow(server, busy)).join('')}${main ? `<button type="button" class="plg-btn primary" data-action="mcp-connect"${busy ? ' disabled' : ''}>${escapeHtml(t(main))}</button>` : ''}`);
    }
    const skills = Array.isArray(plugin.skills) ? plugin.skills : [];
    parts.push(`<h4>${escapeHtml(t('plugins.skills_title'))}</h4><ul class="plg-skills">${skills.map((skill) => `<li><strong>${escapeHtml(skill?.name)}</strong> ${escapeHtml(skill?.description)}</li>`).join('')}</ul>`);
    if (text.prompts.length) {
      const locked = plugin.installed ? '' : ` disabled title="${attr(t('plugins.try_needs_install'))}"`;
      parts.push(`<h4>${escapeHtml(t('plugins.try_title'))}</h4><div class="plg-prompts">${text.prompts.map((prompt, index) => `<button type="button" class="plg-prompt" data-action="try" data-index="${index}"${locked}>${escapeHtml(prompt)}</button>`).join('')}</div>`);
    }
    const meta = [];
    const link = webLink(plugin.homepage);
    if (link) meta.push(`<a href="${attr(link)}" class="plg-homepage" data-action="homepage">${escapeHtml(link.replace(/^https?:\/\//, ''))}</a>`);
    if (plugin.installRoot) meta.push(`<span>${escapeHtml(t('plugins.installed_at', plugin.installRoot))}</span>`);
    meta.push(`<span>${escapeHtml(t(plugin.origin === 'remote' ? 'plugins.origin_remote' : 'plugins.origin_bundled'))}</span>`);
    parts.push(`<div class="plg-meta">${meta.join('')}</div>`);
    return `<div class="plg-details">${parts.join('')}</div>`;
  }

  mcpRow(server, busy) {
    let line = '';
    if (server.status === 'connected') line = t('plugins.mcp_tools', server.toolCount ?? 0);
    else if (server.status === 'needs_auth') line = t('plugins.mcp_auth_hint');
    else if (server.status === 'unsupported') line = t('plugins.mcp_unsupported');
    else line = mcpErrorText(server.error, t);
    const disabled = busy ? ' disabled' : '';
    return `<div class="plg-mcp" data-server="${attr(server.name)}">
      <div class="plg-mcp-head"><strong>${escapeHtml(server.name)}</strong> <span class="plg-badge plg-badge-mcp mcp-${mcpStatusClass(server.status)}">${escapeHtml(t(mcpStatusKey(server.status)))}</span>${server.overridden ? ` <span class="plg-badge plg-badge-muted">${escapeHtml(t('plugins.mcp_overridden'))}</span>` : ''}</div>
      ${line ? `<p class="plg-mcp-line">${escapeHtml(line)}</p>` : ''}
      <div class="plg-mcp-url-row"><input type="text" class="plg-mcp-url" placeholder="${MCP_PLACEHOLDER}" value="${attr(server.url ?? '')}"><button type="button" class="plg-btn" data-action="mcp-configure"${disabled}>${escapeHtml(t('plugins.mcp_apply_url'))}</button>${server.overridden ? `<button type="button" class="plg-btn" data-action="mcp-reset"${disabled}>${escapeHtml(t('plugins.mcp_reset_url'))}</button>` : ''}</div>
    </div>`;
  }

  // ---- events

  onInput(event) {
    const field = event.target.closest?.('.plg-mcp-url');
    const plugin = field && this.hubPlugin(field);
    if (plugin) this.addressDrafts.set(draftKey(plugin.id, field.closest('.plg-mcp')?.dataset.server), field.value);
  }

  onChange(event) {
    const toggle = event.target.closest('.plg-local-toggle');
    if (!toggle) return;
    const entry = this.localEntry(toggle);
    entry?.onToggle?.(toggle);
  }

  localEntry(node) {
    const id = node.closest('.plg-local')?.dataset.localId;
    return this.localEntries().find((entry) => String(entry.id) === id) ?? null;
  }

  hubPlugin(node) {
    const id = node.closest('.plg-hub-card')?.dataset.pluginId;
    return this.plugins.find((plugin) => plugin.id === id) ?? null;
  }

  onClick(event) {
    const target = event.target;
    const filter = target.closest('.plg-filter');
    if (filter) return this.setFilter(filter.dataset.filter);
    const detailAction = target.closest('[data-detail-action]');
    if (detailAction && target.closest('.plg-local-details')) {
      this.localEntry(detailAction)?.onDetailAction?.(detailAction.dataset.detailAction, detailAction);
      return undefined;
    }
    const actionNode = target.closest('[data-action]');
    if (!actionNode) return undefined;
    const action = actionNode.dataset.action;
    if (action === 'refresh') return this.refresh(true);
    if (action === 'local-expand') return this.toggleLocal(event, actionNode);
    if (action === 'local-configure') return this.localEntry(actionNode)?.onConfigure?.();
    if (action === 'homepage') {
      event.preventDefault();
      const link = webLink(actionNode.getAttribute('href'));
      if (link) this.options.openExternal?.(link);
      return undefined;
    }
    const plugin = this.hubPlugin(actionNode);
    if (!plugin) return undefined;
    if (action === 'expand') return this.toggleHub(event, actionNode, plugin);
    if (action === 'install') return this.install(plugin);
    if (action === 'uninstall') return this.uninstall(plugin);
    if (action === 'mcp-connect') return this.connectMcp(plugin);
    const serverNode = actionNode.closest('.plg-mcp');
    if (action === 'mcp-configure') return this.configureMcp(plugin, serverNode?.dataset.server, { url: serverNode?.querySelector('.plg-mcp-url')?.value ?? '' });
    if (action === 'mcp-reset') return this.configureMcp(plugin, serverNode?.dataset.server, { reset: true });
    if (action === 'try') {
      const prompt = localised(plugin, getLocale()).prompts[Number(actionNode.dataset.index)];
      if (prompt) this.options.tryPrompt?.(prompt);
    }
    return undefined;
  }

  setFilter(filter) {
    if (!FILTERS.includes(filter) || filter === this.filter) return;
    this.filter = filter;
    writeFilter(this.options.storage, filter);
    this.renderList();
  }

  // Header clicks expand, except on links, inputs, labels and other buttons.
  static headerClickCounts(event, actionNode) {
    const inner = event.target.closest('a, input, label, button');
    return !inner || inner === actionNode;
  }

  toggleLocal(event, actionNode) {
    const entry = this.localEntry(actionNode);
    if (!entry || typeof entry.details !== 'function' || !PluginsPage.headerClickCounts(event, actionNode)) return;
    this.openLocalDetails(entry.id, !this.open.has(`local:${entry.id}`));
  }

  toggleHub(event, actionNode, plugin) {
    if (event.target.closest('a')) return;
    if (!PluginsPage.headerClickCounts(event, actionNode)) return;
    if (this.open.has(plugin.id)) this.open.delete(plugin.id);
    else this.open.add(plugin.id);
    this.renderList();
  }

  // Runs one operation with the plug-in marked busy; the list is refreshed after it.
  async operate(plugin, run) {
    this.busy.add(plugin.id);
    this.renderList();
    try {
      await run();
    } finally {
      this.busy.delete(plugin.id);
      await this.refresh(false);
    }
  }

  notify(kind, title, lines) {
    this.options.notify?.(kind, title, lines);
  }

  async install(plugin) {
    if (!this.api || this.busy.has(plugin.id)) return;
    const name = localised(plugin, getLocale()).displayName;
    await this.operate(plugin, async () => {
      try {
        const reply = await this.api.installHubPlugin(plugin.id);
        if (!reply?.success) throw new Error(reply?.error || 'install failed');
        this.open.add(plugin.id);
        this.notify('success', t('plugins.install_ok', name), [t('plugins.install_ok_hint')]);
      } catch (error) {
        this.notify('error', `${t('plugins.install_failed')}: ${error?.message ?? error}`);
      }
    });
  }

  async uninstall(plugin) {
    if (!this.api || this.busy.has(plugin.id)) return;
    const name = localised(plugin, getLocale()).displayName;
    if (!(await this.options.confirm?.(t('plugins.uninstall_confirm', name)))) return;
    await this.operate(plugin, async () => {
      try {
        const reply = await this.api.uninstallHubPlugin(plugin.id);
        if (!reply?.success) throw new Error(reply?.error || 'uninstall failed');
        this.notify('info', t('plugins.uninstall_ok', name));
      } catch (error) {
        this.notify('error', `${t('plugins.uninstall_failed')}: ${error?.message ?? error}`);
      }
    });
  }

  async reportMcp(plugin, request) {
    const name = localised(plugin, getLocale()).displayName;
    try {
      const reply = await request();
      if (!reply?.success) throw new Error(reply?.error || t('plugins.mcp_connect_failed'));
      const tools = mcpServers(reply).reduce((sum, server) => sum + (Number(server.toolCount) || 0), 0);
      this.notify('success', t('plugins.mcp_connected_ok', name), [t('plugins.mcp_tools', tools)]);
    } catch (error) {
      this.notify('error', `${t('plugins.mcp_connect_failed')}: ${error?.message ?? error}`);
    }
  }

  async configureMcp(plugin, serverName, { url, reset }) {
    if (!this.api || this.busy.has(plugin.id) || !serverName) return;
    this.addressDrafts.delete(draftKey(plugin.id, serverName));
    const settings = reset ? { reset: true } : { url, oauth: oauthModeFor(url) };
    await this.operate(plugin, () => this.reportMcp(plugin, () => this.api.configureHubPluginMcp(plugin.id, serverName, settings)));
  }

  async connectMcp(plugin) {
    if (!this.api || this.busy.has(plugin.id)) return;
    await this.operate(plugin, async () => {
      if (mcpServers(plugin).some((server) => server.status === 'needs_auth')) {
        this.notify('info', t('plugins.mcp_authorize_started'), [t('plugins.mcp_authorize_steps')]);
      }
      await this.reportMcp(plugin, () => this.api.connectHubPluginMcp(plugin.id));
    });
  }
}
