// The scheduler's schedule rules: trigger forms both ways, validation, and the schedule and
// countdown texts in both languages.
import { describe, expect, it } from 'vitest';
import {
  canRunNow, describeCronZh, describeTriggerZh, filterTasks, formFromTrigger, hasUnreadRun, nextRunText, timeUntilZh,
  triggerFromForm, triggerText,
} from '../src/scheduler/schedule.js';
import { SCHEDULER_TEXT_KEYS, schedulerText } from '../src/scheduler/texts.js';

const form = (fields) => ({ ...formFromTrigger(null), ...fields });
const validationKey = (fields, now) => {
  try {
    triggerFromForm(form(fields), now);
    return null;
  } catch (error) {
    return error.message;
  }
};

describe('trigger forms', () => {
  it.each([
    [{ type: 'cron', expression: '30 8 * * 1-5' }, { preset: 'weekdays', time: '08:30' }],
    [{ type: 'cron', expression: '0 9 * * *' }, { preset: 'daily', time: '09:00' }],
    [{ type: 'cron', expression: '5 16 * * 5' }, { preset: 'weekly', time: '16:05', weekday: '5' }],
    [{ type: 'cron', expression: '0 0 9 * * *' }, { preset: 'custom', expression: '0 0 9 * * *' }],
    [{ type: 'cron', expression: '0 9 1 * *' }, { preset: 'custom' }],
    [{ type: 'interval', intervalMs: 5400000 }, { preset: 'interval', interval: '90', unit: '60000' }],
    [{ type: 'interval', intervalMs: 3600000 }, { preset: 'interval', interval: '1', unit: '3600000' }],
    [{ type: 'interval', intervalMs: 90000 }, { preset: 'interval', interval: '90', unit: '1000' }],
    [{ type: 'interval', intervalMs: 1500 }, { preset: 'interval', interval: '1500', unit: '1' }],
    [{ type: 'interval' }, { preset: 'interval', interval: '1', unit: '60000' }],
  ])('%j opens as %j', (trigger, expected) => {
    expect(formFromTrigger(trigger)).toMatchObject(expected);
  });

  it('a once trigger opens in local date-time input form and saves back as the same moment', () => {
    const runAt = new Date(2031, 4, 6, 7, 8).toISOString();
    const opened = formFromTrigger({ type: 'once', runAt });
    expect(opened).toMatchObject({ preset: 'once', runAt: '2031-05-06T07:08' });
    expect(triggerFromForm(opened, Date.parse('2030-01-01'))).toEqual({ type: 'once', runAt });
  });

  it.each([
    [{ preset: 'interval', interval: '9', unit: '1000' }, 'invalid_interval'],
    [{ preset: 'interval', interval: '25', unit: '86400000' }, 'invalid_interval'],
    [{ preset: 'interval', interval: '0.0001', unit: '60000' }, 'invalid_interval'],
    [{ preset: 'interval', interval: 'x', unit: '60000' }, 'invalid_interval'],
    [{ preset: 'interval', interval: '10', unit: '1000' }, null],
    [{ preset: 'interval', interval: '2147483647', unit: '1' }, null],
    [{ preset: 'daily', time: '24:00' }, 'invalid_time'],
    [{ preset: 'daily', time: '9:00' }, 'invalid_time'],
    [{ preset: 'weekly', time: '09:00', weekday: '7' }, 'invalid_time'],
    [{ preset: 'custom', expression: '0 9 * *' }, 'invalid_cron'],
    [{ preset: 'custom', expression: '   ' }, 'invalid_cron'],
    [{ preset: 'once', runAt: '2020-01-01T10:00' }, 'invalid_date'],
    [{ preset: 'once', runAt: '' }, 'invalid_date'],
  ])('%j is refused with %s', (fields, key) => {
    expect(validationKey(fields, Date.parse('2026-06-01T00:00:00Z'))).toBe(key);
  });

  it('builds cron expressions without leading zeros and squeezes blanks of custom ones', () => {
    expect(triggerFromForm(form({ preset: 'weekdays', time: '08:30' }))).toEqual({ type: 'cron', expression: '30 8 * * 1-5' });
    expect(triggerFromForm(form({ preset: 'weekly', time: '16:00', weekday: '0' }))).toEqual({ type: 'cron', expression: '0 16 * * 0' });
    expect(triggerFromForm(form({ preset: 'interval', interval: '0.5', unit: '3600000' }))).toEqual({ type: 'interval', intervalMs: 1800000 });
    const custom = triggerFromForm(form({ preset: 'custom', expression: ' 0  9 *  * 1-5 ' }));
    expect(custom).toEqual({ type: 'cron', expression: '0 9 * * 1-5' });
    expect(formFromTrigger(custom)).toMatchObject({ preset: 'weekdays', time: '09:00' });
  });
});

