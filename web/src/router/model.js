// Rules of message routing, channel binding and WeChat that need no page.

import { getFileExtension } from '../util/format.js';

export const APP_USER_ID_PREFIX = 'keu_';
const ID_ALPHABET = 'abcdefghijklmnopqrstuvwxyz0123456789';
export const IMAGE_SIZE_LIMIT = 20 * 1024 * 1024;
const IMAGE_EXTENSIONS = new Set(['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.svg']);
export const DEFAULT_BIND_CODE_SECONDS = 300;
export const DEFAULT_QR_SECONDS = 300;

// "keu_" and 12 characters drawn uniformly from a-z0-9 (rejection sampling keeps it uniform).
export function generateAppUserId(random = (bytes) => crypto.getRandomValues(bytes)) {
  let id = APP_USER_ID_PREFIX;
  const limit = 256 - (256 % ID_ALPHABET.length);
  while (id.length < APP_USER_ID_PREFIX.length + 12) {
    for (const byte of random(new Uint8Array(16))) {
      if (byte < limit && id.length < APP_USER_ID_PREFIX.length + 12) id += ID_ALPHABET[byte % ID_ALPHABET.length];
    }
  }
  return id;
}

export function bindCodeMinutes(expiresIn) {
  const seconds = Number.isFinite(expiresIn) ? expiresIn : DEFAULT_BIND_CODE_SECONDS;
  return Math.max(1, Math.round(seconds / 60));
}

export function countdownText(seconds) {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`;
}

// What a "router.bind_result" does: { bound, text: [key, ...args] | null, raw, reopenAfter,
// popup: 'success' | 'initial' | null, bindArea: 'hide' | 'show' | null }.
export function bindResultEffect(result) {
  const payload = result && typeof result === 'object' ? result : {};
  if (payload.action === 'connect_status') {
    return payload.bound === true
      ? { bound: true, popup: 'success', bindArea: 'hide', text: null, reopenAfter: false }
      : { bound: false, popup: 'initial', bindArea: 'show', text: null, reopenAfter: false };
  }
  switch (payload.status) {
    case 'matched': return { bound: true, text: ['router.bind_success'], reopenAfter: true, popup: null, bindArea: null };
    case 'already_bound': return { bound: true, text: ['router.already_bound'], reopenAfter: true, popup: null, bindArea: null };
    case 'pending': return { bound: undefined, text: ['router.waiting_pair'], reopenAfter: false, popup: null, bindArea: null };
    default: return { bound: undefined, raw: payload.message ? `X ${payload.message}` : null, text: payload.message ? null : ['router.bind_error'], reopenAfter: false, popup: null, bindArea: null };
  }
}

// Whether an incoming attachment may get a thumbnail: an image by type or extension whose
// announced size, when known, is within the limit. The file itself is checked before it is read.
export function wantsThumbnail(attachment) {
  const ext = String(attachment?.ext ?? getFileExtension(attachment?.name ?? attachment?.path)).toLowerCase();
  const image = attachment?.content_type === 'image' || IMAGE_EXTENSIONS.has(ext.startsWith('.') ? ext : `.${ext}`);
  const size = Number(attachment?.size);
  return Boolean(attachment?.path) && image && (attachment?.size === undefined || attachment?.size === null || (Number.isFinite(size) && size <= IMAGE_SIZE_LIMIT));
}

// Reads a thumbnail only after a stat shows a regular file within the limit.
export async function readThumbnail(path, call) {
  const stat = await call('file_stat', { filePath: path });
  if (!stat?.is_file || !(Number(stat.size) <= IMAGE_SIZE_LIMIT)) return null;
  const result = await call('file_read', { filePath: path });
  const dataUrl = [result?.dataUrl, result?.is_binary ? result?.content : null].find((value) => typeof value === 'string' && /^data:image\//i.test(value));
  return dataUrl ?? null;
}

export function weixinAccountLabel(accountId) {
  const id = String(accountId ?? '');
  if (!id) return '';
  return `Account: ${id.slice(0, 12)}...`;
}

export function parseAllowList(text) {
  return String(text ?? '').split('\n').map((line) => line.trim()).filter(Boolean);
}

// A WeChat login image given as content is used only as an embedded image.
export function weixinImageSource(content) {
  return typeof content === 'string' && /^data:image\//i.test(content.trim()) ? content.trim() : '';
}
