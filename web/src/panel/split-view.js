// Sizing of the main window's side panel (collapse, dragged width, fill mode, auto-hide,
// auto-fill on narrow windows) and the two-part split view that panes use in their bodies.

import { element } from '../util/dom.js';
import { readStored, writeStored } from './storage.js';

const WIDTH_KEY = 'artifacts-panel-width';
const SIDEBAR_WIDTH_KEY = 'sidebar-width';
const FILL_KEY = 'artifacts-panel-fill';
const FILL_HEALED_KEY = 'artifacts-panel-fill-healed';
const AUTOHIDE_KEY = 'artifacts-autohide-enabled';
const AUTOHIDE_THRESHOLD_KEY = 'artifacts-autohide-threshold';

const AUTOHIDE_THRESHOLDS = [150, 200, 260, 320];
const DEFAULT_AUTOHIDE_THRESHOLD = 200;
const SIDEBAR_MIN = 180;
const SIDEBAR_MAX = 480;
const PANEL_MIN = 180;
const DEFAULT_PANEL_WIDTH = 280;
const CHAT_MIN = 200;
const HANDLES_ALLOWANCE = 8;

const WIDTH_TEXT = /^\d+(?:\.\d+)?$/;

// True while fill mode is on only because the window is too narrow for both.
let autoFill = false;
let changesController = null;

const byId = (id) => document.getElementById(id);
const panelElement = () => byId('artifacts-panel');
const isCollapsed = (element) => Boolean(element?.classList.contains('collapsed'));
const renderedWidth = (element) => element?.getBoundingClientRect().width ?? 0;

// The Git changes pane controller hears every collapse and expand.
export function setChangesPaneController(controller) {
  changesController = controller;
}

export function storedPanelWidth() {
  return readStored(WIDTH_KEY);
}

export function setPanelExpanded(panel, expanded, width) {
  if (!panel) return;
  panel.classList.toggle('collapsed', !expanded);
  const text = typeof width === 'string' || typeof width === 'number' ? String(width).trim() : '';
  panel.style.width = expanded && WIDTH_TEXT.test(text) ? `${text}px` : '';
}

export function isFillPreferred() {
  return readStored(FILL_KEY) === '1' || autoFill;
}

function isAutoHideEnabled() {
  return readStored(AUTOHIDE_KEY) !== '0';
}

export function autoHideThreshold() {
  const stored = Number(readStored(AUTOHIDE_THRESHOLD_KEY));
  return AUTOHIDE_THRESHOLDS.includes(stored) ? stored : DEFAULT_AUTOHIDE_THRESHOLD;
}

function applyFillMode(fill, persist = true) {
  const panel = panelElement();
  const effective = Boolean(fill) && Boolean(panel) && !isCollapsed(panel);
  panel?.classList.toggle('fill', effective);
  byId('workspace')?.classList.toggle('chat-hidden', effective);
  if (effective) panel.style.width = '';
  if (persist) writeStored(FILL_KEY, fill ? '1' : '0');
}

export function syncPanelToggle() {
  const expanded = !isCollapsed(panelElement());
  try {
    changesController?.visibilityChanged();
  } catch (error) {
    console.error('[Panel] Changes pane visibility update failed:', error);
  }
  for (const id of ['artifacts-toggle', 'panel-toggle-btn']) {
    const button = byId(id);
    if (!button) continue;
    button.classList.toggle('active', expanded);
    button.setAttribute('aria-pressed', String(expanded));
  }
  applyFillMode(isFillPreferred(), false);
  fillWhenTooNarrow(expanded);
}

// A panel expanded in a window already too narrow for it fills it, as a narrowing window would.
// Its width is read from what it is expanding to: while it widens it is still drawn narrower.
function fillWhenTooNarrow(expanded) {
  const panel = panelElement();
  if (!expanded || !panel || isFillPreferred()) return;
  const width = Number.parseFloat(panel.style.width) || DEFAULT_PANEL_WIDTH;
  if (chatRoomFor(width) >= CHAT_MIN) return;
  autoFill = true;
  applyFillMode(true, false);
}

function togglePanel() {
  const panel = panelElement();
  if (!panel) return;
  setPanelExpanded(panel, isCollapsed(panel), storedPanelWidth());
  syncPanelToggle();
}

