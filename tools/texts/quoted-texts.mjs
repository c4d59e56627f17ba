// Collects the English texts that Markdown documents quote beside translation keys, and
// compares them with the English dictionary.
//
//   node tools/texts/quoted-texts.mjs FILE.md...          the keys whose English text differs, one a line
//   node tools/texts/quoted-texts.mjs --json FILE.md...   every key with its quoted text, as JSON: the
//                                                          fixture web/test/fixtures/quoted-english-texts.json
//
// A key is a dotted name the dictionaries know (or of a family they know); its text is the
// quoted text beside it in one of the forms the documents use: `key` ("Text"), "key", "Text",
// "key": "中文" / "English", t("key") "Text", the family rows (key, "中文", "English") and
// table rows whose header names a key column and an English column.

import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { join } from 'node:path';

const KEY = String.raw`[a-z_]+\.[a-z0-9_]+(?:\.[a-z0-9_]+)?`;
const QUOTED = String.raw`"([^"\n]+)"`;
const hasHan = (text) => /[\u3400-\u9fff\uff00-\uffef\u3000-\u303f]/.test(text);

// Inline forms; the first group is the key, the last the quoted text.
const INLINE = [
  // `key` ("Text"), "key" with the revision ("Text"), "key" (round, total: "Text")
  new RegExp(String.raw`[\x60"](${KEY})[\x60"][ ]?(?:with [^"\x60()\n]{0,40}?)?\((?:[^"()\n]{0,80}?:\s*)?${QUOTED}(?=[);]|, (?!"))`, 'g'),
  // `key` ("中文" / "English")
  new RegExp(String.raw`[\x60"](${KEY})[\x60"][ ]?(?:with [^"\x60()\n]{0,40}?)?\("[^"\n]+"\s*/\s*${QUOTED}`, 'g'),
  // "key" "Text"
  new RegExp(String.raw`[\x60"](${KEY})[\x60"] ${QUOTED}`, 'g'),
  // "key", "Text" (but not the arguments of a call, t("key", "A"))
  new RegExp(String.raw`(?<!t\()[\x60"](${KEY})[\x60"],\s*${QUOTED}`, 'g'),
  // t("key") "Text" and t("key") ("Text")
  new RegExp(String.raw`t\("(${KEY})"\)\s*\(?${QUOTED}`, 'g'),
  // "key": "中文" / "English" and "key" "中文" / "English"
  new RegExp(String.raw`[\x60"](${KEY})[\x60"]:?\s*"[^"\n]+"\s*/\s*${QUOTED}`, 'g'),
];

// A list of keys with their texts in the same order: "a.x", "a.y" or "a.z" ("X", "Y", "Z").
const KEY_LIST = new RegExp(String.raw`((?:[\x60"]${KEY}[\x60"](?:, | or |, or ))+[\x60"]${KEY}[\x60"]) \(((?:${QUOTED.replace('(', '(?:')}, )+${QUOTED.replace('(', '(?:')})\)`, 'g');

function listTexts(markdown, add) {
  for (const match of markdown.matchAll(KEY_LIST)) {
    const keys = [...match[1].matchAll(new RegExp(KEY, 'g'))].map((found) => found[0]);
    const texts = [...match[2].matchAll(/"([^"\n]+)"/g)].map((found) => found[1]);
    if (keys.length === texts.length) keys.forEach((key, index) => add(key, texts[index]));
  }
}

// A family row of the dictionary overview: key, "中文", "English".
const FAMILY_EXAMPLE = new RegExp(String.raw`(?:^|\|\s*)(${KEY}), "[^"\n]+", ${QUOTED}\s*\|`, 'g');

const cells = (line) => line.trim().replace(/^\||\|$/g, '').split('|').map((cell) => cell.trim());

// A table cell holds the text itself, quoted or not; remarks about it stand in brackets at its end.
function cellText(cell) {
  const text = cell.trim().replace(/^"(.*)"$/, '$1');
  if (/\(with one trailing blank\)$/.test(text)) return `${text.replace(/\s*\(with one trailing blank\)$/, '')} `;
  return text.replace(/\s*\(the English text [^)]*\)$/, '');
}

