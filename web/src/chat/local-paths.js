// Absolute file paths in rendered messages become chips with an open / reveal menu, and
// images with a local source are loaded through the host.

import { invoke } from '../host/index.js';
import { t } from '../i18n/index.js';
import { elementsOutside } from '../util/dom.js';
import { getFileExtension } from '../util/format.js';

const drivePath = /^[A-Za-z]:[\\/]/;
const uncPath = /^\\\\[^\\/]+[\\/][^\\/]+/;

function unwrap(text) {
  const pairs = [['<', '>'], ['`', '`'], ['"', '"'], ["'", "'"]];
  for (const [open, close] of pairs) {
    if (text.length >= 2 && text.startsWith(open) && text.endsWith(close)) return text.slice(1, -1).trim();
  }
  return text;
}

function decode(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// "file:///C:/x" is a drive path, "file:///x" a POSIX path and "file://host/share" a network path.
function fromFileUrl(text) {
  if (!/^file:\/\//i.test(text)) return text;
  const rest = text.slice('file://'.length);
  if (/^\/[A-Za-z]:[\\/]/.test(rest)) return rest.slice(1);
  if (rest.startsWith('/')) return rest;
  return `\\\\${rest.replace(/\//g, '\\').replace(/^\\+/, '')}`;
}

export function localPathOf(text) {
  if (typeof text !== 'string') return null;
  const path = fromFileUrl(decode(unwrap(text.trim())));
  if (drivePath.test(path) || uncPath.test(path) || path.startsWith('/')) return path;
  return null;
}

let openChip = null;
let documentListenersFor = null;

function closeMenu(chip = openChip) {
  if (!chip) return;
  const trigger = chip.querySelector('.local-path-trigger');
  chip.querySelector('.local-path-menu').hidden = true;
  trigger.setAttribute('aria-expanded', 'false');
  chip.classList.remove('menu-open', 'menu-above', 'menu-align-right');
  if (openChip === chip) openChip = null;
}

function installDocumentListeners(doc) {
  if (documentListenersFor === doc) return;
  documentListenersFor = doc;
  doc.addEventListener('pointerdown', (event) => {
    if (openChip && !openChip.contains(event.target)) closeMenu();
  }, true);
  doc.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || !openChip) return;
    const trigger = openChip.querySelector('.local-path-trigger');
    closeMenu();
    trigger.focus();
  });
  doc.addEventListener('scroll', () => closeMenu(), true);
  doc.defaultView?.addEventListener('resize', () => closeMenu());
}

function openMenu(chip) {
  const trigger = chip.querySelector('.local-path-trigger');
  const box = trigger.getBoundingClientRect();
  const view = chip.ownerDocument.defaultView;
  chip.classList.toggle('menu-above', box.bottom + 92 > view.innerHeight);
  chip.classList.toggle('menu-align-right', box.left + 180 > view.innerWidth);
  chip.classList.add('menu-open');
  chip.querySelector('.local-path-menu').hidden = false;
  trigger.setAttribute('aria-expanded', 'true');
  openChip = chip;
}

export function createLocalPathChip(path, label, labels, actions) {
  const chip = document.createElement('span');
  chip.className = 'local-path-chip';
  chip.dataset.localPath = path;
  const trigger = document.createElement('button');
  trigger.type = 'button';
  trigger.className = 'local-path-trigger';
  trigger.title = path;
  trigger.setAttribute('aria-haspopup', 'menu');
  trigger.setAttribute('aria-expanded', 'false');
  trigger.textContent = label || path;
  const menu = document.createElement('span');
  menu.className = 'local-path-menu';
  menu.setAttribute('role', 'menu');
  menu.hidden = true;
  for (const [text, action] of [[labels.open, actions.open], [labels.reveal, actions.reveal]]) {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'local-path-menu-item';
    item.setAttribute('role', 'menuitem');
    item.textContent = text;
    item.addEventListener('click', (event) => {
      event.preventDefault();
      event.stopPropagation();
      closeMenu(chip);
      action(path);
    });
    menu.appendChild(item);
  }
  trigger.addEventListener('click', (event) => {
    event.preventDefault();
    event.stopPropagation();
    if (openChip === chip) return closeMenu(chip);
    closeMenu();
    openMenu(chip);
  });
  chip.append(trigger, menu);
  installDocumentListeners(chip.ownerDocument);
  return chip;
}