// Width left to the conversation beside a panel of the given width.
function chatRoomFor(panelWidth) {
  const sidebar = byId('sidebar');
  const sidebarWidth = !sidebar || isCollapsed(sidebar) ? 0 : renderedWidth(sidebar);
  return window.innerWidth - sidebarWidth - HANDLES_ALLOWANCE - panelWidth;
}

// ---- dragging the sidebar and panel handles

function moveSidebar(drag, candidate) {
  drag.element.style.width = `${Math.min(SIDEBAR_MAX, Math.max(SIDEBAR_MIN, candidate))}px`;
}

function movePanel(drag, candidate) {
  if (isAutoHideEnabled() && candidate < autoHideThreshold()) {
    drag.collapsed = true;
    drag.finish();
    setPanelExpanded(drag.element, false);
    syncPanelToggle();
    return;
  }
  if (chatRoomFor(candidate) < CHAT_MIN) {
    if (!drag.fill) {
      drag.fill = true;
      applyFillMode(true);
    }
    return;
  }
  if (drag.fill) {
    drag.fill = false;
    autoFill = false;
    applyFillMode(false);
  }
  drag.element.style.width = `${Math.max(PANEL_MIN, candidate)}px`;
}

function startHandleDrag(event, handle, element, side) {
  if (!element || isCollapsed(element)) return;
  event.preventDefault();
  const startX = event.clientX;
  const startWidth = renderedWidth(element);
  const savedTransition = element.style.transition;
  const drag = { element, fill: side === 'panel' && element.classList.contains('fill'), collapsed: false, finish: null };
  const onMove = (move) => {
    const dx = move.clientX - startX;
    if (side === 'sidebar') moveSidebar(drag, startWidth + dx);
    else movePanel(drag, startWidth - dx);
  };
  const end = () => {
    document.removeEventListener('mousemove', onMove);
    document.removeEventListener('mouseup', onUp);
    handle.classList.remove('active');
    document.body.classList.remove('resizing');
    element.style.transition = savedTransition;
  };
  const onUp = () => {
    end();
    if (drag.collapsed || drag.fill) return;
    writeStored(side === 'sidebar' ? SIDEBAR_WIDTH_KEY : WIDTH_KEY, String(Math.round(renderedWidth(element))));
  };
  drag.finish = end;
  handle.classList.add('active');
  document.body.classList.add('resizing');
  element.style.transition = 'none';
  document.addEventListener('mousemove', onMove);
  document.addEventListener('mouseup', onUp);
}

function wireHandle(handleId, elementId, side) {
  const handle = byId(handleId);
  if (!handle) return;
  handle.addEventListener('mousedown', (event) => startHandleDrag(event, handle, byId(elementId), side));
}

// ---- narrow windows

// The style sheet's width of a panel nobody has dragged.
function defaultPanelWidth(panel) {
  const declared = Number.parseFloat(getComputedStyle(panel).getPropertyValue('--progress-panel-width'));
  return Number.isFinite(declared) && declared > 0 ? declared : DEFAULT_PANEL_WIDTH;
}

function onWindowResize() {
  const panel = panelElement();
  if (document.hidden || window.innerWidth < 320 || window.innerHeight < 200 || !panel || isCollapsed(panel)) return;
  const stored = Number(storedPanelWidth());
  const hasStoredWidth = Number.isFinite(stored) && stored > 0;
  const width = hasStoredWidth ? stored : defaultPanelWidth(panel);
  if (autoFill) {
    if (chatRoomFor(width) >= CHAT_MIN) {
      autoFill = false;
      applyFillMode(false, false);
      panel.style.width = hasStoredWidth ? `${width}px` : '';
    }
    return;
  }
  if (readStored(FILL_KEY) === '1') return;
  if (chatRoomFor(renderedWidth(panel)) < CHAT_MIN) {
    autoFill = true;
    applyFillMode(true, false);
  }
}

// ---- auto-hide settings controls

