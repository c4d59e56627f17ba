import { beforeEach, describe, expect, it, vi } from 'vitest';

let sizing;

const setWindow = (width, height = 800) => {
  Object.defineProperty(window, 'innerWidth', { value: width, configurable: true });
  Object.defineProperty(window, 'innerHeight', { value: height, configurable: true });
};

// jsdom lays nothing out: an element's rendered width is its inline width, else its default.
function sized(element, fallback) {
  element.getBoundingClientRect = () => {
    const width = Number.parseFloat(element.style.width);
    return { left: 0, top: 0, width: Number.isFinite(width) ? width : fallback, height: 600 };
  };
}

function skeleton() {
  document.body.innerHTML = `
    <aside id="sidebar"></aside><div id="sidebar-resize-handle"></div>
    <main id="workspace"></main>
    <div id="artifacts-resize-handle"></div><aside id="artifacts-panel" class="artifacts-panel collapsed"></aside>
    <button id="artifacts-toggle"></button><button id="panel-toggle-btn"></button>`;
  sized(document.getElementById('sidebar'), 240);
  sized(document.getElementById('artifacts-panel'), 280);
}

const panel = () => document.getElementById('artifacts-panel');
const workspace = () => document.getElementById('workspace');
const mouse = (target, type, clientX, clientY = 0) => target.dispatchEvent(new MouseEvent(type, { clientX, clientY, bubbles: true, cancelable: true }));

// Drags the panel handle from x = 1000 by the given steps, leaving the button down unless `release`.
function dragPanel(steps, { release = true } = {}) {
  const handle = document.getElementById('artifacts-resize-handle');
  mouse(handle, 'mousedown', 1000);
  for (const dx of steps) mouse(document, 'mousemove', 1000 + dx);
  if (release) mouse(document, 'mouseup', 1000 + steps.at(-1));
}

beforeEach(async () => {
  vi.resetModules();
  localStorage.clear();
  setWindow(1280);
  skeleton();
  sizing = await import('../src/panel/split-view.js');
});

describe('expanding and collapsing', () => {
  it.each([
    ['420', '420px'],
    [' 420.5 ', '420.5px'],
    ['abc', ''],
    [undefined, ''],
    ['-5', ''],
  ])('expands with the stored width %j as an inline width of %j', (width, inline) => {
    sizing.setPanelExpanded(panel(), true, width);
    expect(panel().classList.contains('collapsed')).toBe(false);
    expect(panel().style.width).toBe(inline);
    sizing.setPanelExpanded(panel(), false, '420');
    expect(panel().classList.contains('collapsed')).toBe(true);
    expect(panel().style.width).toBe('');
  });

  it('toggles from either button, marks both, tells the changes controller and applies a stored fill choice', () => {
    localStorage.setItem('artifacts-panel-fill-healed', '1');
    localStorage.setItem('artifacts-panel-width', '420');
    const controller = { visibilityChanged: vi.fn() };
    sizing.setChangesPaneController(controller);
    sizing.initPanelSizing();
    expect(panel().classList.contains('collapsed')).toBe(true);
    document.getElementById('panel-toggle-btn').click();
    expect(panel().style.width).toBe('420px');
    for (const id of ['artifacts-toggle', 'panel-toggle-btn']) {
      expect(document.getElementById(id).classList.contains('active')).toBe(true);
      expect(document.getElementById(id).getAttribute('aria-pressed')).toBe('true');
    }
    localStorage.setItem('artifacts-panel-fill', '1');
    document.getElementById('artifacts-toggle').click();
    expect(document.getElementById('artifacts-toggle').getAttribute('aria-pressed')).toBe('false');
    expect(panel().classList.contains('fill')).toBe(false);
    document.getElementById('artifacts-toggle').click();
    expect(panel().classList.contains('fill')).toBe(true);
    expect(workspace().classList.contains('chat-hidden')).toBe(true);
    expect(panel().style.width).toBe('');
    expect(controller.visibilityChanged).toHaveBeenCalledTimes(4);
  });

  it('resets a fill choice stored before the one-time reset, and only once', () => {
    localStorage.setItem('artifacts-panel-fill', '1');
    localStorage.setItem('sidebar-width', '300');
    sizing.initPanelSizing();
    expect(localStorage.getItem('artifacts-panel-fill')).toBe('0');
    expect(localStorage.getItem('artifacts-panel-fill-healed')).toBe('1');
    expect(document.getElementById('sidebar').style.width).toBe('300px');
    expect(sizing.isFillPreferred()).toBe(false);
  });
});

