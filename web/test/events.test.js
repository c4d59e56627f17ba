import { describe, expect, it } from 'vitest';
import { deliverFromHost, fakeBridge, loadHost } from './support/host-fixture.js';

const eventCalls = (bridge) => bridge.calls.filter((call) => call.cmd.startsWith('event.'));

describe('events', () => {
  it('asks the host to listen and calls every local handler with {event, payload}', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    const first = [];
    const second = [];
    await host.listen('gateway:status', (event) => first.push(event));
    await host.listen('gateway:status', (event) => second.push(event));
    deliverFromHost({ event: 'gateway:status', payload: { up: true } });
    deliverFromHost({ event: 'other', payload: 1 });
    expect(first).toEqual([{ event: 'gateway:status', payload: { up: true } }]);
    expect(second).toEqual(first);
    expect(eventCalls(bridge)[0]).toEqual({ cmd: 'event.listen', args: { event: 'gateway:status' } });
  });

  it('tells the host to stop only when the last handler of an event goes', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    const handler = () => {};
    const unlistenA = await host.listen('tick', handler);
    const unlistenB = await host.listen('tick', handler);
    const unlistenOther = await host.listen('tock', handler);
    await unlistenA();
    await unlistenA();
    expect(eventCalls(bridge).filter((call) => call.cmd === 'event.unlisten')).toEqual([]);
    await unlistenB();
    await unlistenOther();
    expect(eventCalls(bridge).filter((call) => call.cmd === 'event.unlisten')).toEqual([
      { cmd: 'event.unlisten', args: { event: 'tick' } },
      { cmd: 'event.unlisten', args: { event: 'tock' } },
    ]);
  });

  it('stops calling a handler once unlistened, and listens again afresh', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    const seen = [];
    const unlisten = await host.listen('tick', (event) => seen.push(event.payload));
    deliverFromHost({ event: 'tick', payload: 1 });
    await unlisten();
    deliverFromHost({ event: 'tick', payload: 2 });
    await host.listen('tick', (event) => seen.push(event.payload * 10));
    deliverFromHost({ event: 'tick', payload: 3 });
    expect(seen).toEqual([1, 30]);
    expect(eventCalls(bridge).map((call) => call.cmd)).toEqual(['event.listen', 'event.unlisten', 'event.listen']);
  });

  it('drops the handler and rejects with the text when the host refuses to listen', async () => {
    const refusal = 'Command event.listen not allowed by ACL';
    const host = await loadHost({ bridge: fakeBridge(() => ({ ok: false, error: refusal })) });
    const seen = [];
    await expect(host.listen('tick', (event) => seen.push(event))).rejects.toBe(refusal);
    deliverFromHost({ event: 'tick', payload: 1 });
    expect(seen).toEqual([]);
  });

  it('emits to everyone or to one target', async () => {
    const bridge = fakeBridge();
    const host = await loadHost({ bridge });
    await host.emit('theme-changed', { dark: true });
    await host.emitTo('canvas', 'theme-changed');
    expect(eventCalls(bridge)).toEqual([
      { cmd: 'event.emit', args: { event: 'theme-changed', payload: { dark: true } } },
      { cmd: 'event.emit_to', args: { target: 'canvas', event: 'theme-changed', payload: null } },
    ]);
  });
});