export function wireAutoHideControls(root = document) {
  const toggle = root.querySelector('#panel-autohide-toggle');
  const select = root.querySelector('#panel-autohide-threshold');
  if (!toggle || !select) return;
  const row = root.querySelector('#panel-autohide-threshold-item');
  const render = () => {
    const enabled = isAutoHideEnabled();
    toggle.checked = enabled;
    select.value = String(autoHideThreshold());
    select.disabled = !enabled;
    row?.classList.toggle('settings-item-disabled', !enabled);
  };
  toggle.addEventListener('change', () => {
    writeStored(AUTOHIDE_KEY, toggle.checked ? '1' : '0');
    render();
  });
  select.addEventListener('change', () => writeStored(AUTOHIDE_THRESHOLD_KEY, select.value));
  render();
}

// ---- page load

function healFillChoice() {
  if (readStored(FILL_HEALED_KEY) === '1') return;
  writeStored(FILL_KEY, '0');
  writeStored(FILL_HEALED_KEY, '1');
}

// Runs once per page: the stored sizes, the handles, the toggle buttons and window resizes.
export function initPanelSizing() {
  healFillChoice();
  const sidebarWidth = readStored(SIDEBAR_WIDTH_KEY);
  const sidebar = byId('sidebar');
  if (sidebar && sidebarWidth) sidebar.style.width = `${sidebarWidth}px`;
  const panel = panelElement();
  setPanelExpanded(panel, !isCollapsed(panel), storedPanelWidth());
  syncPanelToggle();
  wireHandle('sidebar-resize-handle', 'sidebar', 'sidebar');
  wireHandle('artifacts-resize-handle', 'artifacts-panel', 'panel');
  for (const id of ['artifacts-toggle', 'panel-toggle-btn']) byId(id)?.addEventListener('click', togglePanel);
  window.addEventListener('resize', onWindowResize);
  wireAutoHideControls();
}

// ---- split view

function readRatio(storageKey, fallback) {
  const stored = storageKey ? readStored(storageKey) : null;
  if (stored === null || stored.trim() === '') return fallback;
  const ratio = Number(stored);
  return Number.isFinite(ratio) && ratio > 0 && ratio < 1 ? ratio : fallback;
}

export function createSplitView(container, options = {}) {
  const {
    storageKey, defaultRatio = 0.4, rowBreakpoint = 640, minPrimaryPx = 120, minSecondaryPx = 160,
  } = options;
  const root = element('div', 'split-view');
  const primary = element('div', 'split-primary');
  const divider = element('div', 'split-divider');
  const secondary = element('div', 'split-secondary');
  root.append(primary, divider, secondary);
  container.append(root);

  let ratio = readRatio(storageKey, defaultRatio);
  let orientation = 'column';
  const applyRatio = () => { primary.style.flex = `0 0 ${(ratio * 100).toFixed(2)}%`; };
  const applyOrientation = () => {
    orientation = container.getBoundingClientRect().width >= rowBreakpoint ? 'row' : 'column';
    root.classList.toggle('row', orientation === 'row');
    root.classList.toggle('column', orientation === 'column');
  };
  applyRatio();
  applyOrientation();

  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(applyOrientation) : null;
  observer?.observe(container);

  divider.addEventListener('mousedown', (event) => {
    event.preventDefault();
    const row = orientation === 'row';
    const box = root.getBoundingClientRect();
    const size = row ? box.width : box.height;
    if (size <= 0) return;
    const lo = minPrimaryPx / size;
    const hi = Math.max(lo, 1 - minSecondaryPx / size);
    const bodyClasses = ['split-resizing', row ? 'split-resizing-row' : 'split-resizing-column'];
    const onMove = (move) => {
      const offset = row ? move.clientX - box.left : move.clientY - box.top;
      ratio = Math.min(hi, Math.max(lo, offset / size));
      applyRatio();
    };
    const onUp = () => {
      document.removeEventListener('mousemove', onMove);
      document.removeEventListener('mouseup', onUp);
      divider.classList.remove('active');
      document.body.classList.remove(...bodyClasses);
      if (storageKey) writeStored(storageKey, ratio.toFixed(4));
    };
    divider.classList.add('active');
    document.body.classList.add(...bodyClasses);
    document.addEventListener('mousemove', onMove);
    document.addEventListener('mouseup', onUp);
  });

  return {
    root,
    primary,
    secondary,
    dispose() {
      observer?.disconnect();
      root.remove();
    },
  };
}
