// What the plug-in hub shows, worked out from the catalogue and the local entries without
// touching the page: filters and counts, localised texts, badges, buttons and the checks
// that keep catalogue values from steering links, colours and images.

export const FILTERS = ['all', 'installed', 'skills', 'connectors'];
export const FILTER_STORAGE_KEY = 'kestrine-plugins-filter';
export const DEFAULT_ACCENT = '#6b7280';

const HEX_COLOUR = /^#(?:[0-9a-f]{3}|[0-9a-f]{4}|[0-9a-f]{6}|[0-9a-f]{8})$/i;

// Catalogue colours are used only when they are hex colours.
export function safeColour(value, fallback = DEFAULT_ACCENT) {
  return typeof value === 'string' && HEX_COLOUR.test(value.trim()) ? value.trim() : fallback;
}

// Logos only as embedded images: a catalogue address could otherwise make the page fetch.
export function safeLogo(value) {
  return typeof value === 'string' && /^data:image\//i.test(value.trim()) ? value.trim() : '';
}

// Links from the catalogue or the cloud open outside only when they are web addresses.
export function webLink(value) {
  if (typeof value !== 'string') return null;
  try {
    const url = new URL(value.trim());
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

export function readFilter(storage) {
  try {
    const stored = storage?.getItem(FILTER_STORAGE_KEY);
    return FILTERS.includes(stored) ? stored : 'all';
  } catch {
    return 'all';
  }
}

export function writeFilter(storage, filter) {
  try {
    storage?.setItem(FILTER_STORAGE_KEY, filter);
  } catch {
    // the filter just does not survive a restart
  }
}

export function countsOf(localEntries, plugins) {
  return {
    all: localEntries.length + plugins.length,
    installed: localEntries.filter((entry) => entry.enabled).length + plugins.filter((plugin) => plugin.installed).length,
    skills: plugins.length,
    connectors: localEntries.length,
  };
}

// The cards a filter shows: local entries first, then the catalogue.
export function visibleEntries(filter, localEntries, plugins) {
  const local = filter === 'skills' ? [] : localEntries.filter((entry) => filter !== 'installed' || entry.enabled);
  const hub = filter === 'connectors' ? [] : plugins.filter((plugin) => filter !== 'installed' || plugin.installed);
  return { local, hub };
}

export function localKind(entry) {
  if (entry.kind === 'browser' || entry.kind === 'office') return entry.kind;
  return /chrome|browser|edge/i.test(String(entry.id ?? '')) ? 'browser' : 'office';
}

// The i18n entry whose key is the locale (any case), or whose key plus "-" begins it.
function localeEntry(i18n, locale) {
  if (!i18n || typeof i18n !== 'object') return null;
  const wanted = String(locale ?? '').toLowerCase();
  const key = Object.keys(i18n).find((name) => name.toLowerCase() === wanted)
    ?? Object.keys(i18n).find((name) => wanted.startsWith(`${name.toLowerCase()}-`));
  return key && i18n[key] && typeof i18n[key] === 'object' ? i18n[key] : null;
}

const textList = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string' && item.trim()) : []);

export function localised(plugin, locale) {
  const entry = localeEntry(plugin.i18n, locale) ?? {};
  const pick = (field) => (typeof entry[field] === 'string' && entry[field] ? entry[field] : plugin[field]) ?? '';
  const prompts = textList(entry.defaultPrompt);
  const displayName = pick('displayName') || plugin.id || '';
  return {
    displayName,
    description: pick('description'),
    shortDescription: pick('shortDescription') || pick('description'),
    longDescription: pick('longDescription'),
    prompts: prompts.length ? prompts : textList(plugin.defaultPrompt),
  };
}

export const MCP_STATUS_KEYS = {
  connected: 'plugins.mcp_connected',
  needs_auth: 'plugins.mcp_needs_auth',
  connecting: 'plugins.mcp_connecting',
  unsupported: 'plugins.mcp_unsupported_short',
  error: 'plugins.mcp_error',
};

export const mcpStatusKey = (status) => MCP_STATUS_KEYS[status] ?? 'plugins.mcp_disconnected';
export const mcpStatusClass = (status) => (MCP_STATUS_KEYS[status] ? status : 'disconnected');

export function mcpServers(plugin) {
  return Array.isArray(plugin.mcp) ? plugin.mcp.filter((server) => server && typeof server === 'object') : [];
}

// Some server of the plug-in still waits for a connection the poll may bring.
export function awaitsConnection(plugins) {
  return plugins.some((plugin) => mcpServers(plugin).some((server) => server.status !== 'connected' && server.status !== 'unsupported'));
}

// The main MCP button: authorize when some server needs it, else retry, else none.
export function mcpMainAction(plugin) {
  const servers = mcpServers(plugin);
  if (!servers.some((server) => !['connected', 'connecting', 'unsupported'].includes(server.status))) return null;
  return servers.some((server) => server.status === 'needs_auth') ? 'plugins.mcp_authorize' : 'plugins.mcp_retry';
}

// An error text as the user reads it: known failures get a sentence, with the start of the original.
export function mcpErrorText(error, t) {
  const text = String(error ?? '');
  if (!text) return '';
  const lower = text.toLowerCase();
  const detail = ` (${text.slice(0, 80)})`;
  if (lower.includes('403') && (lower.includes('oauth') || lower.includes('register'))) return t('plugins.mcp_registration_rejected') + detail;
  if (['econnrefused', 'fetch failed', 'timeout'].some((word) => lower.includes(word))) return t('plugins.mcp_unreachable') + detail;
  return text;
}

// Local development servers take no OAuth; anything else may ask for it.
export function oauthModeFor(url) {
  return /^https?:\/\/(127\.0\.0\.1|localhost)[:/]/i.test(String(url ?? '').trim()) ? 'off' : 'auto';
}

// The action buttons of a catalogue card, in order: [{ action, key, disabled }].
export function hubActions(plugin, busy) {
  if (busy) return [{ action: null, key: 'plugins.working', disabled: true }];
  if (plugin.installed && plugin.updateAvailable) return [{ action: 'install', key: 'plugins.update' }, { action: 'uninstall', key: 'plugins.uninstall' }];
  if (plugin.installed) return [{ action: 'uninstall', key: 'plugins.uninstall' }];
  if (plugin.available && plugin.compat !== 'connector-only') return [{ action: 'install', key: 'plugins.install' }];
  return [{ action: null, key: 'plugins.unavailable', disabled: true }];
}

// Badges in their order: [{ text, className, title }].
export function hubBadges(plugin, t) {
  const skills = Array.isArray(plugin.skills) ? plugin.skills.length : 0;
  const badges = [{ text: t('plugins.kind_skills', skills), className: 'kind' }];
  const servers = mcpServers(plugin);
  for (const server of servers) {
    badges.push({ text: `MCP ${server.name ?? ''} · ${t(mcpStatusKey(server.status))}`, className: `mcp mcp-${mcpStatusClass(server.status)}`, title: server.error ?? '' });
  }
  if (!servers.length && plugin.compat !== 'full') {
    badges.push({ text: t(plugin.compat === 'partial' ? 'plugins.compat_partial' : 'plugins.compat_connector'), className: 'compat' });
  }
  const version = plugin.installed ? plugin.installedVersion : plugin.version;
  if (version) badges.push({ text: `v${version}`, className: 'version' });
  if (plugin.license) badges.push({ text: String(plugin.license), className: 'license' });
  if (plugin.installed) badges.push({ text: t('plugins.installed'), className: 'installed' });
  if (plugin.updateAvailable) badges.push({ text: t('plugins.update_to', plugin.version), className: 'update' });
  return badges;
}
