// The schedule fields shared by the frequency popover and the editor dialog.

import { escapeHtml } from '../util/format.js';
import { PRESETS, UNITS, weekdayName } from './schedule.js';

const WEEKDAY_ORDER = ['1', '2', '3', '4', '5', '6', '0'];

const PARTS = {
  daily: ['time'], weekdays: ['time'], weekly: ['time', 'weekday'], interval: ['interval'], once: ['runAt'], custom: ['expression'],
};

function option(value, label, selected) {
  return `<option value="${escapeHtml(value)}"${selected ? ' selected' : ''}>${escapeHtml(label)}</option>`;
}

function timeZoneName() {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone ?? '';
  } catch {
    return '';
  }
}

// text(key) gives the page's texts; form is a schedule form.
export function scheduleFieldsHtml(form, text, locale) {
  const presets = PRESETS.map((preset) => option(preset, text(preset), preset === form.preset)).join('');
  const weekdays = WEEKDAY_ORDER.map((day) => option(day, weekdayName(locale, day), day === form.weekday)).join('');
  const units = UNITS.map(([value, key]) => option(value, text(key), value === form.unit)).join('');
  return `
    <label class="sched-field"><span>${escapeHtml(text('repeat'))}</span><select name="preset">${presets}</select></label>
    <div class="sched-field-row" data-part="time"><label class="sched-field"><span>${escapeHtml(text('time'))}</span><input name="time" type="time" value="${escapeHtml(form.time)}"></label>
      <label class="sched-field" data-part="weekday"><span>${escapeHtml(text('weekday'))}</span><select name="weekday">${weekdays}</select></label></div>
    <div class="sched-field-row" data-part="interval"><label class="sched-field"><span>${escapeHtml(text('every'))}</span><input name="interval" type="number" min="0.001" step="any" value="${escapeHtml(form.interval)}"></label>
      <label class="sched-field"><span>&nbsp;</span><select name="unit">${units}</select></label></div>
    <label class="sched-field" data-part="runAt"><span>${escapeHtml(text('date'))}</span><input name="runAt" type="datetime-local" value="${escapeHtml(form.runAt)}"></label>
    <label class="sched-field" data-part="expression"><span>${escapeHtml(text('cron'))}</span><input name="expression" type="text" value="${escapeHtml(form.expression)}" spellcheck="false">
      <small class="sched-hint">${escapeHtml(text('cron_hint'))}</small></label>
    <p class="sched-timezone">${escapeHtml(text('timezone'))} · ${escapeHtml(timeZoneName())}</p>`;
}

// Shows only the parts of the chosen preset, and switches them when the preset changes.
export function bindScheduleFields(root) {
  const preset = root.querySelector('select[name="preset"]');
  const sync = () => {
    const shown = new Set(PARTS[preset.value] ?? []);
    for (const part of root.querySelectorAll('[data-part]')) part.hidden = !shown.has(part.dataset.part);
  };
  preset.addEventListener('change', sync);
  sync();
}

export function readScheduleFields(root) {
  const value = (name) => root.querySelector(`[name="${name}"]`)?.value ?? '';
  return {
    preset: value('preset'), time: value('time'), weekday: value('weekday'), interval: value('interval'),
    unit: value('unit'), runAt: value('runAt'), expression: value('expression'),
  };
}
