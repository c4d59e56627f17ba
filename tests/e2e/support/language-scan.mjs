// Finds texts of the other language on screen: after a language switch, what a view shows
// must come from the dictionary of the language now chosen.
//
//   scanLanguage(page, { locale, root, allow })  collects the visible text of `root` (a CSS
//       selector, default "body") in `page` and resolves with the findings: [{ text, value, key,
//       where }], one per visible string that reads as a text of the language other than
//       `locale` ("zh" or "en", the language the page shows now). `text` is what is on screen,
//       `value` the dictionary text it matched, `key` its key ("scheduler:" + name for the
//       scheduler page's own table) and `where` the element showing it (its nearest ancestor
//       with an id, then its own tag and classes). `allow` lists strings or regular expressions for texts that may
//       stay (names, texts fixed in one language); a finding whose text or matched value
//       equals an allowed string, or whose text, value, word or `where` matches an allowed
//       expression, is dropped.
//       With `words` set, a string is also a finding when it holds a word of the other
//       language that no text of the shown language's dictionaries uses: for "en" a run of
//       Chinese characters, for "zh" an English word of two letters or more (addresses,
//       paths, file names and ids are passed over); such a finding has `word` and no key.
//       The tooltips and accessible labels of visible elements are then read too.
//   describeFindings(findings)  one line per finding, for assertion messages.
//
// Visible text: the text nodes under `root` whose element is rendered (display, visibility
// and opacity checked), the placeholders of visible fields and the chosen option of visible
// selects. A string is a finding when it is, as a whole, a text of the other language
// (placeholders "{0}".."{4}" read as anything), or when it contains a passage of one that is
// long enough not to occur by chance: two words or more of English, two Chinese characters
// or more. Texts that both dictionaries share are never findings.

import { SCHEDULER_TEXT_KEYS, schedulerText } from '../../../web/src/scheduler/texts.js';
import enMessages from '../../../web/src/i18n/locales/en/index.js';
import zhMessages from '../../../web/src/i18n/locales/zh/index.js';

const PLACEHOLDER = /\{\d+\}/g;
const HAN = /\p{Script=Han}/u;

function dictionaries() {
  const zh = new Map(Object.entries(zhMessages));
  const en = new Map(Object.entries(enMessages));
  for (const key of SCHEDULER_TEXT_KEYS) {
    zh.set(`scheduler:${key}`, schedulerText('zh', key));
    en.set(`scheduler:${key}`, schedulerText('en', key));
  }
  return { zh, en };
}

const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// A passage that does not occur by chance in a text of the other language or in a name.
function distinctive(passage) {
  if (HAN.test(passage)) return (passage.match(/\p{Script=Han}/gu) ?? []).length >= 2;
  return /[A-Za-z]{2,}\W+[A-Za-z]{2,}/.test(passage);
}

// Enough of a text to tell its language: a Chinese character or a word of two letters.
const meaningful = (literal) => HAN.test(literal) || /[A-Za-z]{2,}/.test(literal);

const matchers = new Map();

function matcher(locale) {
  if (!matchers.has(locale)) matchers.set(locale, buildMatcher(locale));
  return matchers.get(locale);
}

function buildMatcher(locale) {
  const { zh, en } = dictionaries();
  const [shown, other] = locale === 'zh' ? [zh, en] : [en, zh];
  const sharedValues = new Set([...shown.values()].map((value) => value.trim()));
  const entries = [];
  for (const [key, raw] of other) {
    const value = raw.trim();
    if (!value || sharedValues.has(value) || shown.get(key)?.trim() === value) continue;
    const fragments = value.split(PLACEHOLDER).map((part) => part.trim()).filter(Boolean);
    if (!meaningful(fragments.join(' '))) continue;
    const whole = new RegExp(`^${value.split(PLACEHOLDER).map((part) => escapeRegExp(part.trim())).join('.*?')}$`, 's');
    const passages = fragments.filter((fragment) => distinctive(fragment) && !sharedValues.has(fragment));
    entries.push({ key, value, whole, passages });
  }
  return (text) => {
    for (const entry of entries) {
      if (entry.whole.test(text) || entry.passages.some((passage) => text.includes(passage))) return entry;
    }
    return null;
  };
}