describe('Chinese schedule texts', () => {
  it.each([
    ['', '自定义周期'],
    ['*/15 * * * *', '每15 分钟'],
    ['0 */2 * * *', '每2 小时'],
    ['0 9 * * *', '每天 09:00'],
    ['0 0 9 * * *', '每天 09:00'],
    ['30 8 * * 1-5', '工作日 08:30'],
    ['0 10 * * 0,6', '周末 10:00'],
    ['0 10 * * 1,3,5', '每周一、三、五 10:00'],
    ['0 10 * * 7', '每周日 10:00'],
    ['0 10 * * 2-4', '每周二至周四 10:00'],
    ['0 9 * * * ', '每天 09:00'],
    ['* 9 * * *', '每天 09 点'],
    ['0 9 15 * *', '每月 15 号 09:00'],
    ['0 9 1 6 *', '周期: 0 9 1 6 *'],
    ['0 9', '0 9'],
  ])('cron %j reads %j', (expression, text) => {
    expect(describeCronZh(expression)).toBe(text);
  });

  it.each([
    [30000, '每30 秒'],
    [90000, '每90 秒'],
    [600000, '每10 分钟'],
    [5400000, '每1.5 小时'],
    [7200000, '每2 小时'],
    [86400000, '每1 天'],
    [129600000, '每1.5 天'],
  ])('an interval of %d ms reads %j', (intervalMs, text) => {
    expect(describeTriggerZh({ type: 'interval', intervalMs })).toBe(text);
  });

  it('a once trigger reads today, tomorrow, a later date, or for a passed time its full date', () => {
    const now = new Date(2026, 2, 10, 12, 0).getTime();
    const at = (hours) => ({ type: 'once', runAt: new Date(now + hours * 3600000).toISOString() });
    expect(describeTriggerZh(at(2), now)).toMatch(/^今天 14:00 执行一次$/);
    expect(describeTriggerZh(at(30), now)).toMatch(/^明天 18:00 执行一次$/);
    expect(describeTriggerZh(at(72), now)).toMatch(/3月13日.*12:00 执行一次$/);
    const passed = describeTriggerZh(at(-5), now);
    expect(passed).not.toMatch(/明天|今天/);
    expect(passed).toMatch(/2026年3月10日.*07:00 执行一次$/);
    expect(describeTriggerZh({ type: 'once', runAt: 'soon' }, now)).toBe('执行一次 soon');
    expect(describeTriggerZh({ type: 'webhook' })).toBe('未知');
  });

  it.each([
    [0, '即将执行'], [-5000, '即将执行'], [30000, '30秒后'], [61000, '1分钟1秒后'], [120000, '2分钟后'],
    [3600000, '1小时后'], [3660000, '1小时1分钟后'], [86400000, '1天后'], [90000000, '1天1小时后'],
  ])('%d ms ahead reads %j', (diff, text) => {
    expect(timeUntilZh(1000000 + diff, 1000000)).toBe(text);
  });
});

describe('English schedule texts', () => {
  it.each([
    [{ type: 'cron', expression: '30 8 * * 1-5' }, 'Weekdays 08:30'],
    [{ type: 'cron', expression: '0 9 * * *' }, 'Daily 09:00'],
    [{ type: 'cron', expression: '0 16 * * 5' }, 'Weekly Fri 16:00'],
    [{ type: 'cron', expression: '0 9 1 * *' }, 'Custom'],
    [{ type: 'interval', intervalMs: 90000 }, 'Every 90 seconds'],
    [{ type: 'interval', intervalMs: 7200000 }, 'Every 2 hours'],
  ])('%j reads %j', (trigger, text) => {
    expect(triggerText('en', trigger)).toBe(text);
  });

  it('other locales use the Chinese texts', () => {
    expect(triggerText('zh', { type: 'cron', expression: '0 9 * * *' })).toBe('每天 09:00');
  });

  it.each([
    [61 * 60000, 'Next run in 2 hours'], [30000, 'Next run in 1 minute'], [0, 'Running soon'],
    [5 * 60000, 'Next run in 5 minutes'], [25 * 3600000, 'Next run in 2 days'], [24 * 3600000, 'Next run in 1 day'],
  ])('%d ms ahead reads %j', (diff, text) => {
    expect(nextRunText('en', 1000000 + diff, 1000000)).toBe(text);
  });

  it('the Chinese countdown leads with the next-run label', () => {
    expect(nextRunText('zh', 1000000 + 120000, 1000000)).toBe('下次运行 2分钟后');
  });
});

describe('list rules and the text table', () => {
  const tasks = [
    { id: 'a', name: 'Morning brief', status: 'active', target: { type: 'agent', prompt: 'Summarise NEWS' } },
    { id: 'b', name: 'Sync', status: 'paused', target: { type: 'workflow', workflowId: 'wf-42' } },
    { id: 'c', name: 'Broken', status: 'error', target: { type: 'agent', prompt: '' } },
  ];

  it('filters by status and by name, prompt or workflow id', () => {
    expect(filterTasks(tasks, 'all', '').map((task) => task.id)).toEqual(['a', 'b', 'c']);
    expect(filterTasks(tasks, 'paused', '').map((task) => task.id)).toEqual(['b']);
    expect(filterTasks(tasks, 'all', ' news ').map((task) => task.id)).toEqual(['a']);
    expect(filterTasks(tasks, 'all', 'WF-42').map((task) => task.id)).toEqual(['b']);
    expect(filterTasks(tasks, 'active', 'sync')).toEqual([]);
  });

  it('unread runs and run-now', () => {
    expect(hasUnreadRun({ id: 'a', lastRunAt: 5 }, { a: 4 })).toBe(true);
    expect(hasUnreadRun({ id: 'a', lastRunAt: 5 }, { a: 5 })).toBe(false);
    expect(hasUnreadRun({ id: 'a' }, {})).toBe(false);
    expect(canRunNow({ status: 'error' })).toBe(true);
    expect(canRunNow({ status: 'completed', trigger: { type: 'cron' } })).toBe(false);
    expect(canRunNow({ status: 'completed', trigger: { type: 'once' } })).toBe(true);
  });

  it('has 106 keys with both texts, English only for "en"', () => {
    expect(SCHEDULER_TEXT_KEYS).toHaveLength(106);
    for (const key of SCHEDULER_TEXT_KEYS) {
      expect(schedulerText('en', key)).not.toBe('');
      expect(schedulerText('zh', key)).not.toBe('');
    }
    expect(schedulerText('en', 'error')).toBe('Needs attention');
    expect(schedulerText('fr', 'error')).toBe(schedulerText('zh', 'error'));
    expect(schedulerText('en', 'chat_create_prompt')).toBe('Help me create a scheduled task: ');
  });
});
