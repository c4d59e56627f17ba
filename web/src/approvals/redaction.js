// What an approval prompt shows of a tool call: its risk and its arguments with every secret
// replaced, as bounded, indented JSON.

import { t } from '../i18n/index.js';

const MAX_DEPTH = 5;
const MAX_LIST = 20;
const MAX_ENTRIES = 40;
const MAX_TEXT = 240;
const MAX_PREVIEW = 1200;
// Only this much of a long text is searched for secrets: far more than is shown, so a large
// argument costs no more than a small one.
const MAX_SCAN = 4096;

// Compared after lower-casing and dropping separators, so "X-API-KEY", "client_secret" and
// "accessToken" all count.
const SECRET_KEY_PARTS = ['password', 'passphrase', 'secret', 'token', 'apikey', 'authorization', 'cookie', 'credential', 'privatekey'];
const TOKEN_PREFIX = '(?:sk|ghp|gho|ghu|ghs|ghr|github_pat|xox[abeprs])';
const SECRET_WORD = '(?:password|passphrase|secret|token|api[-_ ]?key)';

const TEXT_RULES = [
  [/\bBearer\s+[^\s,;"']+/gi, 'Bearer ***'],
  [new RegExp(`\\b${TOKEN_PREFIX}[-_][A-Za-z0-9_-]{8,}`, 'g'), '***'],
  [new RegExp(`\\b([A-Za-z0-9_-]*?${SECRET_WORD})\\s*[:=]\\s*[^\\s,;]+`, 'gi'), '$1=***'],
];

// Longer than the longest token prefix and its separator plus the eight characters its rule needs.
const CUT_TOKEN_REACH = 32;
const CUT_TOKEN = new RegExp(`\\b${TOKEN_PREFIX}[-_][A-Za-z0-9_-]*$`);

const RISK_LABELS = { none: 'approval.risk_none', low: 'approval.risk_low', medium: 'approval.risk_medium', high: 'approval.risk_high' };

const isPlainObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function cut(text, limit) {
  return text.length > limit ? `${text.slice(0, limit - 3)}...` : text;
}

export function isSecretKey(key) {
  if (typeof key !== 'string') return false;
  const folded = key.toLowerCase().replace(/[\s_.-]+/g, '');
  return SECRET_KEY_PARTS.some((part) => folded.includes(part));
}

function redactWhole(text) {
  let result = text;
  for (const [pattern, replacement] of TEXT_RULES) result = result.replace(pattern, replacement);
  return result;
}

const isWordCode = (code) => (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122) || code === 45 || code === 95;

// A token cut by the scan limit may fall short of its rule's length, so one that begins in the
// last characters before the cut is masked whatever its length; one that begins earlier keeps
// enough characters for its rule.
function scannedHead(text) {
  const head = text.slice(0, MAX_SCAN);
  if (!isWordCode(text.charCodeAt(MAX_SCAN - 1)) || !isWordCode(text.charCodeAt(MAX_SCAN))) return head;
  const tailStart = MAX_SCAN - CUT_TOKEN_REACH;
  return head.slice(0, tailStart) + head.slice(tailStart).replace(CUT_TOKEN, '***');
}

export function redactApprovalText(text) {
  if (text.length <= MAX_SCAN) return cut(redactWhole(text), MAX_TEXT);
  return `${redactWhole(scannedHead(text)).slice(0, MAX_TEXT - 3)}...`;
}

export function redactApprovalValue(value, key = undefined, depth = 0) {
  if (isSecretKey(key)) return t('approval.redacted');
  if (depth >= MAX_DEPTH) return t('approval.truncated');
  if (typeof value === 'string') return redactApprovalText(value);
  if (Array.isArray(value)) {
    const kept = value.slice(0, MAX_LIST).map((entry) => redactApprovalValue(entry, undefined, depth + 1));
    if (value.length > MAX_LIST) kept.push(t('approval.truncated'));
    return kept;
  }
  if (isPlainObject(value)) {
    const entries = Object.entries(value);
    const kept = Object.fromEntries(entries.slice(0, MAX_ENTRIES)
      .map(([name, entry]) => [name, redactApprovalValue(entry, name, depth + 1)]));
    if (entries.length > MAX_ENTRIES) kept._more = t('approval.truncated');
    return kept;
  }
  return value;
}

export function approvalArgsPreview(args) {
  if (args === undefined || args === null || (isPlainObject(args) && Object.keys(args).length === 0)) return t('approval.no_args');
  let written;
  try {
    written = JSON.stringify(redactApprovalValue(args), null, 2);
  } catch {
    return t('approval.unavailable_args');
  }
  if (typeof written !== 'string') return t('approval.unavailable_args');
  return cut(written, MAX_PREVIEW);
}

const given = (value) => (typeof value === 'number' && Number.isFinite(value)) || (typeof value === 'string' && value.trim() !== '');

export function approvalRiskText({ riskLabel, riskLevel } = {}) {
  if (typeof riskLabel === 'string' && riskLabel.trim() !== '') {
    const known = Object.hasOwn(RISK_LABELS, riskLabel) ? RISK_LABELS[riskLabel] : undefined;
    const label = known ? t(known) : riskLabel;
    return given(riskLevel) ? `${label} (${riskLevel})` : label;
  }
  return given(riskLevel) ? String(riskLevel) : t('approval.unknown_risk');
}