const allowed = (allow, finding) => allow.some((rule) => (rule instanceof RegExp
  ? rule.test(finding.text) || rule.test(finding.value ?? finding.word) || rule.test(finding.where)
  : rule === finding.text || rule === (finding.value ?? finding.word)));

// The words each language's own texts use, so that "MCP" or "API Key" in a Chinese text
// are not counted as English.
const vocabularies = new Map();

function vocabulary(locale) {
  if (!vocabularies.has(locale)) {
    const texts = [...dictionaries()[locale].values()];
    const pattern = locale === 'zh' ? /[A-Za-z]{2,}/g : /\p{Script=Han}+/gu;
    vocabularies.set(locale, new Set(texts.flatMap((text) => text.match(pattern) ?? []).map((word) => word.toLowerCase())));
  }
  return vocabularies.get(locale);
}

// Tokens that name a thing rather than say something: addresses, paths, files, ids, versions.
const NAME_TOKEN = /[/\\@_:]|\w\.\w|\d/;

function foreignWord(text, locale) {
  const known = vocabulary(locale);
  if (locale === 'en') return (text.match(/\p{Script=Han}+/gu) ?? []).find((word) => !known.has(word)) ?? null;
  const words = text.split(/\s+/).filter((token) => !NAME_TOKEN.test(token)).flatMap((token) => token.match(/[A-Za-z]{2,}/g) ?? []);
  return words.find((word) => !known.has(word.toLowerCase())) ?? null;
}

function collectVisibleText({ selector, tooltips }) {
  const root = document.querySelector(selector);
  if (!root) return [];
  const shown = (element) => element.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true });
  const describe = (element) => {
    const anchor = element.closest('[id]');
    const own = `${element.tagName.toLowerCase()}${[...element.classList].map((name) => `.${name}`).join('')}`;
    return anchor && anchor !== element ? `#${anchor.id} ${own}` : own;
  };
  const texts = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const text = node.textContent.replace(/\s+/g, ' ').trim();
    const parent = node.parentElement;
    if (!text || !parent || parent.closest('script, style, template, option') || !shown(parent)) continue;
    texts.push({ text, where: describe(parent) });
  }
  for (const field of root.querySelectorAll('input[placeholder], textarea[placeholder]')) {
    if (field.placeholder.trim() && shown(field)) texts.push({ text: field.placeholder.trim(), where: describe(field) });
  }
  for (const select of root.querySelectorAll('select')) {
    const chosen = select.selectedOptions[0]?.textContent.trim();
    if (chosen && shown(select)) texts.push({ text: chosen, where: describe(select) });
  }
  if (tooltips) {
    for (const element of root.querySelectorAll('[title], [aria-label]')) {
      if (!shown(element)) continue;
      for (const text of [element.title, element.getAttribute('aria-label')]) {
        if (text?.trim()) texts.push({ text: text.trim(), where: describe(element) });
      }
    }
  }
  return texts;
}

export async function scanLanguage(page, { locale, root = 'body', allow = [], words = false }) {
  if (locale !== 'zh' && locale !== 'en') throw new Error(`scanLanguage: locale must be "zh" or "en", not ${locale}`);
  const texts = await page.evaluate(collectVisibleText, { selector: root, tooltips: words });
  const match = matcher(locale);
  const findings = [];
  const seen = new Set();
  for (const { text, where } of texts) {
    if (seen.has(text)) continue;
    seen.add(text);
    const entry = match(text);
    const word = !entry && words ? foreignWord(text, locale) : null;
    if (!entry && !word) continue;
    const finding = entry ? { text, value: entry.value, key: entry.key, where } : { text, word, where };
    if (!allowed(allow, finding)) findings.push(finding);
  }
  return findings;
}

export const describeFindings = (findings) => findings.map(({ text, key, value, word, where }) => (key
  ? `"${text}" (${where}) reads as ${key} "${value}"` : `"${text}" (${where}) holds the word "${word}" of the other language`)).join('\n');
