import { beforeEach, describe, expect, it, vi } from 'vitest';
import { findDesignerAgent, handleCanvasPrompt } from '../src/integrations/canvas-prompt.js';
import { addressOf, browserTabTitle } from '../src/browser/browser-pane.js';
import { setLocale } from '../src/i18n/index.js';
import { launchDebugBrowser } from '../src/browser/debug-browser.js';

describe('canvas prompts', () => {
  beforeEach(() => {
    document.body.innerHTML = '<textarea id="message-input"></textarea>';
  });

  it('finds the designer by its exact name first, else by the word in its name', () => {
    const entities = [{ id: 'p', kind: 'project', name: '设计师' }, { id: 'a', name: 'UI 设计' }, { id: 'b', name: '设计师' }];
    expect(findDesignerAgent(entities).id).toBe('b');
    expect(findDesignerAgent(entities.slice(0, 2)).id).toBe('a');
    expect(findDesignerAgent([{ id: 'c', name: 'Coder' }])).toBeNull();
  });

  it('switches to the designer, fills the composer with the trimmed text or the default and submits it', async () => {
    const composer = { submitComposer: vi.fn() };
    const switchAgent = vi.fn(async () => { throw new Error('offline'); });
    const state = { entities: [{ id: 'd', name: '设计师' }], selectedAgentId: 'main' };
    const typed = vi.fn();
    document.getElementById('message-input').addEventListener('input', typed);
    await handleCanvasPrompt({ text: '  make it blue ' }, { state, switchAgent, composer });
    expect(switchAgent).toHaveBeenCalledWith('d');
    expect(document.getElementById('message-input').value).toBe('make it blue');
    expect(typed).toHaveBeenCalledTimes(1);
    expect(composer.submitComposer).toHaveBeenCalledTimes(1);
    await handleCanvasPrompt({ text: '   ' }, { state: { ...state, selectedAgentId: 'd' }, switchAgent, composer });
    expect(switchAgent).toHaveBeenCalledTimes(1);
    expect(document.getElementById('message-input').value).toContain('画布');
  });
});

describe('browser pane texts', () => {
  it('makes addresses of typed text and tab titles of the page, its host or the kind', () => {
    setLocale('en');
    expect(['example.com', ' https://a.test/x ', '', 'about:blank', 'file:///tmp/a.html'].map(addressOf))
      .toEqual(['https://example.com', 'https://a.test/x', 'about:blank', 'about:blank', 'file:///tmp/a.html']);
    expect([
      { title: 'Docs', url: 'https://a.test/' }, { title: '', url: 'https://a.test:8080/x' }, { title: '', url: 'not a url' },
      { title: 'Docs', takenOver: true },
    ].map(browserTabTitle)).toEqual(['Docs', 'a.test:8080', 'Browser', '🔴 Docs']);
  });
});

describe('the debug-browser button', () => {
  const timers = { setTimeout: () => {} };
  const button = () => {
    document.body.innerHTML = '<button id="browser-launch-btn"></button>';
    return document.getElementById('browser-launch-btn');
  };

  it.each([
    ['a refusal', async () => ({ success: false, connected: false, error: 'The stand-in gateway has no browser' }), 'The stand-in gateway has no browser'],
    ['a failed request', async () => { throw new Error('Request timed out'); }, 'Request timed out'],
  ])('tells %s as a toast with the reason', async (_, request, reason) => {
    setLocale('en');
    const notify = vi.fn();
    const shown = button();
    await launchDebugBrowser({ request }, shown, timers, notify);
    expect(shown.classList.contains('error')).toBe(true);
    expect(notify).toHaveBeenCalledWith('error', 'The debug browser did not start', [reason]);
  });

  it('shows a launch that worked without a toast', async () => {
    const notify = vi.fn();
    const shown = button();
    await launchDebugBrowser({ request: async () => ({ success: true, connected: true }) }, shown, timers, notify);
    expect(shown.classList.contains('success')).toBe(true);
    expect(notify).not.toHaveBeenCalled();
  });
});
