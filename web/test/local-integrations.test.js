import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const host = vi.hoisted(() => ({ replies: {}, calls: [] }));
vi.mock('../src/host/index.js', () => ({
  invoke: vi.fn(async (name, args) => {
    host.calls.push([name, args]);
    const reply = host.replies[name];
    if (reply instanceof Error) throw reply;
    return reply;
  }),
}));
const confirmed = vi.hoisted(() => ({ answer: true }));
vi.mock('../src/shell/confirm.js', () => ({ showConfirm: vi.fn(async () => confirmed.answer) }));

const { setLocale } = await import('../src/i18n/index.js');
const addins = await import('../src/integrations/local-addins.js');
const { PluginsPage } = await import('../src/plugins/page.js');

function entry(id) {
  return addins.renderOfficeAddins().find((item) => item.id === id);
}

describe('local integrations', () => {
  const notify = vi.fn();
  const refreshPluginCards = vi.fn();
  const openLocalDetails = vi.fn();

  beforeEach(() => {
    setLocale('en');
    localStorage.clear();
    host.calls.length = 0;
    host.replies = {};
    confirmed.answer = true;
    notify.mockClear();
    refreshPluginCards.mockClear();
    addins.configureLocalIntegrations({ notify, refreshPluginCards, openLocalDetails, openSettings: vi.fn() });
  });

  it('lists the four entries in order, the Chrome one disabled while its state is unknown', () => {
    localStorage.setItem('word-plugin-installed', '1');
    const entries = addins.renderOfficeAddins();
    expect(entries.map((item) => [item.id, item.logo, item.enabled])).toEqual([
      ['conn-excel', '/logos/excel.svg', false], ['conn-word', '/logos/word.svg', true],
      ['conn-powerpoint', '/logos/powerpoint.svg', false], ['conn-chrome', '/logos/chrome.svg', false],
    ]);
    expect(entries[3].disabled).toBe(true);
    expect(addins.getChromeExtensionState().statusKey).toBe('settings.chrome_ext_status_loading');
  });

  it('installs an add-in, keeps its flag and redraws; a refused removal puts the checkbox back', async () => {
    host.replies.excel_plugin_install = 'Excel 插件已安装';
    const checkbox = { checked: true };
    await entry('conn-excel').onToggle(checkbox);
    expect(localStorage.getItem('excel-plugin-installed')).toBe('1');
    expect(notify).toHaveBeenCalledWith('success', 'Excel Add-in', ['Excel 插件已安装']);
    expect(refreshPluginCards).toHaveBeenCalledTimes(1);
    confirmed.answer = false;
    const removing = { checked: false };
    await entry('conn-excel').onToggle(removing);
    expect(removing.checked).toBe(true);
    expect(host.calls.map(([name]) => name).filter((name) => name.includes('plugin'))).toEqual(['excel_plugin_install']);
  });

  it('puts the checkbox back and says why when the host fails', async () => {
    host.replies.ppt_plugin_install = new Error('no Office');
    const checkbox = { checked: true };
    await entry('conn-powerpoint').onToggle(checkbox);
    expect(checkbox.checked).toBe(false);
    expect(notify).toHaveBeenCalledWith('error', 'PowerPoint Add-in', ['Installation failed: no Office']);
    expect(localStorage.getItem('ppt-plugin-installed')).toBeNull();
  });

  it('reads the extension state, escapes its folder in the details and reports failed queries', async () => {
    host.replies.chrome_extension_path = '/home/u/<chrome>';
    host.replies.chrome_extension_status = true;
    const render = vi.fn();
    await addins.initChromeExtension(render, notify);
    expect(render).toHaveBeenCalledTimes(1);
    expect(addins.getChromeExtensionState()).toEqual({
      enabled: true, path: '/home/u/<chrome>', statusKey: 'settings.chrome_ext_ready', pathError: false,
    });
    const chrome = entry('conn-chrome');
    expect(chrome.disabled).toBe(false);
    expect(chrome.details).toContain('/home/u/&#60;chrome&#62;');
    expect(chrome.details).toContain('data-detail-action="chrome-open-settings"');
    host.replies.chrome_extension_status = new Error('denied');
    await addins.initChromeExtension(render, notify);
    expect(addins.getChromeExtensionState().statusKey).toBe('settings.chrome_ext_status_fail');
  });

  it('opens the folder, and names a failure of the settings page', async () => {
    host.replies.chrome_extension_path = '/ext/chrome';
    host.replies.chrome_extension_status = false;
    await addins.initChromeExtension(() => {}, notify);
    await addins.chromeDetailAction('chrome-open-folder');
    expect(host.calls).toContainEqual(['file_open', { filePath: '/ext/chrome' }]);
    host.replies.chrome_extension_open_settings = new Error('no Chrome');
    await addins.chromeDetailAction('chrome-open-settings');
    expect(notify).toHaveBeenLastCalledWith('error', 'Chrome Extension', ['Could not open Chrome extension settings: no Chrome']);
  });

  describe('the Chrome block in the plug-in hub', () => {
    let page;
    const clipboard = { writeText: vi.fn(async () => {}) };

    // The hub as the main window mounts it, with the Chrome card expanded.
    async function hubWithChrome(path, status = true) {
      host.replies.chrome_extension_path = path;
      host.replies.chrome_extension_status = status;
      await addins.initChromeExtension(() => {}, notify);
      const root = document.createElement('div');
      document.body.replaceChildren(root);
      const localPlugins = () => addins.renderOfficeAddins().map((item) => ({ ...item, details: () => item.details }));
      page = new PluginsPage(root, { localPlugins });
      page.show();
      page.openLocalDetails('conn-chrome');
      return root.querySelector('.plg-local[data-local-id="conn-chrome"] .chrome-ext-details');
    }

    beforeEach(() => {
      Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
      clipboard.writeText.mockClear();
    });
    afterEach(() => page?.hide());

    it('shows the state, the folder in a read-only field and the three buttons', async () => {
      const block = await hubWithChrome('/ext/<chrome>');
      expect(block.querySelector('.plg-status').textContent).toBe('Chrome extension ready');
      expect(block.querySelector('.plg-status').classList.contains('is-ready')).toBe(true);
      const field = block.querySelector('input.chrome-ext-path');
      expect([field.value, field.readOnly]).toEqual(['/ext/<chrome>', true]);
      expect([...block.querySelectorAll('[data-detail-action]')].map((button) => [button.dataset.detailAction, button.disabled]))
        .toEqual([['chrome-copy', false], ['chrome-open-folder', false], ['chrome-open-settings', false]]);
      expect(block.querySelector('[data-detail-action="chrome-open-settings"]').classList.contains('primary')).toBe(true);
    });

    it('without a folder path the copy and folder buttons are disabled and the field says why', async () => {
      const block = await hubWithChrome(new Error('no app data'), false);
      const field = block.querySelector('input.chrome-ext-path');
      expect([field.value, field.placeholder]).toEqual(['', 'Could not resolve the extension folder']);
      expect(block.querySelector('.plg-status').classList.contains('is-ready')).toBe(false);
      expect([...block.querySelectorAll('[data-detail-action]')].map((button) => button.disabled)).toEqual([true, true, false]);
    });

    it.each([
      ['chrome-copy', () => expect(clipboard.writeText).toHaveBeenCalledWith('/ext/chrome')],
      ['chrome-open-folder', () => expect(host.calls).toContainEqual(['file_open', { filePath: '/ext/chrome' }])],
      ['chrome-open-settings', () => expect(host.calls.map(([name]) => name)).toContain('chrome_extension_open_settings')],
    ])('a click on %s does its work', async (action, check) => {
      const block = await hubWithChrome('/ext/chrome');
      block.querySelector(`[data-detail-action="${action}"]`).click();
      await vi.waitFor(check);
    });
  });
});
