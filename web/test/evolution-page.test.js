// The evolution page and the tool confirmation card against a fake gateway client.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initI18n, setLocale, zhMessages, enMessages, applyTranslations } from '../src/i18n/index.js';
import { evolutionPageMarkup } from '../src/evolution/markup.js';
import { initEvolutionUi, isoDay, loadEvolutionPage } from '../src/evolution/evolution-page.js';
import { confirmMessageHtml } from '../src/evolution/tool-confirmation.js';

const day = (text) => new Date(`${text}T12:00:00`).getTime();

function fakeClient() {
  const handlers = {};
  return {
    handlers,
    getEvolutionStats: vi.fn(async () => ({ stats: { installedSkills: 0, customTools: 1 } })),
    getInstalledSkills: vi.fn(async () => ({ skills: [] })),
    getCustomTools: vi.fn(async () => ({ tools: [{ name: 'csv', description: 'd', validatorResult: 'BLOCK', confirmed: false, scriptType: 'python', createdAt: day('2026-03-04') }] })),
    getForgedSkills: vi.fn(async () => ({ skills: [{ id: 'f1', title: 'Weekly', category: 'writing', enabled: true, upgradeCount: 2, reasoning: 'r', createdAt: day('2026-01-02'), updatedAt: day('2026-02-03') }] })),
    deleteCustomTool: vi.fn(async () => ({ success: true })),
    onEvolutionConfirm: (handler) => { handlers.confirm = handler; },
    respondEvolutionConfirm: vi.fn(),
    onForgeSaved: (handler) => { handlers.forge = handler; },
    onSkillsUpdated: (handler) => { handlers.skills = handler; },
  };
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));
const $ = (selector) => document.querySelector(selector);

describe('evolution page', () => {
  let client;
  beforeEach(async () => {
    initI18n(zhMessages, enMessages);
    setLocale('en');
    document.body.innerHTML = `<section id="settings-tab-evolution">${evolutionPageMarkup()}</section><div id="messages"></div>`;
    applyTranslations(document.body);
    client = fakeClient();
    initEvolutionUi(client);
    await loadEvolutionPage(client);
  });
  afterEach(() => vi.useRealTimers());

  it('shows an upgraded forged skill with its count and both dates, and empty skills with their hint', () => {
    const forged = $('#evo-forged-list .evo-item');
    expect([...forged.querySelectorAll('.evo-tag')].map((node) => node.textContent)).toEqual(['writing', 'Enabled', '⬆ Upgraded 2×']);
    expect(forged.querySelector('.evo-item-date').textContent).toBe('Updated 2026-02-03 · Created 2026-01-02');
    expect($('#evo-skills-list .evo-empty-title').textContent).toBe('No installed skills');
    expect($('#evo-tools-list .evo-tag.red').textContent).toBe('BLOCK');
    expect(isoDay(undefined)).toBe('');
  });

  it('asks inline before deleting and gives the button back after 3 s without sending anything', async () => {
    vi.useFakeTimers();
    $('#evo-tools-list .evo-remove').click();
    expect($('#evo-tools-list .evo-remove').classList.contains('hidden')).toBe(true);
    expect($('#evo-tools-list .evo-confirm').textContent).toBe('Confirm Delete');
    vi.advanceTimersByTime(3000);
    expect($('#evo-tools-list .evo-remove').classList.contains('hidden')).toBe(false);
    expect($('#evo-tools-list .evo-confirm')).toBeNull();
    expect(client.deleteCustomTool).not.toHaveBeenCalled();
    $('#evo-tools-list .evo-remove').click();
    $('#evo-tools-list .evo-confirm').click();
    await vi.advanceTimersByTimeAsync(0);
    expect(client.deleteCustomTool).toHaveBeenCalledWith('csv');
    expect($('#evo-tools-list .evo-confirm').textContent).toBe('✓ Deleted');
  });

  it('answers two tool confirmations with their own ids and ignores a second click', async () => {
    client.handlers.confirm({ requestId: 'a', toolName: 'one', validationStatus: 'PASS', confirmMessage: '**x**\n<y>' });
    client.handlers.confirm({ requestId: 'b', toolName: 'two', validationStatus: 'WARN', confirmMessage: '' });
    const [first, second] = document.querySelectorAll('.evo-confirm-card');
    expect(first.querySelector('.evo-confirm-title').textContent).toBe('New Tool Confirm: one');
    expect(first.querySelector('.evo-tag').textContent).toBe('✅ Safe');
    expect(second.querySelector('.evo-tag').textContent).toBe('⚠️ Review');
    first.querySelector('.evo-confirm-approve').click();
    second.querySelector('.evo-confirm-reject').click();
    expect(client.respondEvolutionConfirm.mock.calls).toEqual([['a', true], ['b', false]]);
    expect(first.querySelector('.evo-confirm-approve')).toBeNull();
    expect(confirmMessageHtml('**x**\n<y>')).toBe('<b>x</b><br>&lt;y&gt;');
  });

  it('keeps an unanswered card through a re-render of the message list', async () => {
    client.handlers.confirm({ requestId: 'c', toolName: 'three', validationStatus: 'PASS', confirmMessage: 'm' });
    document.getElementById('messages').innerHTML = '<div class="message user"></div>';
    await flush();
    expect(document.querySelectorAll('#messages .evo-confirm-card')).toHaveLength(1);
  });
});
