// The sign-in command a person copies for a coding-agent tool is the same on the settings
// page and in the sidebar, and fits the platform: PowerShell's line for Antigravity on
// Windows only.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { signInCommand } from '../src/coding-agents/sign-in.js';
import { setLocale } from '../src/i18n/index.js';
import { refreshCodingTools } from '../src/settings/coding-tools.js';
import { setSettingsClient } from '../src/settings/state.js';
import { CodingAgentGroup } from '../src/sidebar/coding-agents.js';

const POWERSHELL_AGY = '& "$env:LOCALAPPDATA\\agy\\bin\\agy.exe"';
const drivers = [
  { id: 'agy', displayName: 'Antigravity', installed: true, authenticated: false },
  { id: 'claude', displayName: 'Claude Code', installed: true, authenticated: false },
];
const client = { listCodingAgentDrivers: vi.fn(async () => drivers) };
const clipboard = { writeText: vi.fn(async () => {}) };

async function copiedFromSettings(id) {
  document.body.innerHTML = '<div id="coding-agents-list"></div>';
  setSettingsClient(client);
  await refreshCodingTools();
  const card = [...document.querySelectorAll('.coding-agent-card')].find((node) => node.querySelector('.coding-agent-id').textContent.startsWith(`id: ${id}`));
  card.querySelector('button').click();
  await vi.waitFor(() => expect(clipboard.writeText).toHaveBeenCalled());
  return clipboard.writeText.mock.calls.at(-1)[0];
}

async function copiedFromSidebar(id) {
  document.body.innerHTML = '<div id="session-list"></div>';
  await new CodingAgentGroup().render(document.getElementById('session-list'), client);
  document.querySelector(`#conn-cli-${id} .conn-agent-gear`).click();
  await vi.waitFor(() => expect(clipboard.writeText).toHaveBeenCalled());
  return clipboard.writeText.mock.calls.at(-1)[0];
}

describe('coding-agent sign-in commands', () => {
  beforeEach(() => {
    setLocale('en');
    Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
    clipboard.writeText.mockClear();
  });
  afterEach(() => {
    delete window.__gatewayClient;
    delete navigator.platform;
  });

  it.each([
    ['agy', 'Linux x86_64', 'agy'],
    ['agy', 'MacIntel', 'agy'],
    ['agy', 'Win32', POWERSHELL_AGY],
    ['claude', 'Win32', 'claude'],
    ['codex', 'Linux x86_64', null],
  ])('%s on %s', (driver, platform, command) => {
    expect(signInCommand(driver, platform)).toBe(command);
  });

  it.each([
    ['Linux x86_64', 'agy', 'agy'],
    ['Win32', 'agy', POWERSHELL_AGY],
    ['Linux x86_64', 'claude', 'claude'],
  ])('on %s the settings page and the sidebar copy the same %s command', async (platform, id, command) => {
    Object.defineProperty(navigator, 'platform', { value: platform, configurable: true });
    expect(await copiedFromSettings(id)).toBe(command);
    clipboard.writeText.mockClear();
    expect(await copiedFromSidebar(id)).toBe(command);
  });
});
