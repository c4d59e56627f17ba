import { describe, expect, it } from 'vitest';
import { deliverFromHost, fakeBridge, loadHost } from './support/host-fixture.js';

describe('Channel', () => {
  it('numbers channels per page from 1', async () => {
    const host = await loadHost({ bridge: fakeBridge() });
    expect([new host.Channel().id, new host.Channel().id, new host.Channel().id]).toEqual([1, 2, 3]);
    const reloaded = await loadHost({ bridge: fakeBridge() });
    expect(new reloaded.Channel().id).toBe(1);
  });

  it('travels as {"__channel": id} wherever it sits in the arguments', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    const output = new host.Channel();
    const exit = new host.Channel();
    await host.invoke('terminal_spawn', { onOutput: output, hooks: { exit, list: [exit] }, cols: 80 });
    expect(bridge.calls[0].args).toEqual({
      onOutput: { __channel: 1 },
      hooks: { exit: { __channel: 2 }, list: [{ __channel: 2 }] },
      cols: 80,
    });
  });

  it('hands each channel only its own messages, in arrival order, even after the call answered', async () => {
    const host = await loadHost({ bridge: fakeBridge() });
    const a = new host.Channel();
    const b = new host.Channel();
    const got = { a: [], b: [] };
    a.onmessage = (message) => got.a.push(message);
    b.onmessage = (message) => got.b.push(message);
    await host.invoke('start', { a, b });
    for (let i = 1; i <= 5; i++) deliverFromHost({ channel: i % 2 ? a.id : b.id, message: i });
    deliverFromHost({ channel: 77, message: 'nobody' });
    expect(got).toEqual({ a: [1, 3, 5], b: [2, 4] });
  });

  it('keeps delivering when a handler throws', async () => {
    const host = await loadHost({ bridge: fakeBridge() });
    const errors = [];
    globalThis.reportError = (error) => errors.push(error.message);
    const seen = [];
    const channel = new host.Channel((message) => {
      seen.push(message);
      if (message === 1) throw new Error('handler broke');
    });
    deliverFromHost({ channel: channel.id, message: 1 });
    deliverFromHost({ channel: channel.id, message: 2 });
    delete globalThis.reportError;
    expect(seen).toEqual([1, 2]);
    expect(errors).toEqual(['handler broke']);
  });
});
