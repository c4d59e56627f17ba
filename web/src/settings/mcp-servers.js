// The MCP server list of the tools page: cards, the add/edit form, and the connection of the
// user's own (client-side) servers after a save.

import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { formatEnvironment, joinWords, parseEnvironment, splitWords } from './form-rules.js';

const CONNECT_WAIT_MS = 10_000;

const mcp = {
  servers: [],
  editing: -1,
  lastConnected: null,
};

const byId = (id) => document.getElementById(id);

export function mcpServers() {
  return mcp.servers;
}

export function setMcpServers(servers) {
  mcp.servers = Array.isArray(servers) ? servers.filter((server) => server && typeof server === 'object') : [];
  closeForm();
  renderMcpServers();
}

const STATUS_KEYS = { connected: 'mcp.status_connected', error: 'mcp.status_error' };

function detailOf(server) {
  if (server.transport === 'sse') return server.url ?? '';
  return [server.command, ...(Array.isArray(server.args) ? server.args : [])].filter(Boolean).join(' ');
}

function card(server, index) {
  const status = STATUS_KEYS[server.status] ? server.status : 'disconnected';
  const node = element('div', 'mcp-server-card', { 'data-index': String(index) });
  const dot = element('span', `mcp-status-dot mcp-status-${status}`, { title: t(STATUS_KEYS[status] ?? 'mcp.status_disconnected') });
  const head = element('div', 'mcp-server-head');
  head.append(dot, textElement('span', 'mcp-server-name', server.name ?? ''), textElement('span', 'mcp-server-transport', server.transport ?? 'stdio'));
  if (server.location === 'client') head.append(textElement('span', 'mcp-client-badge', t('mcp.client_badge')));
  if (Number(server.toolCount) > 0) head.append(textElement('span', 'mcp-tool-count', `${Number(server.toolCount)} ${t('mcp.tools_unit')}`));
  const actions = element('span', 'mcp-server-actions');
  actions.append(
    textElement('button', 'btn btn-small mcp-edit-btn', t('common.edit')),
    textElement('button', 'btn btn-small mcp-delete-btn', t('common.delete')),
  );
  for (const button of actions.children) button.type = 'button';
  head.append(actions);
  node.append(head, textElement('div', 'mcp-server-detail', detailOf(server)));
  return node;
}

export function renderMcpServers() {
  const list = byId('mcp-server-list');
  if (!list) return;
  if (mcp.servers.length === 0) {
    list.replaceChildren(textElement('div', 'settings-empty', t('mcp.empty')));
    return;
  }
  list.replaceChildren(...mcp.servers.map(card));
}

function showTransportFields() {
  const sse = byId('mcp-transport').value === 'sse';
  byId('mcp-stdio-fields').classList.toggle('hidden', sse);
  byId('mcp-sse-fields').classList.toggle('hidden', !sse);
}

function showHint(key, args = []) {
  byId('mcp-form-hint').textContent = key ? t(key, ...args) : '';
}

function openForm(index) {
  mcp.editing = index;
  const server = index >= 0 ? mcp.servers[index] : {};
  byId('mcp-form-title').textContent = t(index >= 0 ? 'mcp.edit_title' : 'mcp.add_title');
  byId('mcp-name').value = server.name ?? '';
  byId('mcp-location').value = server.location === 'client' ? 'client' : 'server';
  byId('mcp-transport').value = server.transport === 'sse' ? 'sse' : 'stdio';
  byId('mcp-command').value = server.command ?? '';
  byId('mcp-args').value = joinWords(server.args);
  byId('mcp-env').value = formatEnvironment(server.env);
  byId('mcp-url').value = server.url ?? '';
  showHint(null);
  showTransportFields();
  byId('mcp-form').classList.remove('hidden');
  byId('mcp-add-btn').classList.add('hidden');
}

function closeForm() {
  mcp.editing = -1;
  byId('mcp-form')?.classList.add('hidden');
  byId('mcp-add-btn')?.classList.remove('hidden');
}

