// English texts fixed word for word: the fixture holds them per key, dotted keys of the
// shared dictionary and the plain keys of the scheduler page's own table. It is collected
// from the texts' Markdown sources with tools/texts/quoted-texts.mjs --json.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { enMessages } from '../src/i18n/index.js';
import { SCHEDULER_TEXT_KEYS, schedulerText } from '../src/scheduler/texts.js';

const fixed = JSON.parse(readFileSync(join(import.meta.dirname, 'fixtures', 'quoted-english-texts.json'), 'utf8'));
const entries = Object.entries(fixed);
const schedulerKeys = new Set(SCHEDULER_TEXT_KEYS);

describe('fixed English texts', () => {
  it('the shared dictionary holds each of them exactly', () => {
    const differing = entries.filter(([key]) => key.includes('.'))
      .filter(([key, text]) => enMessages[key] !== text)
      .map(([key, text]) => ({ key, fixed: text, held: enMessages[key] }));
    expect(differing).toEqual([]);
  });

  it('the scheduler page holds each of its own exactly', () => {
    const differing = entries.filter(([key]) => !key.includes('.'))
      .filter(([key, text]) => !schedulerKeys.has(key) || schedulerText('en', key) !== text)
      .map(([key, text]) => ({ key, fixed: text, held: schedulerKeys.has(key) ? schedulerText('en', key) : undefined }));
    expect(differing).toEqual([]);
  });
});
