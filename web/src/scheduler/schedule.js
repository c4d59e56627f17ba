// Pure schedule rules of the scheduler: triggers to form fields and back, schedule and
// countdown texts in both languages, list filtering and the read and run-now checks.

import { schedulerText } from './texts.js';

export const DEFAULT_FORM = Object.freeze({
  preset: 'daily', time: '09:00', weekday: '1', interval: '1', unit: '3600000', runAt: '', expression: '0 9 * * *',
});

export const PRESETS = ['daily', 'weekdays', 'weekly', 'interval', 'once', 'custom'];
// Unit select values in the order of the select, with their text keys.
export const UNITS = [['60000', 'minutes'], ['3600000', 'hours'], ['86400000', 'days'], ['1000', 'seconds'], ['1', 'milliseconds']];

const DAY_MS = 86_400_000;
const MIN_INTERVAL_MS = 10_000;
const MAX_INTERVAL_MS = 2_147_483_647;
const PRESET_CRON = /^(\d{1,2}) (\d{1,2}) \* \* (\*|1-5|[0-6])$/;
const TIME = /^([01]\d|2[0-3]):([0-5]\d)$/;

const pad = (value) => String(value).padStart(2, '0');

function localInputValue(date) {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}T${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

const validDate = (text) => {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
};

export function formFromTrigger(trigger) {
  const form = { ...DEFAULT_FORM };
  if (!trigger) return form;
  if (trigger.type === 'once') {
    form.preset = 'once';
    const date = typeof trigger.runAt === 'string' ? validDate(trigger.runAt) : null;
    if (date) form.runAt = localInputValue(date);
    return form;
  }
  if (trigger.type === 'interval') {
    form.preset = 'interval';
    const ms = Number(trigger.intervalMs) || 60_000;
    const unit = [DAY_MS, 3_600_000, 60_000, 1000].find((candidate) => ms % candidate === 0) ?? 1;
    form.unit = String(unit);
    form.interval = String(ms / unit);
    return form;
  }
  form.expression = typeof trigger.expression === 'string' ? trigger.expression : '';
  const match = PRESET_CRON.exec(form.expression);
  if (!match) {
    form.preset = 'custom';
    return form;
  }
  const [, minute, hour, weekday] = match;
  form.time = `${pad(hour)}:${pad(minute)}`;
  if (weekday === '*') form.preset = 'daily';
  else if (weekday === '1-5') form.preset = 'weekdays';
  else {
    form.preset = 'weekly';
    form.weekday = weekday;
  }
  return form;
}

function invalid(key) {
  return new Error(key);
}

// Throws an Error whose message is one of the four validation keys.
export function triggerFromForm(form, now = Date.now()) {
  if (form.preset === 'once') {
    const date = validDate(form.runAt ?? '');
    if (!form.runAt || !date || date.getTime() <= now) throw invalid('invalid_date');
    return { type: 'once', runAt: date.toISOString() };
  }
  if (form.preset === 'interval') {
    const ms = Number(form.interval) * Number(form.unit);
    if (!Number.isFinite(ms) || !Number.isSafeInteger(ms) || ms < MIN_INTERVAL_MS || ms > MAX_INTERVAL_MS) throw invalid('invalid_interval');
    return { type: 'interval', intervalMs: ms };
  }
  if (form.preset === 'custom') {
    const expression = String(form.expression ?? '').trim().replace(/\s+/g, ' ');
    if (expression.split(' ').length !== 5 || expression === '') throw invalid('invalid_cron');
    return { type: 'cron', expression };
  }
  const time = TIME.exec(form.time ?? '');
  if (!time) throw invalid('invalid_time');
  if (form.preset === 'weekly' && !/^[0-6]$/.test(form.weekday ?? '')) throw invalid('invalid_time');
  const dayOfWeek = { daily: '*', weekdays: '1-5', weekly: form.weekday }[form.preset] ?? '*';
  return { type: 'cron', expression: `${Number(time[2])} ${Number(time[1])} * * ${dayOfWeek}` };
}

export function sameForm(a, b) {
  const fields = { daily: ['time'], weekdays: ['time'], weekly: ['time', 'weekday'], interval: ['interval', 'unit'], once: ['runAt'], custom: ['expression'] };
  if (a.preset !== b.preset) return false;
  return (fields[a.preset] ?? []).every((field) => String(a[field]) === String(b[field]));
}

// ---- Chinese descriptions

const ZH_DAYS = { 0: '日', 7: '日', 1: '一', 2: '二', 3: '三', 4: '四', 5: '五', 6: '六' };
const zhDay = (value) => ZH_DAYS[value] ?? value;

function fieldKind(field) {
  if (field === '*') return 'any';
  if (/^\d+$/.test(field)) return 'number';
  if (/^\d+-\d+$/.test(field)) return 'range';
  if (field.includes('/')) return 'step';
  return 'other';
}

export function describeCronZh(expression) {
  const text = String(expression ?? '').trim();
  if (!text) return '自定义周期';
  let fields = text.split(/\s+/);
  if (fields.length === 6) fields = fields.slice(1);
  if (fields.length < 5) return text;
  const [minute, hour, day, month, weekday] = fields;
  const kinds = [minute, hour, day, month, weekday].map(fieldKind);
  const [minuteKind, hourKind, dayKind, monthKind, weekdayKind] = kinds;
  const restAny = (from) => kinds.slice(from).every((kind) => kind === 'any');
  if (minuteKind === 'step' && restAny(1)) return `每${minute.split('/')[1]} 分钟`;
  if (minuteKind === 'number' && hourKind === 'step' && restAny(2)) return `每${hour.split('/')[1]} 小时`;
  let time = null;
  if (hourKind === 'number' && minuteKind === 'number') time = `${pad(hour)}:${pad(minute)}`;
  else if (hourKind === 'number' && minuteKind === 'any') time = `${pad(hour)} 点`;
  if (time && dayKind === 'any' && monthKind === 'any') {
    if (weekdayKind === 'any') return `每天 ${time}`;
    if (weekday === '1-5') return `工作日 ${time}`;
    if (weekday === '0,6' || weekday === '6,0') return `周末 ${time}`;
    if (weekdayKind === 'number' || /^\d+(,\d+)+$/.test(weekday)) return `每周${weekday.split(',').map(zhDay).join('、')} ${time}`;
    if (weekdayKind === 'range') {
      const [from, to] = weekday.split('-');
      return `每周${zhDay(from)}至周${zhDay(to)} ${time}`;
    }
  }
  if (time && dayKind === 'number' && monthKind === 'any' && weekdayKind === 'any') return `每月 ${day} 号 ${time}`;
  return `周期: ${text}`;
}

function oneDecimal(value) {
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}

function describeIntervalZh(intervalMs) {
  const seconds = (Number(intervalMs) || 0) / 1000;
  // A part of a minute would be lost in minutes, hours or days.
  if (seconds < 60 || seconds % 60 !== 0) return `每${seconds} 秒`;
  if (seconds < 3600) return `每${Math.round(seconds / 60)} 分钟`;
  if (seconds < 86400) return `每${oneDecimal(seconds / 3600)} 小时`;
  return `每${oneDecimal(seconds / 86400)} 天`;
}

function describeOnceZh(runAt, now) {
  const date = new Date(runAt);
  const diff = date.getTime() - now;
  try {
    if (Number.isNaN(diff)) throw new Error('invalid date');
    const time = date.toLocaleTimeString('zh-CN', { hour: '2-digit', minute: '2-digit' });
    if (diff > 0 && diff < DAY_MS) return `今天 ${time} 执行一次`;
    if (diff > 0 && diff < 2 * DAY_MS) return `明天 ${time} 执行一次`;
    // A time that has passed gets its year too, so it never reads as an upcoming day.
    const year = diff > 0 ? {} : { year: 'numeric' };
    return `${date.toLocaleString('zh-CN', { ...year, month: 'long', day: 'numeric', hour: '2-digit', minute: '2-digit' })} 执行一次`;
  } catch {
    return `执行一次 ${runAt}`;
  }
}

export function describeTriggerZh(trigger, now = Date.now()) {
  if (trigger?.type === 'cron') return describeCronZh(trigger.expression);
  if (trigger?.type === 'interval') return describeIntervalZh(trigger.intervalMs);
  if (trigger?.type === 'once') return describeOnceZh(trigger.runAt, now);
  return '未知';
}

// ---- texts in the current locale

export function weekdayName(locale, day, style = 'long') {
  return new Date(2024, 0, 7 + Number(day)).toLocaleDateString(locale === 'en' ? 'en' : 'zh-CN', { weekday: style });
}

export function triggerText(locale, trigger, now = Date.now()) {
  if (locale !== 'en') return describeTriggerZh(trigger, now);
  const form = formFromTrigger(trigger);
  const label = (key) => schedulerText('en', key);
  switch (form.preset) {
    case 'once': {
      const date = form.runAt ? new Date(form.runAt) : null;
      return date && !Number.isNaN(date.getTime()) ? date.toLocaleString('en') : label('once');
    }
    case 'interval': {
      const unitKey = UNITS.find(([value]) => value === form.unit)?.[1] ?? 'milliseconds';
      return `Every ${form.interval} ${label(unitKey).toLowerCase()}`;
    }
    case 'custom': return label('custom');
    case 'weekly': return `Weekly ${weekdayName('en', form.weekday, 'short')} ${form.time}`;
    default: return `${label(form.preset)} ${form.time}`;
  }
}

export function timeUntilZh(target, now = Date.now()) {
  const diff = target - now;
  if (!(diff > 0)) return '即将执行';
  const total = Math.floor(diff / 1000);
  const days = Math.floor(total / 86400);
  const hours = Math.floor((total % 86400) / 3600);
  const minutes = Math.floor((total % 3600) / 60);
  const seconds = total % 60;
  if (days > 0) return hours ? `${days}天${hours}小时后` : `${days}天后`;
  if (hours > 0) return minutes ? `${hours}小时${minutes}分钟后` : `${hours}小时后`;
  if (minutes > 0) return seconds ? `${minutes}分钟${seconds}秒后` : `${minutes}分钟后`;
  return `${seconds}秒后`;
}

export function nextRunText(locale, target, now = Date.now()) {
  if (locale !== 'en') return `${schedulerText(locale, 'next_run')} ${timeUntilZh(target, now)}`;
  const minutes = Math.ceil((target - now) / 60000);
  if (minutes <= 0) return 'Running soon';
  const [count, unit] = minutes >= 1440 ? [Math.ceil(minutes / 1440), 'day'] : minutes >= 60 ? [Math.ceil(minutes / 60), 'hour'] : [minutes, 'minute'];
  return `Next run in ${count} ${unit}${count === 1 ? '' : 's'}`;
}

// ---- the list

export function filterTasks(tasks, filter, query) {
  const needle = String(query ?? '').trim().toLowerCase();
  return tasks.filter((task) => {
    if (filter !== 'all' && task.status !== filter) return false;
    if (!needle) return true;
    const haystack = `${task.name ?? ''}\n${task.target?.prompt ?? ''}\n${task.target?.workflowId ?? ''}`.toLowerCase();
    return haystack.includes(needle);
  });
}

export function hasUnreadRun(task, readMarks) {
  return typeof task.lastRunAt === 'number' && task.lastRunAt > (readMarks?.[task.id] ?? 0);
}

export function canRunNow(task) {
  if (['active', 'paused', 'error'].includes(task.status)) return true;
  return task.status === 'completed' && task.trigger?.type === 'once';
}
