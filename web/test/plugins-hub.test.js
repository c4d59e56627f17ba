// The plug-in hub: what each filter shows and counts, the install states of a card, the MCP
// address and error rules, the checks on catalogue values, and the page's request order.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  countsOf, hubActions, hubBadges, mcpErrorText, oauthModeFor, readFilter, safeColour, safeLogo, visibleEntries, webLink,
} from '../src/plugins/model.js';
import { POLL_INTERVAL_MS, PluginsPage } from '../src/plugins/page.js';
import { setLocale, t } from '../src/i18n/index.js';

beforeAll(() => setLocale('en'));

const local = [
  { id: 'word', name: 'Word', enabled: true },
  { id: 'chrome-ext', name: 'Chrome', enabled: false },
];
const catalogue = [
  { id: 'a', displayName: 'A', installed: true, available: true, compat: 'full', skills: [] },
  { id: 'b', displayName: 'B', installed: false, available: true, compat: 'full', skills: [] },
];
const ids = ({ local: shownLocal, hub }) => [...shownLocal.map((entry) => entry.id), ...hub.map((plugin) => plugin.id)];

describe('filters and counts', () => {
  it.each([
    ['all', ['word', 'chrome-ext', 'a', 'b']],
    ['installed', ['word', 'a']],
    ['skills', ['a', 'b']],
    ['connectors', ['word', 'chrome-ext']],
  ])('%s shows %j', (filter, expected) => {
    expect(ids(visibleEntries(filter, local, catalogue))).toEqual(expected);
  });

  it('counts every tab whatever the filter', () => {
    expect(countsOf(local, catalogue)).toEqual({ all: 4, installed: 2, skills: 2, connectors: 2 });
  });

  it('takes over only a valid stored filter', () => {
    const storage = (value) => ({ getItem: () => value });
    expect(readFilter(storage('skills'))).toBe('skills');
    expect(readFilter(storage('everything'))).toBe('all');
    expect(readFilter({ getItem: () => { throw new Error('denied'); } })).toBe('all');
  });
});

describe('install states of a catalogue card', () => {
  it.each([
    ['busy', { installed: true }, true, [['plugins.working', true]]],
    ['installed with an update', { installed: true, updateAvailable: true }, false, [['plugins.update', false], ['plugins.uninstall', false]]],
    ['installed', { installed: true }, false, [['plugins.uninstall', false]]],
    ['available', { available: true, compat: 'partial' }, false, [['plugins.install', false]]],
    ['connector only', { available: true, compat: 'connector-only' }, false, [['plugins.unavailable', true]]],
    ['not available', { available: false, compat: 'full' }, false, [['plugins.unavailable', true]]],
  ])('%s', (name, plugin, busy, expected) => {
    expect(hubActions(plugin, busy).map(({ key, disabled }) => [key, Boolean(disabled)])).toEqual(expected);
  });

  it('badges a connector-only plug-in without MCP servers, and an installed one with its version and update', () => {
    expect(hubBadges({ compat: 'connector-only', version: '2.0.0', skills: [] }, t).map((badge) => badge.text))
      .toEqual(['Skill pack · 0 skills', t('plugins.compat_connector'), 'v2.0.0']);
    const installed = hubBadges({ compat: 'full', installed: true, installedVersion: '1.0.0', version: '1.1.0', updateAvailable: true, license: 'MIT', skills: [{}, {}] }, t);
    expect(installed.map((badge) => badge.text)).toEqual(['Skill pack · 2 skills', 'v1.0.0', 'MIT', 'Installed', 'Update to v1.1.0']);
    const withMcp = hubBadges({ compat: 'partial', mcp: [{ name: 'design', status: 'needs_auth', error: 'e' }], skills: [] }, t);
    expect(withMcp.map((badge) => badge.text)).toEqual(['Skill pack · 0 skills', 'MCP design · Authorization needed']);
  });
});

describe('MCP rules', () => {
  it.each([
    ['http://127.0.0.1:3845/mcp', 'off'],
    ['https://localhost/mcp', 'off'],
    ['http://localhost.evil.example/mcp', 'auto'],
    ['https://mcp.example.com/mcp', 'auto'],
  ])('%s connects with oauth %s', (url, mode) => {
    expect(oauthModeFor(url)).toBe(mode);
  });

  it('turns known failures into sentences with the first 80 characters of the error', () => {
    const rejected = `HTTP 403 from OAuth registration endpoint ${'x'.repeat(100)}`;
    expect(mcpErrorText(rejected, t)).toBe(`${t('plugins.mcp_registration_rejected')} (${rejected.slice(0, 80)})`);
    expect(mcpErrorText('connect ECONNREFUSED 127.0.0.1:3845', t)).toBe(`${t('plugins.mcp_unreachable')} (connect ECONNREFUSED 127.0.0.1:3845)`);
    expect(mcpErrorText('something else', t)).toBe('something else');
  });
});

