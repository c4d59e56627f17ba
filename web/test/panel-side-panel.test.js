import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

let createSidePanel;
let placeAddMenu;
let overlay;
let t;

const KEY = 'kestrine-panel-layout';

function recordingProvider(kind, extra = {}) {
  const calls = [];
  return {
    kind,
    icon: '<svg></svg>',
    titleKey: `panel.pane_${kind}`,
    singleton: false,
    calls,
    mount: (body, pane) => calls.push(['mount', pane.id]),
    unmount: (body, pane, reason) => calls.push(['unmount', pane.id, reason]),
    onVisibilityChange: (visible, pane) => calls.push(['visible', pane.id, visible]),
    ...extra,
  };
}

function skeleton() {
  document.body.innerHTML = `
    <div id="tabbar"><div id="add-row"><button id="add"></button></div></div>
    <div id="host"></div>
    <div id="empty" hidden></div>`;
}

function makePanel({ providers, defaultKinds = ['artifacts'], initialScope = null } = {}) {
  return createSidePanel({
    tabBar: document.getElementById('tabbar'),
    bodyHost: document.getElementById('host'),
    addButton: document.getElementById('add'),
    emptyState: document.getElementById('empty'),
    defaultKinds,
    initialScope,
    providers,
  });
}

const tabs = () => [...document.querySelectorAll('#tabbar .panel-tab')].map((tab) => ({
  id: tab.dataset.paneId, kind: tab.dataset.paneKind, active: tab.classList.contains('active'),
}));
const stored = (scope = 'none') => JSON.parse(localStorage.getItem(`${KEY}:${scope}`));
const store = (scope, layout) => localStorage.setItem(`${KEY}:${scope}`, JSON.stringify(layout));

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  skeleton();
  ({ createSidePanel, placeAddMenu } = await import('../src/panel/side-panel.js'));
  overlay = await import('../src/panel/overlay.js');
  ({ t } = await import('../src/i18n/index.js'));
});

afterEach(() => {
  document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
  vi.restoreAllMocks();
});

describe('layout loading and storage', () => {
  it('starts a first run with one active artifacts pane and stores it for the scope "none"', () => {
    const artifacts = recordingProvider('artifacts');
    makePanel({ providers: [artifacts, recordingProvider('files')] });
    const [tab] = tabs();
    expect(tabs()).toHaveLength(1);
    expect(tab).toMatchObject({ kind: 'artifacts', active: true });
    expect(tab.id).toMatch(/^artifacts-[0-9a-z]+-1$/);
    expect(stored()).toEqual({ panes: [{ id: tab.id, kind: 'artifacts' }], activeId: tab.id });
    expect(artifacts.calls).toEqual([['mount', tab.id], ['visible', tab.id, true]]);
    expect(document.getElementById('tabbar').lastElementChild.id).toBe('add-row');
  });

  it.each([
    ['unknown kind, duplicate id and a dangling activeId',
      { panes: [{ id: 'x-1', kind: 'nope' }, { id: 'f-1', kind: 'files', extra: 1 }, { id: 'f-1', kind: 'artifacts' }, { id: 'a-1', kind: 'artifacts' }], activeId: 'x-1' },
      { panes: [{ id: 'f-1', kind: 'files' }, { id: 'a-1', kind: 'artifacts' }], activeId: 'f-1' }],
    ['a saved active pane that is kept',
      { panes: [{ id: 'f-1', kind: 'files' }, { id: 'a-1', kind: 'artifacts' }], activeId: 'a-1' },
      { panes: [{ id: 'f-1', kind: 'files' }, { id: 'a-1', kind: 'artifacts' }], activeId: 'a-1' }],
    ['entries that are not records or lack a text id',
      { panes: [null, 'files', { id: '', kind: 'files' }, { id: 7, kind: 'files' }, { id: 'f-2', kind: 'files' }], activeId: 3 },
      { panes: [{ id: 'f-2', kind: 'files' }], activeId: 'f-2' }],
  ])('repairs a stored layout with %s', (_name, saved, repaired) => {
    store('s1', saved);
    makePanel({ providers: [recordingProvider('artifacts'), recordingProvider('files')], initialScope: 's1' });
    expect(stored('s1')).toEqual(repaired);
  });

  it.each([
    ['an empty list', JSON.stringify({ panes: [], activeId: null })],
    ['no panes array', JSON.stringify({ activeId: 'a' })],
    ['only unknown kinds', JSON.stringify({ panes: [{ id: 'b-1', kind: 'browser' }] })],
  ])('falls back to the default layout for %s, without a warning', (_name, text) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(`${KEY}:none`, text);
    makePanel({ providers: [recordingProvider('artifacts')] });
    expect(tabs().map((tab) => tab.kind)).toEqual(['artifacts']);
    expect(warn).not.toHaveBeenCalled();
  });

  it('warns about unparsable text and about storage that cannot be read or written, and keeps working', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    localStorage.setItem(`${KEY}:none`, '{not json');
    const panel = makePanel({ providers: [recordingProvider('artifacts'), recordingProvider('files')] });
    expect(warn.mock.calls[0][0]).toBe('[Panel] Ignoring unreadable saved layout:');
    expect(tabs()).toHaveLength(1);

    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => { throw new Error('quota'); });
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('denied'); });
    panel.open('files');
    expect(tabs().map((tab) => tab.kind)).toEqual(['artifacts', 'files']);
    expect(warn.mock.calls.map((call) => call[0])).toContain('[Panel] Layout not saved:');
    panel.setScope('s2');
    expect(tabs().map((tab) => tab.kind)).toEqual(['artifacts']);
    expect(warn.mock.calls.filter((call) => call[0] === '[Panel] Ignoring unreadable saved layout:')).toHaveLength(2);
  });
});