// The form's record, or a hint key when a field cannot be read.
export function recordFromForm(fields) {
  const name = fields.name.trim();
  if (!name) return { error: 'mcp.name_required', field: 'name' };
  const record = { name, transport: fields.transport === 'sse' ? 'sse' : 'stdio', location: fields.location === 'client' ? 'client' : 'server', enabled: true };
  if (record.transport === 'sse') {
    const url = fields.url.trim();
    if (url) record.url = url;
    return { value: record };
  }
  const command = fields.command.trim();
  if (command) record.command = command;
  const args = splitWords(fields.args);
  if (args.error) return { error: args.error, field: 'args' };
  if (args.value.length > 0) record.args = args.value;
  const env = parseEnvironment(fields.env);
  if (env.error) return { error: env.error, args: env.args, field: 'env' };
  if (Object.keys(env.value).length > 0) record.env = env.value;
  return { value: record };
}

function confirmForm() {
  const read = recordFromForm({
    name: byId('mcp-name').value,
    transport: byId('mcp-transport').value,
    location: byId('mcp-location').value,
    command: byId('mcp-command').value,
    args: byId('mcp-args').value,
    env: byId('mcp-env').value,
    url: byId('mcp-url').value,
  });
  if (read.error) {
    showHint(read.error, read.args);
    byId(`mcp-${read.field}`)?.focus();
    return;
  }
  if (mcp.editing >= 0) mcp.servers[mcp.editing] = read.value;
  else mcp.servers.push(read.value);
  closeForm();
  renderMcpServers();
}

export function wireMcpServers() {
  byId('mcp-add-btn')?.addEventListener('click', () => openForm(-1));
  byId('mcp-cancel-btn')?.addEventListener('click', closeForm);
  byId('mcp-confirm-btn')?.addEventListener('click', confirmForm);
  byId('mcp-transport')?.addEventListener('change', showTransportFields);
  byId('mcp-server-list')?.addEventListener('click', (event) => {
    const cardNode = event.target.closest('.mcp-server-card');
    if (!cardNode) return;
    const index = Number(cardNode.dataset.index);
    if (event.target.closest('.mcp-edit-btn')) openForm(index);
    else if (event.target.closest('.mcp-delete-btn')) {
      mcp.servers.splice(index, 1);
      closeForm();
      renderMcpServers();
    }
  });
}

export function serversForSave() {
  return mcp.servers.map((server) => ({
    name: server.name,
    location: server.location ?? 'server',
    transport: server.transport,
    command: server.command,
    args: server.args,
    url: server.url,
    env: server.env,
    enabled: server.enabled !== false,
  }));
}

async function connectClientServers(client) {
  try {
    await client.request('mcp.disconnect');
  } catch {
    // nothing was connected
  }
  try {
    client.unregisterClientMcpTools();
  } catch {
    // nothing was registered
  }
  const configs = mcp.servers
    .filter((server) => server.location === 'client' && server.enabled !== false)
    .map(({ name, transport, command, args, url, env }) => ({ name, transport, command, args, url, env }));
  if (configs.length === 0) return;
  const reply = await client.request('mcp.connect', { configs });
  if (!reply?.success) {
    console.error('[MCP] Client MCP connection failed:', reply?.error);
    return;
  }
  const tools = Array.isArray(reply.tools) ? reply.tools : [];
  if (tools.length === 0) {
    console.warn('[MCP] Client MCP has no available tools');
    return;
  }
  await client.registerClientMcpTools(tools);
  console.log(`[MCP] Registered ${tools.length} client MCP tools to Gateway`);
}

// After a tools save: only when the list changed since the last connection, waiting at most 10 s.
export async function connectClientMcp(client) {
  const snapshot = JSON.stringify(serversForSave());
  if (snapshot === mcp.lastConnected) return;
  mcp.lastConnected = snapshot;
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(resolve, CONNECT_WAIT_MS); });
  try {
    await Promise.race([connectClientServers(client), limit]);
  } catch (error) {
    console.error('[MCP] Client MCP processing failed:', error);
  } finally {
    clearTimeout(timer);
  }
}
