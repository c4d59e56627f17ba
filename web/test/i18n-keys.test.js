// Every key the code or the markup uses must be in both dictionaries, with the same
// placeholders in both languages and no empty text.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { describe, expect, it } from 'vitest';
import { zhMessages, enMessages } from '../src/i18n/index.js';

const webRoot = join(import.meta.dirname, '..');

function sourceFiles(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return name === 'locales' ? [] : sourceFiles(path);
    return /\.(js|html)$/.test(name) ? [path] : [];
  });
}

const files = [
  ...sourceFiles(join(webRoot, 'src')),
  ...['index.html', 'canvas.html', 'preview.html', 'feedback.html'].map((name) => join(webRoot, name)),
];

const usages = [
  /\bt\(\s*['"]([a-z_]+\.[a-z0-9_.]+)['"]/g,
  /data-i18n(?:-placeholder|-title|-aria-label|-html)?=["']([a-z_]+\.[a-z0-9_.]+)["']/g,
];

function usedKeys() {
  const keys = new Map();
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    for (const pattern of usages) {
      for (const match of text.matchAll(pattern)) keys.set(match[1], relative(webRoot, file));
    }
  }
  return keys;
}

const placeholders = (text) => [...new Set(text.match(/\{\d+\}/g) ?? [])].sort();

describe('dictionaries', () => {
  it('hold every key the pages use, in both languages', () => {
    const missing = [...usedKeys()]
      .filter(([key]) => !zhMessages[key] || !enMessages[key])
      .map(([key, file]) => `${key} (${file})`);
    expect(missing).toEqual([]);
  });

  it('have the same keys, no empty text and the same placeholders in both languages', () => {
    expect(Object.keys(zhMessages).sort()).toEqual(Object.keys(enMessages).sort());
    for (const [key, zh] of Object.entries(zhMessages)) {
      expect(zh.trim(), key).not.toBe('');
      expect(enMessages[key].trim(), key).not.toBe('');
      expect(placeholders(zh), key).toEqual(placeholders(enMessages[key]));
    }
  });

  it('use dotted keys of at most three levels', () => {
    const malformed = Object.keys(zhMessages).filter((key) => !/^[a-z_]+(\.[a-z0-9_]+){1,2}$/.test(key));
    expect(malformed).toEqual([]);
  });
});