// The keys of a key cell: dotted keys, or the plain names of a page's own table; a name
// written "_rest" continues the first key's prefix ("plugins.filter_all, _installed").
function cellKeys(cell, separator) {
  const names = cell.split(separator).map((part) => part.trim().replace(/^`|`$/g, ''));
  const prefix = names[0].replace(/_[a-z0-9]+$/, '');
  return names.map((name) => (name.startsWith('_') ? prefix + name : name));
}

// Rows of a table whose header has a key column and an English column; several keys in one
// cell, separated by " / " or ", ", pair with as many texts separated the same way.
function tableTexts(lines, add) {
  let columns = null;
  for (const line of lines) {
    if (!line.startsWith('|')) {
      columns = null;
      continue;
    }
    const row = cells(line);
    if (!columns) {
      const key = row.findIndex((cell) => /\bkey\b/i.test(cell) && !/English/.test(cell));
      const english = row.findIndex((cell) => /^English/i.test(cell));
      columns = key >= 0 && english >= 0 ? { key, english } : { key: -1 };
      continue;
    }
    const keyCell = row[columns.key] ?? '';
    if (columns.key < 0 || !/^`?[a-z_]/.test(keyCell)) continue;
    const separator = keyCell.includes(' / ') ? ' / ' : ', ';
    const keys = cellKeys(keyCell, separator);
    const texts = (row[columns.english] ?? '').split(keys.length > 1 ? separator : /$^/).map(cellText);
    if (keys.length !== texts.length || !keys.every((key) => /^[a-z_]+(\.[a-z0-9_]+)*$/.test(key))) continue;
    keys.forEach((key, index) => add(key, texts[index]));
  }
}

export function quotedTexts(markdown, isKey) {
  const found = new Map();
  const add = (key, text) => {
    if (!isKey(key) || hasHan(text) || !/[A-Za-z]/.test(text) || /^[a-z0-9_.:/-]+$/.test(text) || /^(the |\()/.test(text)) return;
    if (!found.has(key)) found.set(key, new Set());
    found.get(key).add(text);
  };
  for (const pattern of [...INLINE, FAMILY_EXAMPLE]) {
    for (const match of markdown.matchAll(pattern)) add(match[1], match[match.length - 1]);
  }
  listTexts(markdown, add);
  tableTexts(markdown.split('\n'), add);
  return found;
}

// The English texts held: the shared dictionary's, and the scheduler page's own table under
// its plain key names.
async function heldTexts() {
  const source = (...path) => pathToFileURL(join(import.meta.dirname, '..', '..', 'web', 'src', ...path)).href;
  const { enMessages } = await import(source('i18n', 'index.js'));
  const { SCHEDULER_TEXT_KEYS, schedulerText } = await import(source('scheduler', 'texts.js'));
  const held = new Map(Object.entries(enMessages));
  for (const key of SCHEDULER_TEXT_KEYS) held.set(key, schedulerText('en', key));
  return held;
}

async function main(args) {
  const json = args[0] === '--json';
  const files = json ? args.slice(1) : args;
  const held = await heldTexts();
  const families = new Set([...held.keys()].filter((key) => key.includes('.')).map((key) => key.split('.')[0]));
  const isKey = (key) => held.has(key) || families.has(key.split('.')[0]);
  const found = new Map();
  for (const file of files) {
    for (const [key, texts] of quotedTexts(readFileSync(file, 'utf8'), isKey)) {
      found.set(key, new Set([...(found.get(key) ?? []), ...texts]));
    }
  }
  const sorted = [...found].sort(([a], [b]) => a.localeCompare(b));
  if (json) {
    const ambiguous = sorted.filter(([, texts]) => texts.size > 1);
    for (const [key, texts] of ambiguous) console.error(`${key}: several texts ${[...texts].map((text) => JSON.stringify(text)).join(' | ')}`);
    if (ambiguous.length) process.exit(1);
    console.log(JSON.stringify(Object.fromEntries(sorted.map(([key, texts]) => [key, [...texts][0]])), null, 2));
    return;
  }
  for (const [key, texts] of sorted) {
    if (texts.has(held.get(key))) continue;
    const shown = held.has(key) ? JSON.stringify(held.get(key)) : '(missing)';
    console.log(`${key}\t${shown}\t${[...texts].map((text) => JSON.stringify(text)).join(' | ')}`);
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await main(process.argv.slice(2));
