import { describe, expect, it } from 'vitest';
import { StreamPacer, StreamRenderer } from '../src/chat/stream-render.js';

describe('stream pacer', () => {
  // Settling costs 0.01 ms a character; each draw 4 ms; a draw is paid for once
  // 2 x 0.01 x length covers what was spent plus the next draw.
  const paced = () => {
    const pacer = new StreamPacer({ share: 2, longest: 400, most: 3200 });
    pacer.settled(1000, 10);
    return pacer;
  };

  it.each([
    ['nothing drawn yet', (pacer) => pacer.due(10, 0), true],
    ['nothing settled yet, so nothing to judge by', () => {
      const pacer = new StreamPacer();
      pacer.drawn(50, 0, 0);
      return pacer.due(10, 1);
    }, true],
    ['a draw the text so far does not pay for', (pacer) => {
      pacer.drawn(4, 0, 0);
      return pacer.due(300, 100);
    }, false],
    ['the same draw once the text has grown to pay for the next', (pacer) => {
      pacer.drawn(4, 0, 0);
      return pacer.due(400, 100);
    }, true],
    ['a long wait, whatever the budget says', (pacer) => {
      pacer.drawn(4, 0, 0);
      return pacer.due(300, 400);
    }, true],
    ['a long piece of text since the last draw, whatever the budget says', (pacer) => {
      pacer.drawn(50, 0, 1000);
      return pacer.due(4200, 100);
    }, true],
    ['a shorter piece the budget does not pay for', (pacer) => {
      pacer.drawn(50, 0, 1000);
      return pacer.due(4199, 100);
    }, false],
  ])('%s', (_, check, due) => {
    expect(check(paced())).toBe(due);
  });

  it('keeps what a streamed answer spends on drawing within its share of one render of it', () => {
    const pacer = paced();
    let spent = 0;
    let draws = 0;
    // 8 characters a millisecond, as at 2,000 tokens/s; every draw costs 3 ms.
    for (let now = 0, length = 0; length < 100_000; now += 1, length += 8) {
      if (!pacer.due(length, now)) continue;
      pacer.drawn(3, now, length);
      spent += 3;
      draws += 1;
    }
    expect(draws).toBeGreaterThan(100);
    expect(spent).toBeLessThanOrEqual(2 * 0.01 * 100_000 + 3);
  });

  it('learns the cost of settling from what the renderer keeps as drawn', () => {
    let clock = 0;
    const body = document.createElement('div');
    const renderer = new StreamRenderer(body, { now: () => clock });
    const text = 'First paragraph.\n\nSecond';
    const render = renderer.renderText.bind(renderer);
    renderer.renderText = (partial) => {
      clock += 5;
      render(partial);
    };
    renderer.draw(text);
    expect(renderer.pacer.settledCharacters).toBe('First paragraph.\n\n'.length);
    expect(renderer.pacer.settleTime).toBe(5);
    expect(renderer.pacer.spent).toBe(5);
    expect(body.textContent.replace(/\s+/g, ' ').trim()).toBe('First paragraph. Second');
  });
});