describe('dragging the panel handle', () => {
  beforeEach(() => {
    localStorage.setItem('artifacts-panel-width', '300');
    sizing.setPanelExpanded(panel(), true, '300');
    sizing.initPanelSizing();
  });

  it('collapses a panel dragged under the auto-hide threshold and keeps the stored width', () => {
    dragPanel([-20, 110]);
    expect(panel().classList.contains('collapsed')).toBe(true);
    expect(document.body.classList.contains('resizing')).toBe(false);
    expect(localStorage.getItem('artifacts-panel-width')).toBe('300');
    mouse(document, 'mousemove', 900);
    expect(panel().classList.contains('collapsed')).toBe(true);
  });

  it.each([[110, '190px', '190'], [150, '180px', '180']])('with auto-hide off a drag by %i px gives %s', (dx, inline, stored) => {
    localStorage.setItem('artifacts-autohide-enabled', '0');
    dragPanel([dx], { release: false });
    expect(document.body.classList.contains('resizing')).toBe(true);
    expect(panel().style.transition).toBe('none');
    expect(panel().style.width).toBe(inline);
    mouse(document, 'mouseup', 1000 + dx);
    expect(document.body.classList.contains('resizing')).toBe(false);
    expect(panel().style.transition).toBe('');
    expect(localStorage.getItem('artifacts-panel-width')).toBe(stored);
  });

  it('fills when the conversation would get under 200 px, and leaves fill when dragged back in the same drag', () => {
    dragPanel([-600], { release: false });
    expect(panel().classList.contains('fill')).toBe(true);
    expect(workspace().classList.contains('chat-hidden')).toBe(true);
    expect(localStorage.getItem('artifacts-panel-fill')).toBe('1');
    mouse(document, 'mousemove', 800);
    expect(panel().classList.contains('fill')).toBe(false);
    expect(localStorage.getItem('artifacts-panel-fill')).toBe('0');
    expect(panel().style.width).toBe('500px');
    mouse(document, 'mouseup', 800);
    expect(localStorage.getItem('artifacts-panel-width')).toBe('500');
  });

  it('stores no width when the drag ends in fill mode', () => {
    dragPanel([-700]);
    expect(panel().classList.contains('fill')).toBe(true);
    expect(localStorage.getItem('artifacts-panel-width')).toBe('300');
  });

  it('holds the sidebar within 180 to 480 px and stores its width', () => {
    const handle = document.getElementById('sidebar-resize-handle');
    mouse(handle, 'mousedown', 240);
    mouse(document, 'mousemove', 900);
    expect(document.getElementById('sidebar').style.width).toBe('480px');
    mouse(document, 'mousemove', 0);
    mouse(document, 'mouseup', 0);
    expect(localStorage.getItem('sidebar-width')).toBe('180');
  });
});

describe('narrow windows', () => {
  it('fills while the window is too narrow without touching the stored choice, and restores the stored width after', () => {
    localStorage.setItem('artifacts-panel-width', '420');
    sizing.initPanelSizing();
    sizing.setPanelExpanded(panel(), true, '420');
    sizing.syncPanelToggle();
    setWindow(800);
    window.dispatchEvent(new Event('resize'));
    expect(panel().classList.contains('fill')).toBe(true);
    expect(localStorage.getItem('artifacts-panel-fill')).toBe('0');
    setWindow(1000);
    window.dispatchEvent(new Event('resize'));
    expect(panel().classList.contains('fill')).toBe(false);
    expect(workspace().classList.contains('chat-hidden')).toBe(false);
    expect(panel().style.width).toBe('420px');
  });

  it('fills a window already too narrow when the panel is expanded in it, as after a restart', () => {
    localStorage.setItem('artifacts-panel-width', '580');
    setWindow(800);
    sizing.initPanelSizing();
    sizing.setPanelExpanded(panel(), true, sizing.storedPanelWidth());
    sizing.syncPanelToggle();
    expect(panel().classList.contains('fill')).toBe(true);
    expect(panel().style.width).toBe('');
    expect(localStorage.getItem('artifacts-panel-fill')).toBe('0');
  });

  it('without a stored width, leaves auto-fill only once the default width fits, and then at the default width', () => {
    sizing.initPanelSizing();
    sizing.setPanelExpanded(panel(), true, null);
    sizing.syncPanelToggle();
    // Sidebar 240 px and 8 px of handles: 280 px of panel leave 200 px from a 728 px window.
    for (const [width, filled, inline] of [[700, true, ''], [720, true, ''], [728, false, ''], [1000, false, '']]) {
      setWindow(width);
      window.dispatchEvent(new Event('resize'));
      expect([width, panel().classList.contains('fill'), panel().style.width]).toEqual([width, filled, inline]);
    }
    expect(localStorage.getItem('artifacts-panel-width')).toBe(null);
  });

  it('leaves a user fill choice and a collapsed panel alone', () => {
    sizing.initPanelSizing();
    setWindow(700);
    window.dispatchEvent(new Event('resize'));
    expect(panel().classList.contains('fill')).toBe(false);
    localStorage.setItem('artifacts-panel-fill', '0');
    sizing.setPanelExpanded(panel(), true, '420');
    setWindow(300);
    window.dispatchEvent(new Event('resize'));
    expect(panel().classList.contains('fill')).toBe(false);
  });
});

