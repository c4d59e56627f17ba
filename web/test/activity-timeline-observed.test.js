import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { setLocale } from '../src/i18n/index.js';
import { ActivityTimelineView } from '../src/chat/activity-timeline.js';

beforeAll(() => setLocale('en'));
afterEach(() => vi.unstubAllGlobals());

// Records what the view observes, the way a browser's observer holds its targets.
function stubObserver() {
  const observed = new Set();
  vi.stubGlobal('ResizeObserver', class {
    observe(target) { observed.add(target); }
    unobserve(target) { observed.delete(target); }
    disconnect() { observed.clear(); }
  });
  return observed;
}

let seq = 0;
const ev = (turnId, type, extra = {}) => ({ version: 1, eventId: `e${++seq}`, sessionId: 's', turnId, seq, timestamp: 1000 + seq, type, ...extra });

function playTurn(view, turnId) {
  view.applyEvent(ev(turnId, 'turn.started'), 's');
  for (const n of [1, 2, 3]) {
    const item = { id: `${turnId}-a${n}`, kind: 'action', title: `Run step ${n}`, command: `make step${n}` };
    view.applyEvent(ev(turnId, 'item.started', { item: { ...item, status: 'running' } }), 's');
    view.applyEvent(ev(turnId, 'item.completed', { item: { ...item, status: 'completed' } }), 's');
  }
  view.applyEvent(ev(turnId, 'turn.completed', { durationMs: 1000 }), 's');
}

describe('the item headings the timeline observes', () => {
  it('stay bounded by the shown ones when the conversation is redrawn after every turn', { timeout: 60_000 }, () => {
    const observed = stubObserver();
    document.body.innerHTML = '<div id="messages"></div>';
    const container = document.getElementById('messages');
    const view = new ActivityTimelineView(container, { requestFrame: () => 0, cancelFrame: () => {} });
    const turns = [];
    for (let n = 1; n <= 14; n += 1) {
      turns.push(`t${n}`);
      playTurn(view, `t${n}`);
      // As a refreshed history does: the list is emptied and every turn's section restored.
      container.replaceChildren();
      for (const turnId of turns) container.append(view.restoreTurn('s', turnId));
    }
    const shown = container.querySelectorAll('.agent-activity-item-heading').length;
    expect(shown).toBeGreaterThan(0);
    expect([...observed].filter((heading) => !heading.isConnected).length).toBeLessThanOrEqual(2 * shown + 64);
    view.dispose();
    expect(observed.size).toBe(0);
  });
});
