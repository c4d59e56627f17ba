// The side panel's pane manager: tabs, the add-pane menu, singleton kinds, one saved layout
// per scope, and suspension of a scope's panes while another scope is shown.

import { t } from '../i18n/index.js';
import { element, textElement } from '../util/dom.js';
import { PANE_TITLE_CHANGED } from './events.js';
import { acquirePanelOverlay, releasePanelOverlay } from './overlay.js';

const PANEL_LAYOUT_KEY = 'kestrine-panel-layout';

const MENU_GAP = 4;
const MENU_MARGIN = 8;

const CLOSE_ICON = '<svg width="11" height="11" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><line x1="18" y1="6" x2="6" y2="18"/><line x1="6" y1="6" x2="18" y2="18"/></svg>';

// A pane kind's icon, given by its provider as SVG markup.
function providerIcon(className, provider) {
  const icon = element('span', className);
  icon.innerHTML = provider.icon ?? '';
  return icon;
}

let paneCounter = 0;

function newPaneId(kind) {
  paneCounter += 1;
  return `${kind}-${Date.now().toString(36)}-${paneCounter}`;
}

const clamp = (value, low, high) => Math.max(low, Math.min(high, value));

// Below the button when there is room, else above; right edges aligned; kept off the window edges.
export function placeAddMenu({ button, menuWidth, menuHeight, viewportWidth, viewportHeight }) {
  const roomBelow = viewportHeight - button.bottom;
  const wanted = roomBelow >= menuHeight + MENU_MARGIN ? button.bottom + MENU_GAP : button.top - menuHeight - MENU_GAP;
  const top = clamp(wanted, MENU_MARGIN, viewportHeight - menuHeight - MENU_MARGIN);
  const left = clamp(button.right - menuWidth, MENU_MARGIN, viewportWidth - menuWidth - MENU_MARGIN);
  return { top, left };
}

function callHook(message, hook) {
  try {
    hook();
  } catch (error) {
    console.error(message, error);
  }
}

function layoutText(layout) {
  return JSON.stringify({ panes: layout.panes.map(({ id, kind }) => ({ id, kind })), activeId: layout.activeId });
}

// The entries of a parsed layout that still make sense: known kinds, unique non-empty ids.
function keptPanes(saved, providers) {
  if (!saved || typeof saved !== 'object' || !Array.isArray(saved.panes)) return [];
  const seen = new Set();
  const kept = [];
  for (const entry of saved.panes) {
    if (!entry || typeof entry !== 'object') continue;
    const { id, kind } = entry;
    if (typeof id !== 'string' || id === '' || seen.has(id)) continue;
    if (typeof kind !== 'string' || !providers.has(kind)) continue;
    seen.add(id);
    kept.push({ id, kind });
  }
  return kept;
}

