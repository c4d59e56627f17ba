// The coding-agent group at the end of the local list: one card per command-line tool the
// gateway knows, with its readiness and a gear that installs, signs in or reports ready.

import { signInCommand } from '../coding-agents/sign-in.js';
import { t } from '../i18n/index.js';
import { showToast } from '../shell/toast.js';
import { element, textElement } from '../util/dom.js';

const DRIVERS = {
  agy: {
    logo: '/logos/agy.svg', color: '#6366f1', description: 'Antigravity CLI by Google DeepMind',
    install: 'https://antigravity.google/', signIn: () => signInCommand('agy'),
  },
  claude: {
    logo: '/logos/claude.svg', color: '#D97757', description: 'Claude Code by Anthropic',
    install: 'https://docs.anthropic.com/en/docs/claude-code', signIn: () => signInCommand('claude'),
  },
  codex: { logo: '/logos/openai.svg', color: '#10b981', description: 'OpenAI Codex CLI', install: 'https://github.com/openai/codex' },
  cursor: { logo: '/logos/cursor.svg', color: '#3b82f6', description: 'Cursor - AI native code editor', install: 'https://cursor.com/' },
};

function profileOf(driver) {
  return DRIVERS[driver.id] ?? { color: '#6b7280', description: String(driver.id ?? '') };
}

function readiness(driver) {
  if (driver.installed && driver.authenticated) return 'Ready';
  return driver.installed ? 'Installed, Not Authenticated' : 'Not Installed';
}

async function configure(driver, profile, name) {
  if (!driver.installed) {
    if (profile.install) window.open(profile.install, '_blank');
    return;
  }
  const command = !driver.authenticated ? profile.signIn?.() : null;
  if (!command) {
    showToast('info', `${name} 已就绪`);
    return;
  }
  try {
    await navigator.clipboard.writeText(command);
    showToast('success', `已复制 ${name} 认证命令`);
  } catch {
    showToast('error', '复制认证命令失败');
  }
}

function driverCard(driver) {
  const profile = profileOf(driver);
  const name = String(driver.displayName || driver.id || '');
  const card = element('div', 'local-agent-card conn-agent-card', { id: `conn-cli-${driver.id}`, 'data-feature': 'codingAgents' });
  card.style.borderLeft = `3px solid ${profile.color}`;
  if (profile.logo) {
    const logo = element('img', 'conn-agent-logo', { src: profile.logo, alt: name });
    card.append(logo);
  }
  const body = element('div', 'agent-card-body');
  body.append(textElement('span', 'agent-card-name', name), textElement('div', 'agent-card-desc', profile.description));
  const status = readiness(driver);
  const toggle = element('label', 'conn-agent-switch', { title: status });
  const box = element('input', '', { type: 'checkbox', disabled: '' });
  box.checked = status === 'Ready';
  toggle.append(box, element('span', 'conn-agent-slider'));
  const gear = element('button', 'conn-agent-gear', { type: 'button', title: t('connections.configure') });
  gear.innerHTML = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2" aria-hidden="true"><circle cx="12" cy="12" r="3"/><path d="M19 12a7 7 0 0 0-.1-1.2l2-1.6-2-3.4-2.4 1a7 7 0 0 0-2-1.2L14 3h-4l-.5 2.6a7 7 0 0 0-2 1.2l-2.4-1-2 3.4 2 1.6a7 7 0 0 0 0 2.4l-2 1.6 2 3.4 2.4-1a7 7 0 0 0 2 1.2L10 21h4l.5-2.6a7 7 0 0 0 2-1.2l2.4 1 2-3.4-2-1.6c.1-.4.1-.8.1-1.2z"/></svg>';
  gear.addEventListener('click', (event) => {
    event.stopPropagation();
    configure(driver, profile, name);
  });
  card.append(body, toggle, gear);
  return card;
}

// Only the newest render's request may draw, so quick renders end with one group.
export class CodingAgentGroup {
  constructor() {
    this.generation = 0;
  }

  async render(list, client) {
    const generation = ++this.generation;
    if (!client) return;
    let drivers;
    try {
      drivers = await client.listCodingAgentDrivers();
    } catch {
      return;
    }
    if (generation !== this.generation || !list.isConnected) return;
    list.querySelectorAll('.conn-agent-group').forEach((node) => node.remove());
    if (!drivers.length) return;
    const group = element('div', 'conn-agent-group', { 'data-feature': 'codingAgents' });
    const divider = element('div', 'sidebar-entity-divider conn-agent-divider', { role: 'separator', 'data-feature': 'codingAgents' });
    divider.append(textElement('span', 'sidebar-entity-divider-label', t('connections.title')));
    group.append(divider, ...drivers.filter((driver) => driver && driver.id).map(driverCard));
    list.append(group);
  }
}
