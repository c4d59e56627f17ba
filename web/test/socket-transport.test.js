import { describe, expect, it } from 'vitest';
import { FakeSocket, loadHost, settle, track } from './support/host-fixture.js';

describe('harness socket transport', () => {
  it('connects to /ipc on the page host with the token and window label', async () => {
    const host = await loadHost({ url: '/canvas?token=a%20b&window=canvas-2', socket: true });
    expect(FakeSocket.instances).toHaveLength(1);
    expect(FakeSocket.last().url).toBe(`ws://${location.host}/ipc?token=a%20b&window=canvas-2`);
    expect(host.currentWindowLabel()).toBe('canvas-2');
  });

  it('labels the page "main" when the query names no window', async () => {
    const host = await loadHost({ url: '/?token=t', socket: true });
    expect(FakeSocket.last().url).toBe(`ws://${location.host}/ipc?token=t&window=main`);
    expect(host.currentWindowLabel()).toBe('main');
  });

  it('queues calls made before the socket opens and sends them in order on open', async () => {
    const host = await loadHost({ url: '/?token=t&window=settings', socket: true });
    const socket = FakeSocket.last();
    host.invoke('get_brand_config');
    host.invoke('window.title', { label: 'settings' });
    expect(socket.sent).toEqual([]);
    socket.open();
    expect(socket.sent).toEqual([
      { id: 1, window: 'settings', cmd: 'get_brand_config', args: {} },
      { id: 2, window: 'settings', cmd: 'window.title', args: { label: 'settings' } },
    ]);
    host.invoke('app.version');
    expect(socket.sent[2]).toEqual({ id: 3, window: 'settings', cmd: 'app.version', args: {} });
  });

  it('matches replies to calls by id, whatever order they arrive in', async () => {
    const host = await loadHost({ url: '/?token=t', socket: true });
    const socket = FakeSocket.last();
    socket.open();
    const first = track(host.invoke('one'));
    const second = host.invoke('two');
    const third = host.invoke('three');
    socket.receive({ id: 3, ok: true, value: { n: 3 } });
    socket.receive({ id: 2, ok: false, error: 'two failed' });
    await expect(third).resolves.toEqual({ n: 3 });
    await expect(second).rejects.toBe('two failed');
    await settle();
    expect(first.settled).toBe(false);
    socket.receive({ id: 99, ok: true, value: 'stray' });
    socket.receive({ id: 1, ok: true, value: null });
    await settle();
    expect(first).toEqual({ settled: true, value: null });
  });

  it.each([
    'Command no_such_command not found',
    'Command window.set_title not allowed by ACL',
    '文件不存在: "/tmp/a b"\nsecond line',
    '',
  ])('rejects with the host error text unchanged: %j', async (text) => {
    const host = await loadHost({ url: '/?token=t', socket: true });
    const socket = FakeSocket.last();
    socket.open();
    const call = host.invoke('anything');
    socket.receive({ id: 1, ok: false, error: text });
    const error = await call.catch((reason) => reason);
    expect(error).toBe(text);
  });

  it('rejects every pending and queued call when the socket closes, and every later call', async () => {
    const host = await loadHost({ url: '/?token=t', socket: true });
    const socket = FakeSocket.last();
    const queued = host.invoke('queued');
    socket.close();
    await expect(queued).rejects.toBe('IPC connection closed');
    await expect(host.invoke('later')).rejects.toBe('IPC connection closed');

    const next = await loadHost({ url: '/?token=t', socket: true });
    const openSocket = FakeSocket.last();
    openSocket.open();
    const sent = next.invoke('sent');
    openSocket.close();
    await expect(sent).rejects.toBe('IPC connection closed');
  });

  it('routes channel messages and events that arrive between replies', async () => {
    const host = await loadHost({ url: '/?token=t', socket: true });
    const socket = FakeSocket.last();
    socket.open();
    const received = [];
    const channel = new host.Channel((message) => received.push(message));
    const call = host.invoke('count_to', { n: 2, onEvent: channel });
    expect(socket.sent[0].args.onEvent).toEqual({ __channel: channel.id });
    socket.receive({ channel: channel.id, message: 1 });
    socket.receive('not json');
    socket.receive({ channel: channel.id, message: 2 });
    socket.receive({ id: 1, ok: true, value: 'done' });
    await expect(call).resolves.toBe('done');
    expect(received).toEqual([1, 2]);
  });
});