export function createSidePanel(options) {
  const {
    tabBar, bodyHost, addButton, emptyState, defaultKinds = [], initialScope = null,
    providers: providerList = [], storageKey = PANEL_LAYOUT_KEY,
  } = options;
  const providers = new Map(providerList.map((provider) => [provider.kind, provider]));
  const addRow = addButton.parentElement ?? addButton;
  const mounted = new Map();
  let scope = initialScope ?? null;
  let layout = loadLayout(scope);
  let menu = null;

  function entryKey(forScope) {
    return `${storageKey}:${forScope ?? 'none'}`;
  }

  function defaultLayout() {
    const panes = defaultKinds.filter((kind) => providers.has(kind)).map((kind) => ({ id: newPaneId(kind), kind }));
    return { panes, activeId: panes[0]?.id ?? null };
  }

  function loadLayout(forScope) {
    let saved;
    try {
      const text = localStorage.getItem(entryKey(forScope));
      if (text === null) return defaultLayout();
      saved = JSON.parse(text);
    } catch (error) {
      console.warn('[Panel] Ignoring unreadable saved layout:', error);
      return defaultLayout();
    }
    const panes = keptPanes(saved, providers);
    if (panes.length === 0) return defaultLayout();
    const activeId = typeof saved.activeId === 'string' && panes.some((pane) => pane.id === saved.activeId)
      ? saved.activeId : panes[0].id;
    return { panes, activeId };
  }

  function saveLayout() {
    try {
      localStorage.setItem(entryKey(scope), layoutText(layout));
    } catch (error) {
      console.warn('[Panel] Layout not saved:', error);
    }
  }

  const paneById = (id) => layout.panes.find((pane) => pane.id === id);

  function tabText(record, pane) {
    let title;
    try {
      title = record.provider.title?.(pane);
    } catch (error) {
      console.error('[Panel] Pane title failed:', error);
    }
    return title === null || title === undefined ? t(record.provider.titleKey) : String(title);
  }

  function buildTab(pane, provider) {
    const tab = document.createElement('div');
    tab.className = 'panel-tab';
    tab.setAttribute('role', 'tab');
    tab.dataset.paneId = pane.id;
    tab.dataset.paneKind = pane.kind;
    const icon = providerIcon('panel-tab-icon', provider);
    const label = element('span', 'panel-tab-label');
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'panel-tab-close';
    close.innerHTML = CLOSE_ICON;
    tab.append(icon, label, close);
    tab.addEventListener('click', () => activate(pane.id));
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      closePane(pane.id);
    });
    tab.addEventListener('auxclick', (event) => {
      if (event.button !== 1) return;
      event.preventDefault();
      closePane(pane.id);
    });
    return { tab, label, close };
  }

  function mountPane(pane) {
    const provider = providers.get(pane.kind);
    const body = document.createElement('div');
    body.className = 'panel-pane-body';
    body.dataset.paneId = pane.id;
    const record = { ...buildTab(pane, provider), body, provider, visible: false };
    mounted.set(pane.id, record);
    callHook('[Panel] Pane mount failed:', () => provider.mount(body, pane));
    return record;
  }

  function unmountPane(id, reason) {
    const record = mounted.get(id);
    if (!record) return;
    const pane = paneById(id) ?? { id, kind: record.provider.kind };
    if (record.visible) {
      record.visible = false;
      callHook('[Panel] Pane unmount failed:', () => record.provider.onVisibilityChange?.(false, pane));
    }
    callHook('[Panel] Pane unmount failed:', () => record.provider.unmount?.(record.body, pane, reason));
    record.tab.remove();
    record.body.remove();
    mounted.delete(id);
  }

  function renderTab(record, pane) {
    const text = tabText(record, pane);
    const active = pane.id === layout.activeId;
    record.label.textContent = text;
    record.tab.title = text;
    record.close.title = t('panel.close_pane');
    record.tab.classList.toggle('active', active);
    record.tab.setAttribute('aria-selected', String(active));
  }

  function render() {
    layout.panes = layout.panes.filter((pane) => providers.has(pane.kind));
    if (!paneById(layout.activeId)) layout.activeId = layout.panes[0]?.id ?? null;
    for (const id of [...mounted.keys()]) if (!paneById(id)) unmountPane(id, 'closed');
    const empty = layout.panes.length === 0;
    emptyState.hidden = !empty;
    bodyHost.hidden = empty;
    for (const pane of layout.panes) {
      const record = mounted.get(pane.id) ?? mountPane(pane);
      tabBar.append(record.tab);
      bodyHost.append(record.body);
      renderTab(record, pane);
      const active = pane.id === layout.activeId;
      record.body.classList.toggle('panel-body-inactive', !active);
      if (record.visible !== active) {
        record.visible = active;
        callHook('[Panel] Pane visibility handler failed:', () => record.provider.onVisibilityChange?.(active, pane));
      }
    }
    tabBar.append(addRow);
    saveLayout();
  }

  function renderTitles() {
    for (const pane of layout.panes) {
      const record = mounted.get(pane.id);
      if (record) renderTab(record, pane);
    }
  }

  function open(kind) {
    const provider = providers.get(kind);
    if (!provider) return null;
    const existing = layout.panes.find((pane) => pane.kind === kind);
    if (provider.singleton && existing) {
      activate(existing.id);
      return existing;
    }
    const pane = { id: newPaneId(kind), kind };
    layout.panes.push(pane);
    layout.activeId = pane.id;
    render();
    return pane;
  }

  function ensure(kind) {
    const existing = layout.panes.find((pane) => pane.kind === kind);
    if (!existing) return open(kind);
    activate(existing.id);
    return existing;
  }

  function closePane(id) {
    const index = layout.panes.findIndex((pane) => pane.id === id);
    if (index < 0) return;
    let nextActive = layout.activeId;
    if (layout.activeId === id) nextActive = layout.panes[index + 1]?.id ?? layout.panes[index - 1]?.id ?? null;
    layout.panes.splice(index, 1);
    unmountPane(id, 'closed');
    layout.activeId = nextActive;
    render();
  }

  function activate(id) {
    if (!paneById(id) || layout.activeId === id) return;
    layout.activeId = id;
    render();
  }

  function setScope(nextScope) {
    const target = nextScope ?? null;
    if (target === scope) return;
    saveLayout();
    for (const pane of layout.panes) unmountPane(pane.id, 'suspended');
    scope = target;
    layout = loadLayout(scope);
    render();
  }

  // ---- add menu

  function menuItem(provider) {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'panel-add-item';
    item.setAttribute('role', 'menuitem');
    item.dataset.kind = provider.kind;
    const icon = providerIcon('panel-add-item-icon', provider);
    const label = textElement('span', 'panel-add-item-label', t(provider.titleKey));
    item.append(icon, label);
    if (provider.singleton && has(provider.kind)) {
      item.disabled = true;
      item.title = t('panel.already_open');
    }
    item.addEventListener('click', () => {
      closeMenu();
      open(provider.kind);
    });
    return item;
  }

  function openMenu() {
    menu = document.createElement('div');
    menu.className = 'panel-add-menu';
    menu.setAttribute('role', 'menu');
    for (const provider of providerList) if (provider.showInAddMenu !== false) menu.append(menuItem(provider));
    menu.style.visibility = 'hidden';
    document.body.append(menu);
    const box = menu.getBoundingClientRect();
    const { top, left } = placeAddMenu({
      button: addButton.getBoundingClientRect(),
      menuWidth: box.width,
      menuHeight: box.height,
      viewportWidth: window.innerWidth,
      viewportHeight: window.innerHeight,
    });
    menu.style.top = `${top}px`;
    menu.style.left = `${left}px`;
    menu.style.visibility = '';
    addButton.setAttribute('aria-expanded', 'true');
    acquirePanelOverlay();
  }

  function closeMenu() {
    if (!menu) return;
    menu.remove();
    menu = null;
    releasePanelOverlay();
    addButton.setAttribute('aria-expanded', 'false');
  }

  addButton.addEventListener('click', (event) => {
    event.stopPropagation();
    if (menu) closeMenu();
    else openMenu();
  });
  document.addEventListener('click', (event) => {
    if (menu && !menu.contains(event.target)) closeMenu();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeMenu();
  });
  document.addEventListener('locale-changed', () => {
    closeMenu();
    renderTitles();
  });
  document.addEventListener(PANE_TITLE_CHANGED, renderTitles);

  function has(kind) {
    return layout.panes.some((pane) => pane.kind === kind);
  }

  render();

  return {
    open,
    ensure,
    close: closePane,
    activate,
    has,
    setScope,
    scope: () => scope,
    refresh: render,
  };
}
