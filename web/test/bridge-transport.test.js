import { describe, expect, it, vi } from 'vitest';
import { batchingBridge, deliverFromHost, fakeBridge, loadHost, settle, track } from './support/host-fixture.js';

describe('desktop bridge transport', () => {
  it('posts the call as JSON text and resolves with the value', async () => {
    const bridge = fakeBridge(() => ({ ok: true, value: { name: 'Kestrine' } }), 'preview-42');
    const host = await loadHost({ url: '/?token=ignored&window=main', bridge });
    await expect(host.invoke('get_brand_config', { locale: 'en' })).resolves.toEqual({ name: 'Kestrine' });
    expect(bridge.calls).toEqual([{ cmd: 'get_brand_config', args: { locale: 'en' } }]);
    expect(host.currentWindowLabel()).toBe('preview-42');
  });

  it('rejects with the error text itself, not an Error object', async () => {
    const bridge = fakeBridge(() => ({ ok: false, error: 'Command fs.remove not allowed by ACL' }));
    const host = await loadHost({ bridge });
    const error = await host.invoke('fs.remove', { path: '/x' }).catch((reason) => reason);
    expect(error).toBe('Command fs.remove not allowed by ACL');
  });

  it('turns a failing post into its message text', async () => {
    const bridge = Object.freeze({ label: 'main', post: async () => { throw new Error('web view gone'); } });
    const host = await loadHost({ bridge });
    await expect(host.invoke('app.version')).rejects.toBe('web view gone');
  });

  it('defines a non-enumerable delivery global that feeds channels and events', async () => {
    const host = await loadHost({ bridge: fakeBridge() });
    expect(typeof globalThis.__KESTRINE_DELIVER__).toBe('function');
    expect(Object.keys(globalThis)).not.toContain('__KESTRINE_DELIVER__');

    const progress = [];
    const channel = new host.Channel((message) => progress.push(message));
    await host.invoke('download_update', { onEvent: channel });
    const seen = [];
    await host.listen('browser-view:navigated', (event) => seen.push(event));
    deliverFromHost({ channel: channel.id, message: { downloaded: 10 } });
    deliverFromHost({ event: 'browser-view:navigated', payload: { url: 'https://a.test/' } });
    deliverFromHost({ channel: channel.id, message: { downloaded: 20 } });
    expect(progress).toEqual([{ downloaded: 10 }, { downloaded: 20 }]);
    expect(seen).toEqual([{ event: 'browser-view:navigated', payload: { url: 'https://a.test/' } }]);
  });

  it('answers a delivery with the channel handler\'s promise, fulfilled even when it rejects', async () => {
    const host = await loadHost({ bridge: fakeBridge() });
    const reported = [];
    vi.stubGlobal('reportError', (error) => reported.push(error.message));
    let finish;
    const busy = new host.Channel(() => new Promise((resolve) => { finish = resolve; }));
    const failing = new host.Channel(async () => { throw new Error('view gone'); });
    const plain = new host.Channel(() => 7);
    const answer = deliverFromHost({ channel: busy.id, message: {} });
    let settled = false;
    answer.then(() => { settled = true; });
    await Promise.resolve();
    expect(settled).toBe(false);
    finish();
    await answer;
    expect(settled).toBe(true);
    await expect(deliverFromHost({ channel: failing.id, message: {} })).resolves.toBeUndefined();
    expect(reported).toEqual(['view gone']);
    expect(deliverFromHost({ channel: plain.id, message: {} })).toBeUndefined();
    expect(deliverFromHost({ channel: 9999, message: {} })).toBeUndefined();
    vi.unstubAllGlobals();
  });
});

