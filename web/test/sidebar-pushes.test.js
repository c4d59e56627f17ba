import { beforeEach, describe, expect, it, vi } from 'vitest';
import { showCollaborationResult } from '../src/main/collaboration.js';
import { coalesce } from '../src/sidebar/coalesce.js';

describe('collaboration results', () => {
  beforeEach(() => {
    document.body.innerHTML = '<div id="scheduler-toast-container"></div><div id="messages"></div>';
  });

  const show = (result) => showCollaborationResult(result, {
    currentSession: 'open', container: document.getElementById('messages'), scrollToEnd: vi.fn(),
  });

  it('a result for another conversation shows neither toast nor card', () => {
    expect(show({ parentSessionId: 'other', status: 'completed' })).toBe(false);
    expect(document.querySelector('.scheduler-toast, .collab-card')).toBeNull();
  });

  it.each([
    ['idle', 'collab-completed', 'ok', 'completed 1.5s'],
    ['timeout', 'collab-timeout', 'timeout', 'timeout 1.5s'],
    ['failed', 'collab-failed', 'fail', 'failed 1.5s'],
  ])('status %s', (status, cardClass, outcome, text) => {
    show({ parentSessionId: 'open', status, duration: 1500, agentId: 'helper' });
    expect(document.querySelector('.collab-card').classList.contains(cardClass)).toBe(true);
    expect(document.querySelector('.scheduler-toast-icon').textContent).toBe(outcome);
    expect(document.querySelector('.scheduler-toast-title').textContent).toBe('Agent: helper');
    expect(document.querySelector('.scheduler-toast-text').textContent).toBe(text);
  });

  it('clips the task and the output and keeps every text as text', () => {
    show({ parentSessionId: 'open', status: 'completed', agentId: '<b>x</b>', task: 't'.repeat(120), output: '<img src=x>'.repeat(40), mode: 'session' });
    const card = document.querySelector('.collab-card');
    expect(card.querySelector('img, b')).toBeNull();
    expect(card.querySelector('.collab-task').textContent).toBe(`${'t'.repeat(97)}...`);
    expect(card.querySelector('.collab-output').textContent).toHaveLength(303);
    expect(card.querySelector('.collab-mode').textContent).toBe('🔄 Persistent Session');
  });
});

describe('reload coalescing', () => {
  it('runs at once, then once per interval however many calls arrive', async () => {
    let clock = 0;
    const timers = [];
    const task = vi.fn();
    const reload = coalesce(task, 5000, { now: () => clock, setTimer: (run, wait) => timers.push({ at: clock + wait, run }) });
    for (clock = 0; clock < 60_000; clock += 1000) {
      timers.filter((timer) => timer.at <= clock).forEach((timer) => { timers.splice(timers.indexOf(timer), 1); timer.run(); });
      reload();
    }
    await Promise.resolve();
    expect(task).toHaveBeenCalledTimes(12);
  });
});