describe('catalogue values that could steer the page', () => {
  it.each([
    ['#2563eb', '#2563eb'], ['#abc', '#abc'], ['red', '#6b7280'], ['#123;background:url(x)', '#6b7280'], [undefined, '#6b7280'],
  ])('colour %s -> %s', (value, expected) => expect(safeColour(value)).toBe(expected));

  it('keeps only embedded image logos and web links', () => {
    expect(safeLogo('data:image/png;base64,AAAA')).toBe('data:image/png;base64,AAAA');
    expect(safeLogo('https://tracker.example/logo.png')).toBe('');
    expect(webLink('https://example.com/a')).toBe('https://example.com/a');
    expect(webLink('javascript:alert(1)')).toBeNull();
    expect(webLink('file:///etc/passwd')).toBeNull();
  });
});

function fakeApi(overrides = {}) {
  return {
    listHubPlugins: vi.fn(async () => ({ plugins: catalogue, remoteOk: true })),
    installHubPlugin: vi.fn(async () => ({ success: true })),
    uninstallHubPlugin: vi.fn(async () => ({ success: true })),
    configureHubPluginMcp: vi.fn(async () => ({ success: true, mcp: [] })),
    connectHubPluginMcp: vi.fn(async () => ({ success: true, mcp: [] })),
    ...overrides,
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('PluginsPage', () => {
  let root;
  beforeEach(() => {
    document.body.innerHTML = '<section id="plugins-view"></section>';
    root = document.getElementById('plugins-view');
  });
  afterEach(() => vi.useRealTimers());

  const open = (options) => {
    const page = new PluginsPage(root, { storage: null, localPlugins: () => [], ...options });
    page.show();
    return page;
  };

  it('shows the built-in catalogue at once and the merged one without a click', async () => {
    let finishRemote;
    const api = fakeApi({
      listHubPlugins: vi.fn()
        .mockResolvedValueOnce({ plugins: [catalogue[0]], remoteOk: false, remotePending: true })
        .mockReturnValueOnce(new Promise((resolve) => { finishRemote = resolve; })),
    });
    const page = open({ api });
    await settle();
    expect([...root.querySelectorAll('.plg-hub-card')].map((card) => card.dataset.pluginId)).toEqual(['a']);
    expect(api.listHubPlugins.mock.calls).toEqual([[false, false], [false, true]]);
    finishRemote({ plugins: catalogue, remoteOk: true });
    await settle();
    expect([...root.querySelectorAll('.plg-hub-card')].map((card) => card.dataset.pluginId)).toEqual(['a', 'b']);
    expect(root.querySelector('.plg-source').textContent).toBe(t('plugins.source_remote'));
    page.hide();
  });

  it('drops a list answer that arrives after the page closed', async () => {
    let answer;
    const api = fakeApi({ listHubPlugins: vi.fn(() => new Promise((resolve) => { answer = resolve; })) });
    const page = open({ api });
    page.hide();
    answer({ plugins: catalogue, remoteOk: true });
    await settle();
    expect(page.plugins).toEqual([]);
    expect(root.querySelector('.plg-hub-card')).toBeNull();
  });

  it('marks a plug-in busy while it installs, reports the result and refreshes', async () => {
    let finish;
    const notify = vi.fn();
    const api = fakeApi({ installHubPlugin: vi.fn(() => new Promise((resolve) => { finish = resolve; })) });
    const page = open({ api, notify });
    await settle();
    root.querySelector('.plg-hub-card[data-plugin-id="b"] [data-action="install"]').click();
    const button = root.querySelector('.plg-hub-card[data-plugin-id="b"] .plg-card-actions .plg-btn');
    expect([button.textContent, button.disabled]).toEqual([t('plugins.working'), true]);
    finish({ success: false, error: 'disk full' });
    await settle();
    await settle();
    expect(notify).toHaveBeenCalledWith('error', `${t('plugins.install_failed')}: disk full`, undefined);
    expect(page.busy.size).toBe(0);
    expect(api.listHubPlugins).toHaveBeenCalledTimes(2);
    page.hide();
  });

  it('sends nothing when the uninstall is not confirmed', async () => {
    const api = fakeApi();
    const confirm = vi.fn(async () => false);
    const page = open({ api, confirm });
    await settle();
    root.querySelector('.plg-hub-card[data-plugin-id="a"] [data-action="uninstall"]').click();
    await settle();
    expect(confirm).toHaveBeenCalledWith(t('plugins.uninstall_confirm', 'A'));
    expect(api.uninstallHubPlugin).not.toHaveBeenCalled();
    page.hide();
  });

  it('applies the placeholder address with oauth off', async () => {
    const plugin = { id: 'm', displayName: 'M', installed: true, compat: 'partial', skills: [], mcp: [{ name: 'design', status: 'error', url: '' }] };
    const api = fakeApi({ listHubPlugins: vi.fn(async () => ({ plugins: [plugin] })) });
    const page = open({ api });
    await settle();
    root.querySelector('[data-action="expand"]').click();
    root.querySelector('.plg-mcp-url').value = 'http://127.0.0.1:3845/mcp';
    root.querySelector('[data-action="mcp-configure"]').click();
    await settle();
    expect(api.configureHubPluginMcp).toHaveBeenCalledWith('m', 'design', { url: 'http://127.0.0.1:3845/mcp', oauth: 'off' });
    page.hide();
  });

  describe('the poll while an MCP address is typed', () => {
    const server = (status) => ({ name: 'design', status, url: 'https://old.example/mcp' });
    const plugin = (status) => ({ id: 'm', displayName: 'M', installed: true, compat: 'partial', skills: [], mcp: [server(status)] });
    const other = (status) => ({ id: 'o', displayName: 'O', installed: true, compat: 'partial', skills: [], mcp: [{ name: 'x', status }] });

    it.each([
      ['nothing changed', [plugin('error'), other('error')], true],
      ['another card changed', [plugin('error'), other('connecting')], true],
      ['this server changed', [plugin('connecting'), other('error')], false],
    ])('%s: the typed text and the focus stay', async (_, polled, sameField) => {
      vi.useFakeTimers();
      const api = fakeApi({ listHubPlugins: vi.fn(async () => ({ plugins: [plugin('error'), other('error')], remoteOk: true })) });
      const page = open({ api });
      await vi.advanceTimersByTimeAsync(0);
      root.querySelector('.plg-hub-card[data-plugin-id="m"] [data-action="expand"]').click();
      const field = root.querySelector('.plg-mcp-url');
      field.focus();
      field.value = 'http://127.0.0.1:38';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      field.setSelectionRange(5, 5);
      api.listHubPlugins.mockResolvedValue({ plugins: polled, remoteOk: true });
      await vi.advanceTimersByTimeAsync(POLL_INTERVAL_MS);
      expect(api.listHubPlugins).toHaveBeenCalledTimes(2);
      const now = root.querySelector('.plg-hub-card[data-plugin-id="m"] .plg-mcp-url');
      expect(now === field).toBe(sameField);
      expect([now.value, document.activeElement === now, now.selectionStart]).toEqual(['http://127.0.0.1:38', true, 5]);
      page.hide();
    });

    it('an applied address is sent and its draft forgotten', async () => {
      const api = fakeApi({ listHubPlugins: vi.fn(async () => ({ plugins: [plugin('error')], remoteOk: true })) });
      const page = open({ api });
      await settle();
      root.querySelector('[data-action="expand"]').click();
      const field = root.querySelector('.plg-mcp-url');
      field.value = 'http://localhost:9/mcp';
      field.dispatchEvent(new Event('input', { bubbles: true }));
      root.querySelector('[data-action="mcp-configure"]').click();
      await settle();
      await settle();
      expect(api.configureHubPluginMcp).toHaveBeenCalledWith('m', 'design', { url: 'http://localhost:9/mcp', oauth: 'off' });
      expect(root.querySelector('.plg-mcp-url').value).toBe('https://old.example/mcp');
      page.hide();
    });
  });

  it('puts every catalogue text into the page as text, and opens only web homepages', async () => {
    const hostile = {
      id: 'x"><img src=x onerror=alert(1)>', displayName: '<b>bold</b>', shortDescription: '<script>1</script>', installed: true,
      compat: 'full', skills: [{ name: '<i>s</i>', description: '' }], brandColor: 'red;background:url(https://x)',
      logoDataUrl: 'https://tracker.example/p.png', homepage: 'javascript:alert(1)', defaultPrompt: ['<u>p</u>'],
    };
    const openExternal = vi.fn();
    const api = fakeApi({ listHubPlugins: vi.fn(async () => ({ plugins: [hostile] })) });
    const page = open({ api, openExternal });
    await settle();
    root.querySelector('[data-action="expand"]').click();
    expect(root.querySelector('.plg-list img, .plg-list b, .plg-list script, .plg-list i, .plg-list u')).toBeNull();
    expect(root.querySelector('.plg-card-title strong').textContent).toBe('<b>bold</b>');
    expect(root.querySelector('.plg-hub-card').getAttribute('style')).toBe('--plg-accent:#6b7280');
    expect(root.querySelector('.plg-homepage')).toBeNull();
    page.hide();
  });
});