// A Windows path in running text, ending in an extension and followed by a boundary.
// Closing brackets of any kind include the full-width and CJK ones: （C:\a.docx） is one path.
const windowsPathInText = /(?:[A-Za-z]:[\\/]|\\\\)[^\r\n`<>"|?*]*?\.[A-Za-z0-9]{1,10}(?=$|[\s)\]}>）］｝】」』》〉〕〗〙〛，。；、,;:!?！？”"'])/g;
const skippedParents = 'a, button, code, pre, script, style, .local-path-chip';

function linkTextPaths(root, makeChip) {
  const skipped = `${skippedParents}, .agent-activity`;
  if (root.closest?.(skipped)) return;
  // Skipped elements are left out whole: a highlighted code block holds thousands of text nodes.
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) => {
      if (node.nodeType === Node.TEXT_NODE) return NodeFilter.FILTER_ACCEPT;
      return node.matches(skipped) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_SKIP;
    },
  });
  const nodes = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
  for (const node of nodes) {
    const text = node.nodeValue;
    windowsPathInText.lastIndex = 0;
    if (!windowsPathInText.test(text)) continue;
    windowsPathInText.lastIndex = 0;
    const fragment = root.ownerDocument.createDocumentFragment();
    let last = 0;
    for (const match of text.matchAll(windowsPathInText)) {
      const path = localPathOf(match[0]);
      if (!path) continue;
      fragment.append(text.slice(last, match.index), makeChip(path, path));
      last = match.index + match[0].length;
    }
    if (last === 0) continue;
    fragment.append(text.slice(last));
    node.replaceWith(fragment);
  }
}

export function linkLocalPaths(element, labels, actions) {
  if (element.closest('.agent-activity')) return;
  const makeChip = (path, label) => createLocalPathChip(path, label, labels, actions);
  for (const link of elementsOutside(element, 'a[href]:not([data-local-path])', 'pre, .agent-activity')) {
    const path = localPathOf(link.getAttribute('href'));
    if (path) link.replaceWith(makeChip(path, link.textContent.trim() || path));
  }
  for (const code of elementsOutside(element, 'code', 'pre, .agent-activity, .local-path-chip')) {
    const path = localPathOf(code.textContent);
    if (path) code.replaceWith(makeChip(path, path));
  }
  linkTextPaths(element, makeChip);
}

const imageCache = new Map();
const imageExtensions = new Set(['.png', '.jpg', '.jpeg', '.gif', '.webp', '.bmp', '.svg']);
export const imageSizeLimit = 20 * 1024 * 1024;

// Only image files, and only a regular file within the limit, are read into the page.
export async function readLocalImage(path, call = invoke) {
  if (!imageExtensions.has(getFileExtension(path))) return null;
  const stat = await call('file_stat', { filePath: path });
  if (!stat?.is_file || Number(stat.size) > imageSizeLimit) return null;
  const result = await call('file_read', { filePath: path });
  const content = String(result?.content ?? '');
  const usable = content.startsWith('data:image') && (result?.is_binary || String(result?.mime_type ?? '').startsWith('image/'));
  return usable ? content : null;
}
const localImageSource = /^(?!https?:|data:|blob:)/i;

function localImagePath(src) {
  const path = decode(src.replace(/^file:\/\//i, ''));
  return drivePath.test(path) || uncPath.test(path) || path.startsWith('/') ? path : null;
}

function applyImage(image, path, dataUrl, call) {
  image.src = dataUrl;
  Object.assign(image.style, { maxWidth: '100%', borderRadius: '8px', cursor: 'zoom-in' });
  image.addEventListener('click', () => call('file_open', { filePath: path }).catch((error) => console.warn('[LocalPath] Open failed:', error)));
}

// Only images inside rendered message text can name local files; the page's own images
// (the welcome block's "/icon.png") are served with the page.
async function hydrateImage(image, call) {
  if (!image.closest('.markdown-body')) return;
  const src = image.getAttribute('src') ?? '';
  if (!src || !localImageSource.test(src)) return;
  const path = localImagePath(src);
  if (!path) return;
  image.dataset.localHydrated = '1';
  if (imageCache.has(path)) return applyImage(image, path, imageCache.get(path), call);
  try {
    const content = await readLocalImage(path, call);
    if (!content) throw new Error('not a readable image');
    imageCache.set(path, content);
    applyImage(image, path, content, call);
  } catch (error) {
    delete image.dataset.localHydrated;
    console.warn('[hydrateLocalImages] failed to load', error);
  }
}

export function hydrateLocalContent(element, call = invoke) {
  if (!element) return Promise.resolve();
  linkLocalPaths(element, { open: t('local_path.open'), reveal: t('local_path.reveal') }, {
    open: (filePath) => call('file_open', { filePath }).catch((error) => console.warn('[LocalPath] Open failed:', error)),
    reveal: (filePath) => call('file_reveal', { filePath }).catch((error) => console.warn('[LocalPath] Reveal failed:', error)),
  });
  const images = elementsOutside(element, 'img:not([data-local-hydrated])', 'pre');
  return Promise.all(images.map((image) => hydrateImage(image, call)));
}
