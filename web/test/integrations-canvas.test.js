import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { isImagePath, sendImageToCanvas } from '../src/integrations/canvas.js';

describe('isImagePath', () => {
  it.each([
    ['/a/b.PNG', true], ['shot.jpeg', true], ['x.svg', true], ['a.bmp', true],
    ['notes.md', false], ['png', false], ['/a.png/readme', false], ['', false], [null, false],
  ])('%s → %s', (path, expected) => expect(isImagePath(path)).toBe(expected));
});

// A gateway client whose canvas opens after `openAfter` status queries and whose insert
// replies come from the given list in turn.
function fakeClient({ openAfter = 0, replies = [] } = {}) {
  const handlers = new Set();
  const client = {
    queries: 0,
    inserts: [],
    addMessageHandler: (handler) => handlers.add(handler),
    removeMessageHandler: (handler) => handlers.delete(handler),
    send(frame) {
      if (frame.type !== 'canvas.status.query') return;
      client.queries += 1;
      const open = client.queries > openAfter;
      queueMicrotask(() => handlers.forEach((handler) => handler({ type: 'canvas.status', payload: { open } })));
    },
    request: vi.fn(async (type, payload) => {
      client.inserts.push({ type, payload });
      const next = replies.shift();
      if (next instanceof Error) throw next;
      return next ?? {};
    }),
    handlerCount: () => handlers.size,
  };
  return client;
}

describe('sendImageToCanvas', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setLocale('en');
    document.body.innerHTML = '<div id="status-indicator"><span class="status-dot"></span><span class="status-text"></span></div>';
  });
  afterEach(() => vi.useRealTimers());

  const statusText = () => document.querySelector('.status-text').textContent;

  it('asks until the canvas is open, then inserts once', async () => {
    const client = fakeClient({ openAfter: 2 });
    const openWindow = vi.fn(async () => {});
    const done = sendImageToCanvas('/w/a.png', 'a.png', { client, openWindow });
    await vi.advanceTimersByTimeAsync(2000);
    expect(await done).toBe(true);
    expect(openWindow).toHaveBeenCalledOnce();
    expect(client.queries).toBe(3);
    expect(client.inserts).toEqual([{ type: 'canvas.insert', payload: { path: '/w/a.png', caption: 'a.png' } }]);
    expect(client.handlerCount()).toBe(0);
  });

  it('gives up after 30 s without an open canvas and says so', async () => {
    const client = fakeClient({ openAfter: Infinity });
    const done = sendImageToCanvas('/w/a.png', 'a.png', { client, openWindow: async () => {} });
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await done).toBe(false);
    expect(client.inserts).toEqual([]);
    expect(statusText()).toBe('Canvas is not ready');
    expect(client.handlerCount()).toBe(0);
  });

  it('retries a closed canvas and a failure, and succeeds on a later try', async () => {
    const client = fakeClient({ replies: [{ error: 'canvas_closed' }, new Error('timeout'), {}] });
    const done = sendImageToCanvas('/w/a.png', 'a.png', { client, openWindow: async () => {} });
    await vi.advanceTimersByTimeAsync(5000);
    expect(await done).toBe(true);
    expect(client.inserts).toHaveLength(3);
  });

  it('reports the failure after five refused tries', async () => {
    const client = fakeClient({ replies: Array.from({ length: 6 }, () => ({ error: 'no_image' })) });
    const done = sendImageToCanvas('/w/a.png', 'a.png', { client, openWindow: async () => {} });
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await done).toBe(false);
    expect(client.inserts).toHaveLength(5);
    expect(statusText()).toBe('Could not insert into the canvas');
  });
});
