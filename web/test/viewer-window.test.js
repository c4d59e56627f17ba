import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const host = vi.hoisted(() => ({ current: null, created: [], failCreation: null }));

vi.mock('../src/host/index.js', () => ({
  invoke: vi.fn(),
  getCurrentWindow: () => host.current,
  WebviewWindow: class {
    constructor(label, options) {
      this.label = label;
      this.options = options;
      host.created.push(this);
    }
    once(event, callback) {
      if (event === 'error' && host.failCreation) callback(host.failCreation);
    }
  },
}));

// A main window at `position` with `size` (physical pixels) on an optional monitor.
function mainWindow({ position = { x: 100, y: 50 }, size = { width: 1200, height: 800 }, scaleFactor = 1, monitor = null, failing = null } = {}) {
  const answer = (name, value) => () => (failing === name ? Promise.reject(`${name} failed`) : Promise.resolve(value));
  return {
    outerPosition: answer('outerPosition', position),
    outerSize: answer('outerSize', size),
    scaleFactor: answer('scaleFactor', scaleFactor),
    currentMonitor: answer('currentMonitor', monitor),
  };
}

const monitor = (x, y, width, height, scaleFactor = 1) => ({ scaleFactor, workArea: { position: { x, y }, size: { width, height } } });

async function freshModule() {
  vi.resetModules();
  return import('../src/viewer/preview-window.js');
}

beforeEach(() => {
  host.created.length = 0;
  host.failCreation = null;
  host.current = mainWindow();
});
afterEach(() => vi.restoreAllMocks());

describe('preview placement', () => {
  test.each([
    ['centred over a large main window', { position: { x: 100, y: 50 }, size: { width: 1200, height: 800 }, scaleFactor: 1 }, { x: 290, y: 140 }],
    ['24 px in from a small main window', { position: { x: 10, y: 10 }, size: { width: 600, height: 400 }, scaleFactor: 1 }, { x: 34, y: 34 }],
    ['physical pixels divided by the scale', { position: { x: 200, y: 100 }, size: { width: 2400, height: 1600 }, scaleFactor: 2 }, { x: 290, y: 140 }],
    ['pulled into the work area', {
      position: { x: 1800, y: 900 }, size: { width: 600, height: 400 }, scaleFactor: 1, monitor: monitor(0, 0, 1920, 1080),
    }, { x: 1084, y: 444 }],
    ['within a secondary monitor of another scale', {
      position: { x: 7000, y: 3000 }, size: { width: 800, height: 600 }, scaleFactor: 2, monitor: monitor(3840, 0, 3840, 2160, 2),
    }, { x: 3004, y: 444 }],
    ['at the top-left margin of a screen smaller than the preview', {
      position: { x: 300, y: 300 }, size: { width: 400, height: 300 }, scaleFactor: 1, monitor: monitor(0, 30, 800, 600),
    }, { x: 16, y: 46 }],
    ['rounded to whole pixels', { position: { x: 1, y: 1 }, size: { width: 1691, height: 1291 }, scaleFactor: 2 }, { x: 25, y: 25 }],
  ])('%s', async (_, measured, expected) => {
    const { previewPlacement } = await freshModule();
    expect(previewPlacement({ monitor: null, ...measured }, 0)).toEqual(expected);
  });

  test('the cascade steps 28 px six times, then starts again', async () => {
    const { openPreviewWindow } = await freshModule();
    host.current = mainWindow({ position: { x: 0, y: 0 }, size: { width: 820, height: 620 } });
    for (let i = 0; i < 7; i += 1) await openPreviewWindow(`/w/f${i}.txt`);
    expect(host.created.map(({ options }) => [options.x - 24, options.y - 24])).toEqual([0, 28, 56, 84, 112, 140, 0].map((n) => [n, n]));
  });
});

describe('opening a preview window', () => {
  test('a new undecorated window per request, with the path encoded as one URI component', async () => {
    const { openPreviewWindow } = await freshModule();
    const path = '/tmp/my notes #1?.md';
    await openPreviewWindow(path);
    await openPreviewWindow(path);
    const [first, second] = host.created;
    expect(first.label).toMatch(/^preview-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    expect(second.label).not.toBe(first.label);
    expect(first.options).toEqual({
      url: '/preview.html?file=%2Ftmp%2Fmy%20notes%20%231%3F.md',
      title: '📄 my notes #1?.md',
      width: 820,
      height: 620,
      minWidth: 400,
      minHeight: 300,
      x: 290,
      y: 140,
      preventOverflow: { width: 16, height: 16 },
      decorations: false,
      resizable: true,
      focus: true,
    });
    expect(new URLSearchParams(first.options.url.split('?')[1]).get('file')).toBe(path);
  });

  test('a failed query centres the window and still advances the cascade', async () => {
    const { openPreviewWindow } = await freshModule();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    host.current = mainWindow({ failing: 'currentMonitor' });
    await openPreviewWindow('C:\\docs\\plan.md');
    host.current = mainWindow();
    await openPreviewWindow('/w/b.md');
    expect(host.created[0].options).toMatchObject({ center: true, title: '📄 plan.md' });
    expect(host.created[0].options).not.toHaveProperty('x');
    expect(warn).toHaveBeenCalledWith('Failed to calculate preview window position, falling back to center:', 'currentMonitor failed');
    expect([host.created[1].options.x, host.created[1].options.y]).toEqual([290 + 28, 140 + 28]);
  });

  test('without random UUIDs the label is the time and the cascade count', async () => {
    const { openPreviewWindow } = await freshModule();
    vi.spyOn(Date, 'now').mockReturnValue(1700000000000);
    vi.stubGlobal('crypto', {});
    try {
      await openPreviewWindow('/w/a.txt');
      await openPreviewWindow('/w/b.txt');
    } finally {
      vi.unstubAllGlobals();
    }
    expect(host.created.map(({ label }) => label)).toEqual(['preview-1700000000000-0', 'preview-1700000000000-1']);
  });

  test('a creation failure goes to the log only', async () => {
    const { openPreviewWindow } = await freshModule();
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failCreation = 'a window with label preview-x already exists';
    await expect(openPreviewWindow('/w/a.txt')).resolves.toBeUndefined();
    expect(error).toHaveBeenCalledWith('Failed to create preview window:', 'a window with label preview-x already exists');
  });
});
