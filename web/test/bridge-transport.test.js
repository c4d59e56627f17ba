import { describe, expect, it, vi } from 'vitest';
import { deliverFromHost, fakeBridge, loadHost } from './support/host-fixture.js';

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

describe('without a host', () => {
  it('rejects every call and defines no delivery global', async () => {
    const host = await loadHost({ url: '/?window=canvas' });
    await expect(host.invoke('app.version')).rejects.toBe('Kestrine host is not available');
    await expect(host.getVersion()).rejects.toBe('Kestrine host is not available');
    expect(globalThis.__KESTRINE_DELIVER__).toBeUndefined();
    expect(host.currentWindowLabel()).toBe('canvas');
  });
});