describe('tabs', () => {
  function threeTabs() {
    const files = recordingProvider('files');
    const panel = makePanel({ providers: [recordingProvider('artifacts'), files] });
    const second = panel.open('files');
    const third = panel.open('files');
    return { panel, files, ids: [tabs()[0].id, second.id, third.id] };
  }

  it('closing the active middle tab activates its right neighbour, the active last tab its left one', () => {
    const { panel, ids } = threeTabs();
    panel.activate(ids[1]);
    panel.close(ids[1]);
    expect(tabs().find((tab) => tab.active).id).toBe(ids[2]);
    panel.close(ids[2]);
    expect(tabs()).toEqual([{ id: ids[0], kind: 'artifacts', active: true }]);
  });

  it('closing an inactive tab keeps the active one', () => {
    const { panel, ids } = threeTabs();
    panel.close(ids[0]);
    expect(tabs().map((tab) => [tab.id, tab.active])).toEqual([[ids[1], false], [ids[2], true]]);
  });

  it('closing the only tab shows the empty state and stores an empty list; the scope comes back with the default', () => {
    const panel = makePanel({ providers: [recordingProvider('artifacts')], initialScope: 's1' });
    panel.close(tabs()[0].id);
    expect(document.getElementById('empty').hidden).toBe(false);
    expect(document.getElementById('host').hidden).toBe(true);
    expect(stored('s1')).toEqual({ panes: [], activeId: null });
    panel.setScope('s2');
    panel.setScope('s1');
    expect(tabs().map((tab) => tab.kind)).toEqual(['artifacts']);
    expect(document.getElementById('empty').hidden).toBe(true);
  });

  it('clicks activate, the close button closes without activating, a middle click closes', () => {
    const { files, ids } = threeTabs();
    const tabOf = (id) => document.querySelector(`.panel-tab[data-pane-id="${id}"]`);
    tabOf(ids[1]).click();
    expect(tabs().find((tab) => tab.active).id).toBe(ids[1]);
    files.calls.length = 0;
    tabOf(ids[2]).querySelector('.panel-tab-close').click();
    expect(files.calls).toEqual([['unmount', ids[2], 'closed']]);
    expect(tabs().find((tab) => tab.active).id).toBe(ids[1]);
    const middle = new MouseEvent('auxclick', { button: 1, bubbles: true, cancelable: true });
    tabOf(ids[1]).dispatchEvent(middle);
    expect(middle.defaultPrevented).toBe(true);
    expect(tabs().map((tab) => tab.id)).toEqual([ids[0]]);
  });

  it('keeps one pane of a singleton kind and never lists it in the add menu', () => {
    const changes = recordingProvider('changes', { singleton: true, showInAddMenu: false });
    const panel = makePanel({ providers: [recordingProvider('artifacts'), recordingProvider('files'), changes] });
    const first = panel.open('changes');
    panel.activate(tabs()[0].id);
    expect(panel.open('changes')).toBe(first);
    expect(tabs().filter((tab) => tab.kind === 'changes')).toEqual([{ id: first.id, kind: 'changes', active: true }]);
    expect(panel.open('browser')).toBeNull();
    document.getElementById('add').click();
    const items = [...document.querySelectorAll('.panel-add-menu .panel-add-item')];
    expect(items.map((item) => [item.dataset.kind, item.disabled])).toEqual([['artifacts', false], ['files', false]]);
  });

  it('ensure activates the first pane of a kind and opens one when there is none', () => {
    const panel = makePanel({ providers: [recordingProvider('artifacts'), recordingProvider('files')] });
    const opened = panel.ensure('files');
    panel.open('files');
    expect(panel.ensure('files')).toEqual(opened);
    expect(tabs().find((tab) => tab.active).id).toBe(opened.id);
    expect(panel.has('files')).toBe(true);
    panel.close('unknown');
    panel.activate('unknown');
    expect(tabs()).toHaveLength(3);
  });

  it('shows the tab of a pane whose hooks throw, and logs each failure', () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const broken = recordingProvider('files', {
      mount: () => { throw new Error('mount'); },
      unmount: () => { throw new Error('unmount'); },
      onVisibilityChange: () => { throw new Error('visible'); },
      title: () => '',
    });
    const panel = makePanel({ providers: [recordingProvider('artifacts'), broken] });
    const pane = panel.open('files');
    expect(document.querySelector(`.panel-tab[data-pane-id="${pane.id}"] .panel-tab-label`).textContent).toBe('');
    panel.close(pane.id);
    expect(error.mock.calls.map((call) => call[0])).toEqual([
      '[Panel] Pane mount failed:', '[Panel] Pane visibility handler failed:', '[Panel] Pane unmount failed:', '[Panel] Pane unmount failed:',
    ]);
    expect(tabs()).toHaveLength(1);
  });
});

