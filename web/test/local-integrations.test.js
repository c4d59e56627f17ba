import { beforeEach, describe, expect, it, vi } from 'vitest';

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
    expect(chrome.details).toContain('data-action="chrome-open-settings"');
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
});
