// The debug log panel: entries shown as text, at most 500 kept, copied as lines, and the
// subscription asked for again after every reconnect while the switch is on.
import { beforeEach, describe, expect, it, vi } from 'vitest';

let debugLog;
let state;

function fakeClient() {
  const client = { sent: [], handlers: [], connectionHandlers: [] };
  client.subscribeDebugLog = () => client.sent.push('debug.subscribe');
  client.unsubscribeDebugLog = () => client.sent.push('debug.unsubscribe');
  client.addMessageHandler = (handler) => client.handlers.push(handler);
  client.removeMessageHandler = (handler) => { client.handlers = client.handlers.filter((entry) => entry !== handler); };
  client.onConnectionChange = (handler) => client.connectionHandlers.push(handler);
  client.push = (payload) => client.handlers.forEach((handler) => handler({ type: 'debug.log', payload }));
  client.reconnect = () => client.connectionHandlers.forEach((handler) => handler('connected'));
  return client;
}

const rows = () => [...document.querySelectorAll('.debug-entry')];

beforeEach(async () => {
  vi.resetModules();
  document.body.innerHTML = '<label><input type="checkbox" id="debug-mode-toggle"></label><div id="debug-panel" class="hidden"></div>';
  const i18n = await import('../src/i18n/index.js');
  i18n.initI18n(i18n.zhMessages, i18n.enMessages);
  i18n.setLocale('zh');
  debugLog = await import('../src/settings/debug-log.js');
  state = await import('../src/settings/state.js');
  debugLog.initDebugLog();
});

describe('debug log', () => {
  it('shows every field as text and keeps the newest 500 entries', () => {
    const client = fakeClient();
    state.setSettingsClient(client);
    debugLog.setDebugMode(true);
    expect(client.sent).toEqual(['debug.subscribe']);
    client.push({ timestamp: '2026-01-02T03:04:05.006Z', level: '<i>x</i>', module: '<b>m</b>', message: '<img src=x>', meta: { a: '<br>' } });
    const row = rows()[1];
    expect(row.querySelector('.debug-module').textContent).toBe('[<b>m</b>]');
    expect(row.querySelector('.debug-message').textContent).toBe('<img src=x>');
    expect(row.querySelector('.debug-meta').textContent).toBe('{"a":"<br>"}');
    expect(row.classList.contains('debug-info')).toBe(true);
    expect(row.querySelector('img, b, i, br')).toBeNull();
    for (let index = 0; index < 499; index += 1) client.push({ level: 'info', module: 'M', message: `n${index}` });
    expect(rows().length).toBe(500);
    expect(rows()[0].querySelector('.debug-message').textContent).toBe('<img src=x>');
    client.push({ level: 'info', module: 'M', message: 'last' });
    expect(rows().length).toBe(500);
    expect(rows()[0].querySelector('.debug-message').textContent).toBe('n0');
  });

  it('asks for the log again on every reconnect while on, and not after switching off', () => {
    const client = fakeClient();
    state.setSettingsClient(client);
    debugLog.setDebugMode(true);
    client.reconnect();
    client.reconnect();
    expect(client.sent).toEqual(['debug.subscribe', 'debug.subscribe', 'debug.subscribe']);
    debugLog.setDebugMode(false);
    client.reconnect();
    expect(client.sent.at(-1)).toBe('debug.unsubscribe');
    expect(client.handlers).toEqual([]);
    expect(document.getElementById('debug-panel').classList.contains('hidden')).toBe(true);
  });

  it('copies two entries as exactly two padded lines and says how many', async () => {
    const writeText = vi.fn().mockResolvedValue();
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    state.setSettingsClient(null);
    debugLog.setDebugMode(true);
    debugLog.addDebugEntry({ timestamp: new Date(2026, 0, 2, 3, 4, 5, 6).toISOString(), level: 'warn', module: 'Gw', message: 'slow' });
    document.getElementById('debug-copy-btn').click();
    await vi.waitFor(() => expect(writeText).toHaveBeenCalled());
    const lines = writeText.mock.calls[0][0].split('\n');
    expect(lines.length).toBe(2);
    expect(lines[1]).toBe('03:04:05.006 WARN  [Gw] slow ');
    expect(document.getElementById('debug-copy-btn').title).toBe('已复制 2 条日志');
  });
});
