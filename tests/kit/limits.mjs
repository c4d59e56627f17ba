// The test run's time limits, in milliseconds, from time-limits.env beside this module.

import { readFileSync } from 'node:fs';

const written = readFileSync(new URL('./time-limits.env', import.meta.url), 'utf8');
const seconds = new Map([...written.matchAll(/^([A-Z_]+)=(\d+)$/gm)].map(([, name, value]) => [name, Number(value)]));

function limitMs(name) {
  if (!seconds.has(name)) throw new Error(`tests/kit/time-limits.env has no ${name}`);
  return seconds.get(name) * 1000;
}

export const caseLimitMs = limitMs('CASE_SECONDS');
export const fileLimitMs = limitMs('FILE_SECONDS');
export const startLimitMs = limitMs('START_SECONDS');
export const stopLimitMs = limitMs('STOP_SECONDS');
