// The working mode: its model-source requests run one after another, a contradicting answer is
// shown, and a brand's block (workModes, else workMode) moves and locks the mode.
import { beforeEach, describe, expect, it, vi } from 'vitest';

let mode;
let state;

const MARKUP = `
  <div class="working-mode-card" data-mode="standalone"></div>
  <div class="working-mode-card" data-mode="router"></div>
  <div class="working-mode-card" data-mode="managed"></div>
  <div id="working-mode-sync-status"></div>
  <span id="models-config-source"></span><span id="tools-config-source"></span>
  <div class="settings-item" data-mode-lock="orchestration"><select></select></div>`;

function gateway(answer = (source) => ({ source })) {
  const client = { sent: [], releases: [] };
  client.setLlmSource = vi.fn((source) => {
    client.sent.push(source);
    return new Promise((resolve) => client.releases.push(() => resolve(answer(source))));
  });
  return client;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const status = () => document.getElementById('working-mode-sync-status');

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  document.body.className = '';
  document.body.innerHTML = MARKUP;
  const i18n = await import('../src/i18n/index.js');
  i18n.initI18n(i18n.zhMessages, i18n.enMessages);
  i18n.setLocale('en');
  mode = await import('../src/settings/working-mode.js');
  state = await import('../src/settings/state.js');
  mode.initWorkingMode();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('working mode', () => {
  it('sends quick switches one after another and lets only the last one write the status', async () => {
    const client = gateway((source) => ({ source, error: `down: ${source}` }));
    state.setSettingsClient(client);
    mode.setWorkingMode('router');
    await settle();
    mode.setWorkingMode('managed');
    await settle();
    expect(client.sent).toEqual(['managed']);
    client.releases[0]();
    await settle();
    expect(client.sent).toEqual(['managed', 'tolva_managed']);
    expect(status().textContent).toBe('Switching work mode…');
    client.releases[1]();
    await mode.workingModeSync();
    expect(status().textContent).toBe('down: tolva_managed');
    expect(localStorage.getItem('kestrine-working-mode')).toBe('managed');
    expect(document.querySelector('[data-mode-lock="orchestration"]').classList.contains('mode-locked')).toBe(true);
    expect(document.getElementById('models-config-source').textContent).toBe('Corvane managed');
  });

  it('shows a gateway that answers another source than asked', async () => {
    const client = gateway(() => ({ source: 'local' }));
    state.setSettingsClient(client);
    mode.setWorkingMode('router');
    await settle();
    client.releases[0]();
    await expect(mode.workingModeSync()).rejects.toThrow('Gateway returned local instead of managed');
    expect(status().textContent).toBe('Gateway returned local instead of managed');
    expect(status().classList.contains('error')).toBe(true);
  });

  it.each(['workModes', 'workMode'])('follows the brand block %s: enabled list and lock', (key) => {
    localStorage.setItem('kestrine-working-mode', 'standalone');
    mode.applyBrandWorkModes({ [key]: { enabled: ['router'] } }, 'standalone');
    expect(mode.workingMode()).toBe('router');
    expect(mode.isStandaloneAllowed()).toBe(false);
    const locked = [...document.querySelectorAll('.working-mode-card.locked')].map((card) => card.dataset.mode);
    expect(locked).toEqual(['standalone', 'managed']);
    mode.applyBrandWorkModes({ [key]: { default: 'managed', lockMode: true, enabled: ['router', 'managed'] } }, 'router');
    expect(mode.workingMode()).toBe('managed');
    expect(document.body.classList.contains('brand-lock-workmode')).toBe(true);
    document.querySelector('[data-mode="router"]').click();
    expect(mode.workingMode()).toBe('managed');
  });

  it.each([
    ['nothing stored: the brand\'s default', null, {}, 'router'],
    ['a stored choice wins over the default', 'managed', {}, 'managed'],
    ['a locked brand wins over a stored choice', 'managed', { lockMode: true }, 'router'],
  ])('at first start, %s', async (_, stored, lock, expected) => {
    vi.resetModules();
    localStorage.clear();
    if (stored) localStorage.setItem('kestrine-working-mode', stored);
    mode = await import('../src/settings/working-mode.js');
    mode.initWorkingMode();
    // As "brand-loaded" does; the listeners of earlier tests' modules stay on the document.
    mode.applyBrandWorkModes({ workMode: { default: 'router', ...lock } });
    expect(mode.workingMode()).toBe(expected);
    expect(localStorage.getItem('kestrine-working-mode')).toBe(expected);
  });
});
