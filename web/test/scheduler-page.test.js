// The scheduler page against a fake gateway: actions, confirmations, saves and the order of
// overlapping refreshes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SchedulerPage } from '../src/scheduler/page.js';

const task = (fields = {}) => ({
  id: 't1', name: 'Say "hi"', status: 'active', trigger: { type: 'cron', expression: '0 9 * * *' },
  target: { type: 'agent', prompt: 'Greet' }, sessionId: 's1', ...fields,
});

function fakeClient(tasks) {
  return {
    getSchedulerTasks: vi.fn(async () => tasks()),
    getSchedulerRuns: vi.fn(async () => []),
    triggerSchedulerTask: vi.fn(async () => ({ accepted: false })),
    deleteSchedulerTask: vi.fn(async () => true),
    updateSchedulerTask: vi.fn(async (id, patch) => ({ ...tasks()[0], ...patch })),
    createSchedulerTask: vi.fn(),
  };
}

let page;
let client;
let options;
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(async () => {
  document.body.innerHTML = '<section id="scheduler-view"></section>';
  let current = [task()];
  client = fakeClient(() => current);
  client.setTasks = (next) => { current = next; };
  options = {
    api: () => client, sessions: async () => [{ id: 's1', title: 'Daily chat', agentId: 'main' }], locale: () => 'en',
    confirm: vi.fn(async () => false), notify: vi.fn(), onTasks: vi.fn(), onSelect: vi.fn(), currentSessionId: () => 's1',
  };
  page = new SchedulerPage(document.getElementById('scheduler-view'), options);
  await page.refresh();
});

afterEach(() => {
  document.body.replaceChildren();
});

describe('scheduler page', () => {
  it('shows a name with double quotes as text, and a trigger answered not accepted fails without a notice', async () => {
    expect(document.querySelector('.sched-task-name').textContent).toBe('Say "hi"');
    await page.runAction('t1', 'trigger');
    expect(document.querySelector('#sched-error').textContent).toBe('The action failed. Please try again.');
    expect(options.notify).not.toHaveBeenCalled();
  });

  it('asks before deleting and sends nothing on no', async () => {
    await page.runAction('t1', 'delete');
    expect(options.confirm).toHaveBeenCalledWith('Delete this scheduled task? Future runs will stop.');
    expect(client.deleteSchedulerTask).not.toHaveBeenCalled();
  });

  it('editing only the name sends name and target, but no trigger and no conversation', async () => {
    page.openEditor({ task: task() });
    await flush();
    const name = document.querySelector('.sched-editor input[name="name"]');
    name.value = 'Say "hello"';
    await page.saveEditor(page.editor);
    expect(client.updateSchedulerTask).toHaveBeenCalledWith('t1', { name: 'Say "hello"', target: { type: 'agent', prompt: 'Greet' } });
  });

  it('a new task needs a conversation', async () => {
    options.currentSessionId = () => null;
    page.openEditor({});
    await flush();
    document.querySelector('.sched-editor input[name="name"]').value = 'New';
    document.querySelector('.sched-editor textarea[name="prompt"]').value = 'Do it';
    await page.saveEditor(page.editor);
    expect(document.querySelector('.sched-editor-error').textContent).toBe('Select the conversation where this task should run.');
    expect(client.createSchedulerTask).not.toHaveBeenCalled();
  });

  it('Escape closes the open menu first, then returns to the list', async () => {
    page.selectTask('t1');
    document.querySelector('.sched-detail-more').click();
    expect(document.querySelector('.sched-menu')).not.toBeNull();
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector('.sched-menu')).toBeNull();
    expect(page.selectedId).toBe('t1');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(page.selectedId).toBeNull();
  });

  it('two refreshes answered in reverse order leave the newer answer', async () => {
    const answers = [];
    client.getSchedulerTasks = () => new Promise((resolve) => answers.push(resolve));
    const older = page.refresh();
    const newer = page.refresh();
    answers[1]([task({ name: 'Newer' })]);
    await newer;
    answers[0]([task({ name: 'Older' })]);
    await older;
    expect(document.querySelector('.sched-task-name').textContent).toBe('Newer');
  });
});
