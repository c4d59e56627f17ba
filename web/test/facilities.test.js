import { describe, expect, it } from 'vitest';
import { fakeBridge, loadHost } from './support/host-fixture.js';

// What each page-side call sends to the host.
const calls = [
  [(h) => h.getCurrentWindow().show(), 'window.show', { label: 'preview-7' }],
  [(h) => h.getCurrentWindow().toggleMaximize(), 'window.internal_toggle_maximize', { label: 'preview-7' }],
  [(h) => new h.WindowHandle('main').setTitle('Hi'), 'window.set_title', { label: 'main', title: 'Hi' }],
  [(h) => new h.WindowHandle('main').requestUserAttention(), 'window.request_user_attention', { label: 'main', value: null }],
  [(h) => new h.WindowHandle('main').requestUserAttention(2), 'window.request_user_attention', { label: 'main', value: 2 }],
  [(h) => new h.WindowHandle('main').setSize(800, 600), 'window.set_size', { label: 'main', width: 800, height: 600 }],
  [(h) => new h.WindowHandle('main').isMaximized(), 'window.is_maximized', { label: 'main' }],
  [(h) => new h.WindowHandle('main').startDragging(), 'window.start_dragging', { label: 'main' }],
  [(h) => new h.WindowHandle('main').setFocus(), 'window.set_focus', { label: 'main' }],
  [(h) => h.appDataDir(), 'path.resolve_directory', { directory: 'AppData' }],
  [(h) => h.resourceDir(), 'path.resolve_directory', { directory: 'Resource' }],
  [(h) => h.join('a', 'b', 'c.txt'), 'path.join', { paths: ['a', 'b', 'c.txt'] }],
  [(h) => h.resolve('/a', '..', 'b'), 'path.resolve', { paths: ['/a', '..', 'b'] }],
  [(h) => h.basename('/a/b.txt', '.txt'), 'path.basename', { path: '/a/b.txt', ext: '.txt' }],
  [(h) => h.basename('/a/b.txt'), 'path.basename', { path: '/a/b.txt', ext: null }],
  [(h) => h.isAbsolute('a'), 'path.is_absolute', { path: 'a' }],
  [(h) => h.getVersion(), 'app.version', {}],
  [(h) => h.getIdentifier(), 'app.identifier', {}],
  [(h) => h.open({ multiple: true }), 'dialog.open', { options: { multiple: true } }],
  [(h) => h.save(), 'dialog.save', { options: {} }],
  [(h) => h.message('Sure?', { kind: 'warning', okLabel: 'Yes' }), 'dialog.message',
    { message: 'Sure?', title: null, kind: 'warning', okLabel: 'Yes', cancelLabel: null }],
  [(h) => h.openUrl('https://a.test/'), 'opener.open_url', { url: 'https://a.test/' }],
  [(h) => h.revealItemInDir('/tmp/x'), 'opener.reveal_item_in_dir', { path: '/tmp/x' }],
  [(h) => h.mkdir('/tmp/x'), 'fs.mkdir', { path: '/tmp/x', recursive: false }],
  [(h) => h.mkdir('/tmp/x', { recursive: true }), 'fs.mkdir', { path: '/tmp/x', recursive: true }],
  [(h) => h.writeFile('/tmp/x', new Uint8Array([0, 255, 7])), 'fs.write_file', { path: '/tmp/x', data: [0, 255, 7] }],
  [(h) => h.exit(3), 'process.exit', { code: 3 }],
  [(h) => h.relaunch(), 'process.restart', {}],
];

describe('facility calls', () => {
  it.each(calls)('%# sends %s', async (call, cmd, args) => {
    const bridge = fakeBridge(() => ({ ok: true, value: null }), 'preview-7');
    const host = await loadHost({ bridge });
    await call(host);
    expect(bridge.calls).toEqual([{ cmd, args }]);
  });

  it('returns file bytes as a Uint8Array', async () => {
    const host = await loadHost({ bridge: fakeBridge(() => ({ ok: true, value: [0, 128, 255] })) });
    const bytes = await host.readFile('/tmp/x');
    expect(bytes).toBeInstanceOf(Uint8Array);
    expect([...bytes]).toEqual([0, 128, 255]);
  });

  it('maps the window list to handles', async () => {
    const host = await loadHost({ bridge: fakeBridge(() => ({ ok: true, value: ['main', 'canvas'] })) });
    const windows = await host.getAllWindows();
    expect(windows.map((w) => [w instanceof host.WindowHandle, w.label])).toEqual([[true, 'main'], [true, 'canvas']]);
  });
});

describe('WebviewWindow', () => {
  it('creates the window and resolves ready with the handle', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    const created = [];
    const preview = new host.WebviewWindow('preview-1', { url: '/preview.html?file=a', title: 'a', width: 900, height: 700 });
    preview.once('created', (handle) => created.push(handle.label));
    await expect(preview.ready).resolves.toBe(preview);
    expect(created).toEqual(['preview-1']);
    expect(bridge.calls).toEqual([{
      cmd: 'webview.create_webview_window',
      args: { options: { label: 'preview-1', url: '/preview.html?file=a', title: 'a', width: 900, height: 700 } },
    }]);
  });

  it('rejects ready with the host error text and reports it to error callbacks', async () => {
    const refusal = 'a window with label "canvas" already exists';
    const host = await loadHost({ bridge: fakeBridge(() => ({ ok: false, error: refusal })) });
    const canvas = new host.WebviewWindow('canvas', { url: '/canvas.html' });
    const errors = [];
    canvas.once('error', (text) => errors.push(text));
    await expect(canvas.ready).rejects.toBe(refusal);
    expect(errors).toEqual([refusal]);
  });

  it('finds an open window by label without creating one', async () => {
    const bridge = fakeBridge(() => ({ ok: true, value: ['main', 'canvas'] }));
    const host = await loadHost({ bridge });
    const canvas = await host.WebviewWindow.getByLabel('canvas');
    expect(canvas).toBeInstanceOf(host.WebviewWindow);
    expect(canvas.label).toBe('canvas');
    await expect(canvas.ready).resolves.toBe(canvas);
    expect(await host.WebviewWindow.getByLabel('preview-9')).toBeNull();
    expect(bridge.calls.map((call) => call.cmd)).toEqual(['window.get_all_windows', 'window.get_all_windows']);
  });
});
