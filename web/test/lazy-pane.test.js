// A pane kind loaded on first mount: what it offers before loading, the replay of the calls
// made while it loads, and a failed load that a later mount retries.

import { describe, expect, it, vi } from 'vitest';
import { lazyPaneProvider } from '../src/panel/lazy-pane.js';

const descriptor = { kind: 'terminal', icon: '<svg></svg>', titleKey: 'panel.pane_terminal', singleton: false, showInAddMenu: true };

function recordingProvider(calls) {
  return {
    title: (pane) => `title of ${pane.id}`,
    mount: (body, pane) => calls.push(['mount', pane.id]),
    unmount: (body, pane, reason) => calls.push(['unmount', pane.id, reason]),
    onVisibilityChange: (visible, pane) => calls.push(['visible', pane.id, visible]),
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('lazy pane kind', () => {
  it('loads once on the first mount and replays the calls made meanwhile in order', async () => {
    const calls = [];
    const load = vi.fn(async () => recordingProvider(calls));
    const provider = lazyPaneProvider(descriptor, load);
    expect(provider).toMatchObject(descriptor);
    expect(load).not.toHaveBeenCalled();
    expect(provider.title({ id: 'a' })).toBeUndefined();

    const body = document.createElement('div');
    provider.mount(body, { id: 'a' });
    provider.onVisibilityChange(true, { id: 'a' });
    provider.mount(body, { id: 'b' });
    provider.unmount(body, { id: 'a' }, 'closed');
    expect(calls).toEqual([]);
    await settle();
    expect(calls).toEqual([['mount', 'a'], ['visible', 'a', true], ['mount', 'b'], ['unmount', 'a', 'closed']]);

    provider.onVisibilityChange(false, { id: 'b' });
    expect(calls.at(-1)).toEqual(['visible', 'b', false]);
    expect(provider.title({ id: 'b' })).toBe('title of b');
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('drops the waiting calls when loading fails, and a later mount tries again', async () => {
    const calls = [];
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const load = vi.fn()
      .mockRejectedValueOnce(new Error('chunk missing'))
      .mockResolvedValueOnce(recordingProvider(calls));
    const provider = lazyPaneProvider(descriptor, load);
    provider.mount(document.createElement('div'), { id: 'a' });
    await settle();
    expect(calls).toEqual([]);
    expect(error.mock.calls[0][0]).toBe('[Panel] Could not load the terminal pane:');
    provider.mount(document.createElement('div'), { id: 'b' });
    await settle();
    expect(calls).toEqual([['mount', 'b']]);
    error.mockRestore();
  });
});
