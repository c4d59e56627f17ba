// What a composer attachment is: its kind by extension, the preview rules, and the list rules.

import { fileBaseName, getFileExtension } from '../util/format.js';

export const PREVIEW_SIZE_LIMIT = 20 * 1024 * 1024;

const IMAGE_MIME = {
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg',
  '.gif': 'image/gif',
  '.webp': 'image/webp',
  '.bmp': 'image/bmp',
  '.svg': 'image/svg+xml',
};

const PASTE_EXTENSIONS = {
  'image/png': 'png',
  'image/jpeg': 'jpg',
  'image/gif': 'gif',
  'image/webp': 'webp',
  'image/bmp': 'bmp',
};

export function isImageExtension(ext) {
  return Object.hasOwn(IMAGE_MIME, String(ext ?? '').toLowerCase());
}

export function attachmentType(ext) {
  if (ext === 'recording') return 'recording';
  return isImageExtension(ext) ? 'image' : 'document';
}

export function imageMimeType(ext) {
  return IMAGE_MIME[String(ext ?? '').toLowerCase()] ?? 'image/png';
}

// The extension a pasted image is saved under.
export function pasteExtension(mimeType) {
  return PASTE_EXTENSIONS[mimeType] ?? 'png';
}

// The last path segment and its lower-case extension with the dot ("" when there is none).
export function pathParts(path) {
  return { name: fileBaseName(path), ext: getFileExtension(path) };
}

// A dropped image gets a preview only up to the limit; a folder never.
export function wantsPreview(attachment) {
  return attachment.type === 'image' && attachment.size <= PREVIEW_SIZE_LIMIT;
}

// No two attachments share a path, no two recordings a recording id.
export function hasAttachment(list, candidate) {
  if (candidate.type === 'recording') return list.some((item) => item.type === 'recording' && item.recordingId === candidate.recordingId);
  return list.some((item) => item.path && item.path === candidate.path);
}

export function droppedAttachment(path, { size, isDir }) {
  const { name, ext } = pathParts(path);
  if (isDir) return { path, name, size, ext: 'folder', type: 'document' };
  return { path, name, size, ext, type: attachmentType(ext) };
}

export function recordingAttachment(recording) {
  const stepCount = Number(recording?.stepCount);
  return {
    path: '',
    name: recording?.title || recording?.id,
    size: Number.isFinite(stepCount) ? stepCount : 0,
    ext: 'recording',
    type: 'recording',
    recordingId: recording?.id,
    startUrl: recording?.startUrl,
  };
}