describe('auto-hide settings', () => {
  function controls() {
    document.body.insertAdjacentHTML('beforeend', `
      <input id="panel-autohide-toggle" type="checkbox">
      <div id="panel-autohide-threshold-item"><select id="panel-autohide-threshold">
        ${[150, 200, 260, 320].map((value) => `<option value="${value}">${value} px</option>`).join('')}
      </select></div>`);
    return {
      toggle: document.getElementById('panel-autohide-toggle'),
      select: document.getElementById('panel-autohide-threshold'),
      row: document.getElementById('panel-autohide-threshold-item'),
    };
  }

  it.each([['250', 200], ['320', 320], [null, 200]])('reads a stored threshold %j as %i', (value, expected) => {
    if (value !== null) localStorage.setItem('artifacts-autohide-threshold', value);
    expect(sizing.autoHideThreshold()).toBe(expected);
  });

  it('shows the stored values and disables the threshold while auto-hide is off', () => {
    localStorage.setItem('artifacts-autohide-threshold', '250');
    const { toggle, select, row } = controls();
    sizing.wireAutoHideControls();
    expect(toggle.checked).toBe(true);
    expect(select.value).toBe('200');
    toggle.checked = false;
    toggle.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('artifacts-autohide-enabled')).toBe('0');
    expect(select.disabled).toBe(true);
    expect(row.classList.contains('settings-item-disabled')).toBe(true);
    select.value = '320';
    select.dispatchEvent(new Event('change'));
    expect(localStorage.getItem('artifacts-autohide-threshold')).toBe('320');
  });
});

describe('split view', () => {
  function container(width) {
    const element = document.createElement('div');
    element.getBoundingClientRect = () => ({ left: 0, top: 0, width, height: 500 });
    document.body.append(element);
    return element;
  }

  it.each(['1', '0', '-0.2', 'x'])('ignores a stored ratio of %j in favour of the default', (value) => {
    localStorage.setItem('split-test', value);
    const view = sizing.createSplitView(container(800), { storageKey: 'split-test' });
    expect(view.primary.style.flex).toBe('0 0 40.00%');
  });

  it('starts as a column before layout and turns into a row at the first resize report of a wide container', () => {
    const observers = [];
    vi.stubGlobal('ResizeObserver', class {
      constructor(callback) { this.callback = callback; this.disconnect = vi.fn(); observers.push(this); }
      observe() {}
    });
    let width = 0;
    const host = document.createElement('div');
    host.getBoundingClientRect = () => ({ left: 0, top: 0, width, height: 400 });
    document.body.append(host);
    const view = sizing.createSplitView(host, {});
    expect([...view.root.children].map((child) => child.className)).toEqual(['split-primary', 'split-divider', 'split-secondary']);
    expect(view.root.classList.contains('column')).toBe(true);
    width = 640;
    observers[0].callback([]);
    expect(view.root.classList.contains('row')).toBe(true);
    expect(view.root.classList.contains('column')).toBe(false);
    view.dispose();
    expect(observers[0].disconnect).toHaveBeenCalled();
    expect(host.children).toHaveLength(0);
    vi.unstubAllGlobals();
  });

  it('holds a dragged ratio within its bounds and stores it with four decimals', () => {
    const host = container(800);
    const view = sizing.createSplitView(host, { storageKey: 'split-test', defaultRatio: 0.5 });
    view.root.getBoundingClientRect = () => ({ left: 0, top: 0, width: 800, height: 500 });
    const divider = view.root.querySelector('.split-divider');
    mouse(divider, 'mousedown', 400);
    expect(document.body.classList.contains('split-resizing-row')).toBe(true);
    mouse(document, 'mousemove', 10);
    expect(view.primary.style.flex).toBe('0 0 15.00%');
    mouse(document, 'mousemove', 790);
    expect(view.primary.style.flex).toBe('0 0 80.00%');
    mouse(document, 'mousemove', 333);
    mouse(document, 'mouseup', 333);
    expect(localStorage.getItem('split-test')).toBe('0.4163');
    expect(document.body.classList.contains('split-resizing')).toBe(false);
    expect(divider.classList.contains('active')).toBe(false);
  });
});
