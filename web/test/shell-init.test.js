import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let init;
let setupHook;

const SKELETON = `
  <div id="app-loading-overlay"><p id="app-loading-text" data-i18n="app.loading">Agent initializing…</p></div>
  <div id="status-indicator"><span class="status-dot"></span><span class="status-text" data-i18n="titlebar.status_ready">就绪</span></div>
  <button id="browser-launch-btn"></button>
  <select id="locale-select"><option value="zh">中文</option><option value="en">English</option></select>`;

// A gateway client whose connect() fails `failures` times, then succeeds.
function fakeClient({ failures = 0, setupRequired = false } = {}) {
  const client = {
    attempts: 0,
    connected: false,
    requests: [],
    connectionHandlers: [],
    async connect() {
      client.attempts += 1;
      if (client.attempts <= failures) throw new Error(`refused ${client.attempts}`);
      client.connected = true;
    },
    isConnected: () => client.connected,
    isSetupRequired: () => setupRequired,
    onConnectionChange(handler) {
      client.connectionHandlers.push(handler);
      return () => {};
    },
    addMessageHandler() {},
    request(type, payload) {
      client.requests.push({ type, payload });
      return Promise.resolve({ connected: false });
    },
  };
  return client;
}

const loadingText = () => document.getElementById('app-loading-text').textContent;
const statusText = () => document.querySelector('#status-indicator .status-text').textContent;
const statusDot = () => document.querySelector('#status-indicator .status-dot').className;
const revealed = () => document.getElementById('app-loading-overlay').classList.contains('fade-out');

