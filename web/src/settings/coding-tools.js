// The local coding tools of the tools page, as the gateway's coding-agent driver list reports them.

import { signInCommand } from '../coding-agents/sign-in.js';
import { t } from '../i18n/index.js';
import { showToast } from '../shell/toast.js';
import { element, textElement } from '../util/dom.js';
import { settingsState } from './state.js';

const KNOWN_DRIVERS = {
  agy: {
    description: 'Antigravity CLI - AI coding assistant by Google DeepMind',
    hint: 'Run agy and complete OAuth login',
    install: 'https://antigravity.google/',
  },
  claude: {
    description: 'Claude Code - AI coding assistant by Anthropic',
    hint: 'Run claude to authenticate with Anthropic account',
    install: 'https://docs.anthropic.com/en/docs/claude-code/setup',
  },
  codex: {
    description: 'OpenAI Codex CLI - set OPENAI_API_KEY to enable',
    hint: 'Set OPENAI_API_KEY in system environment',
    install: 'https://github.com/openai/codex',
  },
  cursor: {
    description: 'Cursor - AI-native code editor with Agent mode',
    hint: 'Open Cursor app and sign in to use',
    install: 'https://cursor.com/downloads',
  },
};

const byId = (id) => document.getElementById(id);

function statusOf(driver) {
  if (driver.installed && driver.authenticated) return ['ok', 'Ready', 'plugin-status-ok'];
  if (driver.installed) return ['!', 'Not Authenticated', 'plugin-status-warn'];
  return ['x', 'Not Installed', 'plugin-status-missing'];
}

async function copyCommand(command) {
  try {
    await navigator.clipboard.writeText(command);
    showToast('success', '已复制认证命令');
  } catch {
    showToast('error', '复制认证命令失败');
  }
}

function actionOf(driver, known, name) {
  if (!driver.installed) {
    const link = textElement('a', 'coding-agent-install', `安装 ${name}`);
    if (known?.install) {
      link.href = known.install;
      link.target = '_blank';
      link.rel = 'noopener noreferrer';
    }
    return link;
  }
  const command = signInCommand(driver.id);
  if (!driver.authenticated && command) {
    const button = textElement('button', 'btn btn-small', '复制认证命令');
    button.type = 'button';
    button.addEventListener('click', () => copyCommand(command));
    return button;
  }
  return null;
}

function driverCard(driver) {
  const id = String(driver.id ?? '');
  const known = KNOWN_DRIVERS[id];
  const name = String(driver.displayName || id);
  const [mark, label, statusClass] = statusOf(driver);
  const card = element('div', 'coding-agent-card');
  const head = element('div', 'coding-agent-head');
  if (!known) head.append(textElement('span', 'coding-agent-icon', '🔌'));
  head.append(textElement('span', 'coding-agent-name', name));
  head.append(textElement('span', `coding-agent-status ${statusClass}`, `${mark} ${label}`));
  const idLine = textElement('div', 'coding-agent-id', `id: ${id}`);
  if (driver.supportsResume) idLine.append(textElement('span', 'coding-agent-badge', 'Session 恢复'));
  card.append(head, idLine, textElement('div', 'coding-agent-desc', known?.description ?? id));
  if (driver.binaryPath) card.append(textElement('div', 'coding-agent-path', String(driver.binaryPath)));
  const ready = driver.installed && driver.authenticated;
  if (!ready && known?.hint) card.append(textElement('div', 'coding-agent-hint', known.hint));
  const action = actionOf(driver, known, name);
  if (action) card.append(action);
  return card;
}

export async function refreshCodingTools() {
  const list = byId('coding-agents-list');
  if (!list) return;
  const client = settingsState.client;
  list.replaceChildren(textElement('div', 'settings-empty', t('settings.coding_agents_loading')));
  if (!client) {
    list.replaceChildren(textElement('div', 'settings-empty', t('settings.coding_agents_disconnected')));
    return;
  }
  try {
    const drivers = await client.listCodingAgentDrivers();
    if (drivers.length === 0) list.replaceChildren(textElement('div', 'settings-empty', t('settings.coding_agents_empty')));
    else list.replaceChildren(...drivers.map(driverCard));
  } catch (error) {
    list.replaceChildren(textElement('div', 'settings-empty error', `${t('common.load_failed')}: ${error?.message ?? ''}`));
  }
}