describe('desktop bridge transport with batches', () => {
  it('sends the calls made while a post is on its way together, in order, and settles each by its id', async () => {
    const bridge = batchingBridge();
    const host = await loadHost({ bridge });
    const first = track(host.invoke('gw_bridge_send', { message: 'a' }));
    const later = ['b', 'c', 'd'].map((message) => track(host.invoke('gw_bridge_send', { message })));
    await settle();
    expect(bridge.posts.map((post) => post.calls.map((call) => call.args.message))).toEqual([['a']]);
    const [{ id: firstId }] = bridge.posts[0].calls;
    bridge.reply(0, [{ id: firstId, ok: true, value: 'sent a' }]);
    await settle();
    expect(first).toMatchObject({ settled: true, value: 'sent a' });
    expect(bridge.posts[1].calls.map((call) => [call.cmd, call.args.message])).toEqual(
      [['gw_bridge_send', 'b'], ['gw_bridge_send', 'c'], ['gw_bridge_send', 'd']]);
    const [b, c, d] = bridge.posts[1].calls.map((call) => call.id);
    bridge.reply(1, [{ id: c, ok: false, error: 'Bridge not connected' }]);
    await settle();
    expect(later.map((call) => call.settled)).toEqual([false, true, false]);
    expect(later[1].error).toBe('Bridge not connected');
    deliverFromHost([{ id: d, ok: true, value: 'late d' }, { id: b, ok: true, value: 'late b' }]);
    await settle();
    expect(later.map((call) => call.value)).toEqual(['late b', undefined, 'late d']);
  });

  it('delivers a batch in its order: channel messages and events among the answers', async () => {
    const bridge = batchingBridge();
    const host = await loadHost({ bridge });
    const seen = [];
    const channel = new host.Channel((message) => seen.push(`channel ${message}`));
    const listening = host.listen('browser-view:navigated', ({ payload }) => seen.push(`event ${payload}`));
    await settle();
    bridge.reply(0, [{ id: bridge.posts[0].calls[0].id, ok: true, value: 1 }]);
    await listening;
    const connecting = host.invoke('gw_bridge_connect', { onEvent: channel });
    await settle();
    const [call] = bridge.posts[1].calls;
    expect(call.args.onEvent).toEqual({ __channel: channel.id });
    bridge.reply(1);
    connecting.then(() => seen.push('answer'));
    deliverFromHost([
      { channel: channel.id, message: 'welcome' },
      { event: 'browser-view:navigated', payload: 'x' },
      { id: call.id, ok: true, value: null },
      { channel: channel.id, message: 'frame' },
    ]);
    await connecting;
    expect(seen).toEqual(['channel welcome', 'event x', 'channel frame', 'answer']);
  });

  it('rejects every call of a post that fails or is refused, and goes on with the next', async () => {
    const bridge = batchingBridge();
    const host = await loadHost({ bridge });
    const lost = track(host.invoke('a'));
    const refused = [track(host.invoke('b')), track(host.invoke('c'))];
    await settle();
    bridge.refuse(0, new Error('web view gone'));
    await settle();
    expect(lost.error).toBe('web view gone');
    bridge.posts[1].resolve(JSON.stringify({ ok: false, error: 'Command batch not allowed by ACL' }));
    await settle();
    expect(refused.map((call) => call.error)).toEqual(['Command batch not allowed by ACL', 'Command batch not allowed by ACL']);
    const after = track(host.invoke('d'));
    await settle();
    bridge.reply(2, [{ id: bridge.posts[2].calls[0].id, ok: true, value: 'fine' }]);
    await settle();
    expect(after.value).toBe('fine');
  });
});

describe('bytes in channel messages', () => {
  const toBase64 = (bytes) => Buffer.from(bytes).toString('base64');
  const everyValue = Uint8Array.from({ length: 256 }, (_, value) => value);
  const randomBytes = (size) => Uint8Array.from({ length: size }, (_, index) => (index * 2654435761 + 97) >>> 24);
  const cases = [
    ['no bytes', new Uint8Array(0)],
    ['every byte value', everyValue],
    ['invalid UTF-8', Uint8Array.from([0xff, 0xfe, 0xc3, 0x28, 0xe2, 0x82, 0xf0, 0x9f, 0x98, 0x80, 0xed, 0xa0, 0x80, 0xc0, 0xaf])],
    ['a 1 MiB burst', randomBytes(1 << 20)],
  ];

  it.each(cases)('reach the handler exactly as a Uint8Array: %s', async (_, bytes) => {
    const host = await loadHost({ bridge: batchingBridge() });
    const seen = [];
    const channel = new host.Channel((message) => seen.push(message));
    deliverFromHost([{ channel: channel.id, message: { kind: 'data', data: toBase64(bytes) }, base64: 'data' }]);
    expect(seen).toHaveLength(1);
    expect(seen[0].kind).toBe('data');
    expect(seen[0].data).toBeInstanceOf(Uint8Array);
    expect(Buffer.from(seen[0].data).equals(Buffer.from(bytes))).toBe(true);
  });

  it('leaves messages without the marker as they came', async () => {
    const host = await loadHost({ bridge: batchingBridge() });
    const seen = [];
    const channel = new host.Channel((message) => seen.push(message));
    deliverFromHost({ channel: channel.id, message: { kind: 'data', data: 'AAE=' } });
    expect(seen).toEqual([{ kind: 'data', data: 'AAE=' }]);
  });
});

describe('without a host', () => {
  it('rejects every call and defines no delivery global', async () => {
    const host = await loadHost({ url: '/?window=canvas' });
    await expect(host.invoke('app.version')).rejects.toBe('Kestrine host is not available');
    await expect(host.getVersion()).rejects.toBe('Kestrine host is not available');
    expect(globalThis.__KESTRINE_DELIVER__).toBeUndefined();
    expect(host.currentWindowLabel()).toBe('canvas');
  });
});