// The first import transforms the whole main-window module graph, which takes a while on a busy
// machine: the run's case limit allows for it.
beforeEach(async () => {
  vi.useFakeTimers();
  vi.resetModules();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  localStorage.setItem('kestrine-locale', 'en');
  document.documentElement.className = 'app-booting';
  document.body.innerHTML = SKELETON;
  const i18n = await import('../src/i18n/index.js');
  i18n.initI18n(i18n.zhMessages, i18n.enMessages);
  init = await import('../src/main/init.js');
  setupHook = await import('../src/main/setup-hook.js');
  delete window.__gatewayClient;
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe('retry schedule', () => {
  it('waits 1 s, 2 s, then 3 s after each failed attempt', async () => {
    const { retryDelay, waitingText } = await import('../src/main/retry.js');
    expect([1, 2, 3, 4, 59].map(retryDelay)).toEqual([1000, 2000, 3000, 3000, 3000]);
    expect(waitingText(3, 6)).toBe('Loading core modules… (6s)');
    expect(waitingText(4, 9)).toBe('Initializing services… (9s)');
    expect(waitingText(10, 27)).toBe('Initializing services… (27s)');
    expect(waitingText(11, 30)).toBe('Waiting for Gateway to start... (30s)');
  });

  it('connects on the fourth attempt after waits of 1, 2 and 3 seconds', async () => {
    const client = fakeClient({ failures: 3 });
    const texts = [];
    const observer = new MutationObserver(() => texts.push(loadingText()));
    observer.observe(document.getElementById('app-loading-text'), { childList: true, characterData: true, subtree: true });
    const done = init.initApp({ createClient: async () => client });
    await vi.advanceTimersByTimeAsync(999);
    expect(client.attempts).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(client.attempts).toBe(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(client.attempts).toBe(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(client.attempts).toBe(3);
    await vi.advanceTimersByTimeAsync(3000);
    await done;
    observer.disconnect();
    expect(client.attempts).toBe(4);
    expect(texts.every((text) => text.startsWith('Loading core modules…'))).toBe(true);
    expect(texts).toHaveLength(3);
    expect(window.__gatewayClient).toBe(client);
    expect(revealed()).toBe(true);
    expect(document.documentElement.classList.contains('app-booting')).toBe(false);
    expect(statusText()).toBe('Ready');
    expect(statusDot()).toContain('ready');
    expect(client.requests).toContainEqual({ type: 'language.update', payload: { language: 'en' } });
  });

  it('gives up after 60 attempts, shows the failure and reveals the interface', async () => {
    const client = fakeClient({ failures: Infinity });
    const done = init.initApp({ createClient: async () => client });
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 3000 * 57);
    expect(client.attempts).toBe(60);
    expect(loadingText()).toBe('Startup timeout, please restart the application');
    expect(statusText()).toBe('Connection Error');
    expect(statusDot()).toContain('error');
    expect(revealed()).toBe(true);
    expect(window.__gatewayClient).toBeUndefined();
    expect(console.error).toHaveBeenCalledWith('[Init] Gateway connection failed:', expect.objectContaining({ message: 'Gateway startup timeout, please restart the application' }));
    void done;
  });

  it('finishes start-up on a gateway that comes up after the attempts ran out', async () => {
    const client = fakeClient({ failures: 62 });
    const done = init.initApp({ createClient: async () => client, attempts: 5 });
    await vi.advanceTimersByTimeAsync(1000 + 2000 + 3000 * 2);
    expect(client.attempts).toBe(5);
    expect(statusText()).toBe('Connection Error');
    expect(window.__gatewayClient).toBeUndefined();
    await vi.advanceTimersByTimeAsync(3000 * 58);
    await done;
    expect(client.attempts).toBe(63);
    expect(window.__gatewayClient).toBe(client);
    expect(statusText()).toBe('Ready');
    expect(loadingText()).toBe('Startup timeout, please restart the application');
  });

  it('fails at once when the host gives no gateway configuration', async () => {
    await init.initApp({ createClient: async () => { throw new Error('no config'); } });
    expect(statusText()).toBe('Connection Error');
    expect(revealed()).toBe(true);
  });
});

describe('start-up steps', () => {
  it('go on after one of them fails', async () => {
    const client = fakeClient();
    client.addMessageHandler = () => { throw new Error('handler refused'); };
    await init.initApp({ createClient: async () => client });
    expect(console.error).toHaveBeenCalledWith('[Init] Start-up step "browser status" failed:', expect.any(Error));
    expect(client.connectionHandlers).toHaveLength(1);
    expect(revealed()).toBe(true);
  });

  it('map connection states to the status line', async () => {
    const client = fakeClient();
    await init.initApp({ createClient: async () => client });
    const [onChange] = client.connectionHandlers;
    for (const [state, text, dot] of [
      ['connecting', 'Connecting...', 'running'],
      ['disconnected', 'Disconnected', 'error'],
      ['reconnecting', 'Reconnecting...', 'running'],
      ['connected', 'Ready', 'ready'],
    ]) {
      onChange(state);
      expect([statusText(), statusDot()]).toEqual([text, `status-dot ${dot}`]);
    }
  });

  it('reveal the interface before waiting for the setup wizard', async () => {
    let finishWizard;
    const shown = [];
    setupHook.registerSetupWizard(() => {
      shown.push(revealed());
      return new Promise((resolve) => { finishWizard = resolve; });
    });
    const client = fakeClient({ setupRequired: true });
    const done = init.initApp({ createClient: async () => client });
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual([true]);
    finishWizard();
    await done;
  });

  it('switch the language from the settings select and tell the gateway', async () => {
    const client = fakeClient();
    await init.initApp({ createClient: async () => client });
    const select = document.getElementById('locale-select');
    expect(select.value).toBe('en');
    select.value = 'zh';
    select.dispatchEvent(new Event('change'));
    expect(document.documentElement.lang).toBe('zh-CN');
    expect(client.requests.at(-1)).toEqual({ type: 'language.update', payload: { language: 'zh' } });
  });
});

describe('hideLoader', () => {
  it('bursts, fades and destroys the animation once, however often it is called', async () => {
    const loader = { finale: vi.fn(), destroy: vi.fn() };
    window.__kestrineLoader = loader;
    const { hideLoader } = await import('../src/main/loader.js');
    hideLoader();
    hideLoader();
    const overlay = document.getElementById('app-loading-overlay');
    expect(overlay.classList.contains('fade-out')).toBe(true);
    expect(document.documentElement.classList.contains('app-booting')).toBe(false);
    await vi.advanceTimersByTimeAsync(600);
    expect(overlay.classList.contains('hidden')).toBe(true);
    await vi.advanceTimersByTimeAsync(50);
    expect(loader.finale).toHaveBeenCalledTimes(1);
    expect(loader.destroy).toHaveBeenCalledTimes(1);
    delete window.__kestrineLoader;
  });

  it('goes on when the animation fails to end', async () => {
    window.__kestrineLoader = { finale: () => { throw new Error('x'); }, destroy: () => { throw new Error('y'); } };
    const { hideLoader } = await import('../src/main/loader.js');
    hideLoader();
    await vi.advanceTimersByTimeAsync(650);
    expect(document.getElementById('app-loading-overlay').classList.contains('hidden')).toBe(true);
    delete window.__kestrineLoader;
  });
});