describe('scopes', () => {
  it('suspends the panes of a scope and mounts them again with the same ids when it returns', () => {
    const artifacts = recordingProvider('artifacts');
    const files = recordingProvider('files');
    const panel = makePanel({ providers: [artifacts, files], initialScope: 'A' });
    const artifactsA = tabs()[0].id;
    const filesA = panel.open('files').id;
    files.calls.length = 0;
    artifacts.calls.length = 0;

    panel.setScope('B');
    expect(files.calls).toEqual([['visible', filesA, false], ['unmount', filesA, 'suspended']]);
    expect(artifacts.calls[0]).toEqual(['unmount', artifactsA, 'suspended']);
    expect(panel.scope()).toBe('B');
    expect(tabs().map((tab) => tab.kind)).toEqual(['artifacts']);
    expect(tabs()[0].id).not.toBe(artifactsA);

    files.calls.length = 0;
    panel.setScope('A');
    expect(tabs().map((tab) => [tab.id, tab.active])).toEqual([[artifactsA, false], [filesA, true]]);
    expect(files.calls).toEqual([['mount', filesA], ['visible', filesA, true]]);
    expect(stored('B').panes.map((pane) => pane.kind)).toEqual(['artifacts']);
    files.calls.length = 0;
    panel.setScope('A');
    expect(files.calls).toEqual([]);
  });
});

describe('add menu', () => {
  const button = (left, top, width = 24, height = 24) => ({ left, top, right: left + width, bottom: top + height });

  it.each([
    ['room below', button(900, 40), { top: 68, left: 764 }],
    ['near the bottom edge: above the button', button(900, 700), { top: 496, left: 764 }],
    ['near the left edge: 8 px from it', button(10, 40), { top: 68, left: 8 }],
    ['taller than the window: 8 px from the top', { left: 500, top: 100, right: 524, bottom: 124 }, { top: 8, left: 364 }, 900],
  ])('places the menu with %s', (_name, rect, expected, menuHeight = 200) => {
    expect(placeAddMenu({ button: rect, menuWidth: 160, menuHeight, viewportWidth: 1280, viewportHeight: 800 })).toEqual(expected);
  });

  it('lists the kinds in provider order, disables an open singleton, opens the chosen kind and holds the overlay while open', () => {
    const heard = [];
    overlay.onPanelOverlayChange((open) => heard.push(open));
    const terminal = recordingProvider('terminal', { singleton: true });
    const panel = makePanel({ providers: [recordingProvider('artifacts'), recordingProvider('files'), terminal] });
    panel.open('terminal');
    const addButton = document.getElementById('add');
    addButton.click();
    const menu = document.querySelector('body > .panel-add-menu');
    expect(menu.getAttribute('role')).toBe('menu');
    const items = [...menu.querySelectorAll('.panel-add-item')];
    expect(items.map((item) => item.querySelector('.panel-add-item-label').textContent)).toEqual(['panel.pane_artifacts', 'panel.pane_files', 'panel.pane_terminal'].map((key) => t(key)));
    expect(items.map((item) => item.dataset.kind)).toEqual(['artifacts', 'files', 'terminal']);
    expect(items[2].disabled).toBe(true);
    expect(items[2].title).toBe(t('panel.already_open'));
    expect(addButton.getAttribute('aria-expanded')).toBe('true');
    expect(overlay.isPanelOverlayOpen()).toBe(true);

    items[1].click();
    expect(document.querySelector('.panel-add-menu')).toBeNull();
    expect(addButton.getAttribute('aria-expanded')).toBe('false');
    expect(tabs().at(-1)).toMatchObject({ kind: 'files', active: true });
    expect(heard).toEqual([true, false]);
  });

  it('closes on the add button again, on a click elsewhere, on Escape and on a language change', () => {
    makePanel({ providers: [recordingProvider('artifacts')] });
    const addButton = document.getElementById('add');
    const closers = [
      () => addButton.click(),
      () => document.getElementById('host').click(),
      () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' })),
      () => document.dispatchEvent(new CustomEvent('locale-changed', { detail: 'en' })),
    ];
    for (const close of closers) {
      addButton.click();
      expect(document.querySelectorAll('.panel-add-menu')).toHaveLength(1);
      close();
      expect(document.querySelector('.panel-add-menu')).toBeNull();
      expect(overlay.isPanelOverlayOpen()).toBe(false);
    }
  });

  it('re-reads every tab text when a provider announces a title change', () => {
    let title = 'first';
    makePanel({ providers: [recordingProvider('artifacts', { title: () => title })] });
    title = 'second';
    document.dispatchEvent(new CustomEvent('kestrine:pane-title-changed'));
    const tab = document.querySelector('.panel-tab');
    expect(tab.querySelector('.panel-tab-label').textContent).toBe('second');
    expect(tab.title).toBe('second');
  });
});
