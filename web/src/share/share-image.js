// Share a conversation as an image: a selection mode over the message list, then the ticked
// messages rendered into one PNG with a header and footer, saved through the save dialog.
// Every text of this feature is a fixed Chinese text.

import styles from './share-image.css?inline';
import { save as saveDialog, writeFile } from '../host/index.js';

const SITE = 'kestrine.app';
const COPIED_STYLES = ['color', 'background', 'background-color', 'background-image', 'border-radius', 'border', 'border-color',
  'box-shadow', 'padding', 'margin', 'font-size', 'font-weight', 'line-height', 'display', 'flex-direction', 'align-items', 'gap',
  'white-space', 'word-break', 'overflow-wrap'];
const FRAME_WIDTH = 720;
const TOAST_MS = 2500;
const TOAST_REMOVE_MS = 300;
const DOWNLOAD_GLYPH = '<svg viewBox="0 0 24 24" width="14" height="14" fill="none" stroke="currentColor" stroke-width="2"><path d="M12 3v12m0 0l-5-5m5 5l5-5M5 21h14"/></svg>';

const share = { active: false, selected: new Set(), bar: null, savingBar: null };
let facilities = { saveDialog, writeFile, render: null };

const two = (value) => String(value).padStart(2, '0');
const messagesRoot = () => document.getElementById('messages');
// Messages of the list itself: a steering note drawn as a user message inside an activity section is none.
const selectable = () => [...(messagesRoot()?.querySelectorAll(':scope > .message.user, :scope > .message.assistant') ?? [])];
const bubbleOf = (message) => message.querySelector('.message-bubble') ?? message;
// The message list keeps every message in the page while the selection is open.
const announceSelection = (active) => document.dispatchEvent(new CustomEvent('kestrine:share-selection', { detail: { active } }));

export function showShareToast(text) {
  const toast = document.createElement('div');
  toast.className = 'share-toast';
  toast.textContent = text;
  document.body.append(toast);
  requestAnimationFrame(() => toast.classList.add('visible'));
  setTimeout(() => {
    toast.classList.remove('visible');
    setTimeout(() => toast.remove(), TOAST_REMOVE_MS);
  }, TOAST_MS);
}

function mark(message, on) {
  const check = message.shareCheck;
  message.classList.toggle('share-selected', on);
  check?.classList.toggle('checked', on);
  const bubble = bubbleOf(message);
  bubble.style.outline = on ? '2px solid #6366f1' : '';
  bubble.style.outlineOffset = on ? '5px' : '';
  if (on) share.selected.add(message);
  else share.selected.delete(message);
}

function toggle(message) {
  mark(message, !share.selected.has(message));
  updateBar();
}

function updateBar() {
  const bar = share.bar;
  if (!bar) return;
  bar.querySelector('#sfb-count').textContent = `已选 ${share.selected.size} 条`;
  bar.querySelector('#sfb-confirm').disabled = share.selected.size === 0 || share.savingBar === bar;
}

function button(id, html, className = 'sfb-btn') {
  const node = document.createElement('button');
  node.type = 'button';
  node.id = id;
  node.className = className;
  node.innerHTML = html;
  return node;
}

function showBar() {
  document.getElementById('share-floating-bar')?.remove();
  const bar = document.createElement('div');
  bar.id = 'share-floating-bar';
  const left = document.createElement('span');
  left.className = 'sfb-left';
  const all = button('sfb-all', '全选');
  const none = button('sfb-none', '取消');
  left.append(all, none);
  const count = document.createElement('span');
  count.id = 'sfb-count';
  const right = document.createElement('span');
  right.className = 'sfb-right';
  const cancel = button('sfb-cancel', '关闭');
  const confirm = button('sfb-confirm', `${DOWNLOAD_GLYPH} 保存图片`, 'sfb-btn sfb-primary');
  right.append(cancel, confirm);
  bar.append(left, count, right);
  all.addEventListener('click', () => { for (const message of selectable()) mark(message, true); updateBar(); });
  none.addEventListener('click', () => { for (const message of selectable()) mark(message, false); updateBar(); });
  cancel.addEventListener('click', () => exitShareSelection());
  confirm.addEventListener('click', () => saveSelection(bar));
  const slot = document.querySelector('.chat-toolbar-center');
  if (slot) {
    bar.classList.add('in-toolbar');
    slot.append(bar);
  } else {
    bar.classList.add('floating');
    document.body.append(bar);
    requestAnimationFrame(() => bar.classList.add('visible'));
  }
  share.bar = bar;
  updateBar();
}

export function enterShareSelection() {
  if (share.active) return;
  announceSelection(true);
  const messages = selectable();
  if (!messages.length) {
    announceSelection(false);
    showShareToast('当前没有对话内容');
    return;
  }
  share.active = true;
  share.selected = new Set();
  const root = messagesRoot();
  root.classList.add('share-select-mode');
  const column = document.createElement('div');
  column.id = 'share-check-col';
  root.append(column);
  for (const message of messages) {
    message.classList.add('share-selectable');
    const check = document.createElement('div');
    check.className = 'share-sel-overlay';
    check.innerHTML = '<span class="share-sel-check"></span>';
    check.style.top = `${message.offsetTop + 8}px`;
    check.addEventListener('click', () => toggle(message));
    message.shareCheck = check;
    column.append(check);
  }
  showBar();
}

export function exitShareSelection() {
  share.active = false;
  const root = messagesRoot();
  root?.classList.remove('share-select-mode');
  document.getElementById('share-check-col')?.remove();
  share.bar?.remove();
  for (const message of selectable()) {
    message.classList.remove('share-selectable', 'share-selected');
    bubbleOf(message).style.outline = '';
    bubbleOf(message).style.outlineOffset = '';
    delete message.shareCheck;
  }
  share.bar = null;
  share.selected = new Set();
  announceSelection(false);
}

const stamp = (date) => `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}`;

export function shareFileName(date = new Date()) {
  return `kestrine-chat-${date.getFullYear()}${two(date.getMonth() + 1)}${two(date.getDate())}-${two(date.getHours())}${two(date.getMinutes())}.png`;
}

async function iconDataUrl() {
  try {
    const response = await fetch('./icon.png');
    if (!response.ok) return null;
    const blob = await response.blob();
    return await new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsDataURL(blob);
    });
  } catch {
    return null;
  }
}

// The renderer reads only rgb() colours; colour-mixed values come out as color(srgb ...).
const SRGB_COLOUR = /color\(srgb ([\d.e-]+) ([\d.e-]+) ([\d.e-]+)(?: \/ ([\d.e-]+))?\)/g;
const COLOUR_PROPERTIES = ['color', 'background-color', 'background-image', 'border-top-color', 'border-right-color',
  'border-bottom-color', 'border-left-color', 'outline-color', 'text-decoration-color', 'box-shadow', 'caret-color', 'column-rule-color'];

export function rgbColours(value) {
  const channel = (text) => Math.round(Math.min(1, Math.max(0, Number(text))) * 255);
  return String(value).replace(SRGB_COLOUR, (_, r, g, b, a) => `rgba(${channel(r)}, ${channel(g)}, ${channel(b)}, ${a ?? 1})`);
}

function plainColours(root) {
  for (const node of [root, ...root.querySelectorAll('*')]) {
    const computed = getComputedStyle(node);
    for (const name of COLOUR_PROPERTIES) {
      const value = computed.getPropertyValue(name);
      if (value.includes('color(')) node.style.setProperty(name, rgbColours(value));
    }
  }
}

// The renderer draws no CSS masks: an icon drawn as a mask over its background colour would
// come out as a filled square. The copy gets the mask's SVG, recoloured, as a background.
const MASK_URL = /url\(["']?([^"')]+)["']?\)/;

function maskOf(computed) {
  const image = computed.getPropertyValue('mask-image') || computed.getPropertyValue('-webkit-mask-image');
  return MASK_URL.exec(image)?.[1] ?? null;
}

function copyComputedStyles(live, copy, masked) {
  const computed = getComputedStyle(live);
  for (const name of COPIED_STYLES) copy.style.setProperty(name, rgbColours(computed.getPropertyValue(name)));
  const mask = maskOf(computed);
  if (mask) masked.push({ copy, mask, colour: rgbColours(computed.backgroundColor), computed });
  const count = Math.min(live.children.length, copy.children.length);
  for (let index = 0; index < count; index += 1) copyComputedStyles(live.children[index], copy.children[index], masked);
}

async function svgText(url, cache) {
  if (!cache.has(url)) {
    cache.set(url, (async () => {
      if (url.startsWith('data:image/svg+xml,')) return decodeURIComponent(url.slice('data:image/svg+xml,'.length));
      const response = await fetch(url);
      return response.ok ? response.text() : null;
    })().catch(() => null));
  }
  return cache.get(url);
}

function recolouredSvg(svg, colour) {
  return svg.replace(/\b(fill|stroke)="(?!none)[^"]*"/g, `$1="${colour}"`);
}

async function paintMasks(masked) {
  const cache = new Map();
  await Promise.all(masked.map(async ({ copy, mask, colour, computed }) => {
    const svg = await svgText(mask, cache);
    const size = computed.getPropertyValue('mask-size') || computed.getPropertyValue('-webkit-mask-size');
    const position = computed.getPropertyValue('mask-position') || computed.getPropertyValue('-webkit-mask-position');
    copy.style.setProperty('mask', 'none');
    copy.style.setProperty('-webkit-mask', 'none');
    copy.style.backgroundColor = 'transparent';
    if (!svg) return;
    copy.style.backgroundImage = `url("data:image/svg+xml,${encodeURIComponent(recolouredSvg(svg, colour))}")`;
    copy.style.backgroundRepeat = 'no-repeat';
    copy.style.backgroundSize = size || 'contain';
    copy.style.backgroundPosition = position || 'center';
  }));
}

async function messageCopy(message) {
  const copy = message.cloneNode(true);
  const masked = [];
  copyComputedStyles(message, copy, masked);
  await paintMasks(masked);
  copy.querySelectorAll('.tts-play-btn').forEach((node) => node.remove());
  copy.classList.remove('share-selectable', 'share-selected');
  const bubble = copy.querySelector('.message-bubble') ?? copy;
  bubble.style.outline = '';
  bubble.style.outlineOffset = '';
  copy.style.maxWidth = '100%';
  copy.style.width = 'auto';
  return copy;
}

function frameElement(copies, icon) {
  const light = document.documentElement.dataset.theme === 'light';
  const ink = light ? '0,0,0' : '255,255,255';
  const frame = document.createElement('div');
  frame.className = 'share-image-frame';
  // The renderer draws text with the fonts of a page without a language; under a Chinese page
  // language the copies would be laid out with other fonts than they are drawn with, and the
  // words of Latin text would run into each other.
  frame.lang = 'und';
  Object.assign(frame.style, {
    position: 'fixed', left: '-9999px', top: '0', zIndex: '-1', width: `${FRAME_WIDTH}px`,
    background: light ? '#f5f5f8' : '#13131f', fontFamily: '-apple-system, "PingFang SC", "Microsoft YaHei", sans-serif',
  });
  const header = document.createElement('div');
  Object.assign(header.style, { padding: '20px 28px 16px', borderBottom: `1px solid rgba(${ink},0.08)`, display: 'flex', alignItems: 'center', gap: '10px' });
  let logo;
  if (icon) {
    logo = document.createElement('img');
    logo.src = icon;
    Object.assign(logo.style, { width: '28px', height: '28px', borderRadius: '8px' });
  } else {
    logo = document.createElement('div');
    logo.textContent = '💬';
    Object.assign(logo.style, { width: '28px', height: '28px', borderRadius: '8px', background: 'linear-gradient(135deg, #6366f1, #818cf8)', color: '#fff', display: 'flex', alignItems: 'center', justifyContent: 'center', fontSize: '14px' });
  }
  const title = document.createElement('span');
  title.textContent = 'Kestrine 对话记录';
  Object.assign(title.style, { fontSize: '14px', fontWeight: '600', color: light ? '#1a1a2e' : '#e0e0e0', flex: '1' });
  const time = document.createElement('span');
  time.textContent = stamp(new Date());
  Object.assign(time.style, { fontSize: '11px', color: `rgba(${ink},0.35)` });
  header.append(logo, title, time);
  const body = document.createElement('div');
  Object.assign(body.style, { padding: '16px 20px', display: 'flex', flexDirection: 'column', gap: '12px' });
  body.append(...copies);
  const footer = document.createElement('div');
  footer.textContent = `由 Kestrine 生成 · ${SITE}`;
  Object.assign(footer.style, { padding: '12px 28px', borderTop: `1px solid rgba(${ink},0.06)`, textAlign: 'center', fontSize: '10px', color: light ? 'rgba(0,0,0,0.25)' : 'rgba(255,255,255,0.2)' });
  frame.append(header, body, footer);
  return frame;
}

async function renderer() {
  if (facilities.render) return facilities.render;
  const { default: html2canvas } = await import('html2canvas');
  return html2canvas;
}

export async function buildShareImage(messages) {
  const icon = await iconDataUrl();
  const frame = frameElement(await Promise.all(messages.map(messageCopy)), icon);
  document.body.append(frame);
  try {
    plainColours(frame);
    const render = await renderer();
    const canvas = await render(frame, { backgroundColor: frame.style.background, scale: 2, useCORS: true, allowTaint: true, logging: false, width: FRAME_WIDTH });
    return canvas.toDataURL('image/png');
  } finally {
    frame.remove();
  }
}

function download(dataUrl, name) {
  const link = document.createElement('a');
  link.href = dataUrl;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
}

function dataUrlBytes(dataUrl) {
  const binary = atob(dataUrl.slice(dataUrl.indexOf(',') + 1));
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

// Resolves true when the image was written, false when the user cancelled the dialog.
export async function saveShareImage(dataUrl) {
  const name = shareFileName();
  let path;
  try {
    path = await facilities.saveDialog({ defaultPath: name, filters: [{ name: 'PNG 图片', extensions: ['png'] }] });
  } catch {
    download(dataUrl, name);
    return true;
  }
  if (!path) return false;
  try {
    await facilities.writeFile(path, dataUrlBytes(dataUrl));
  } catch {
    download(dataUrl, name);
  }
  return true;
}

async function saveSelection(bar) {
  if (!share.active || share.bar !== bar || share.selected.size === 0 || share.savingBar === bar) return;
  share.savingBar = bar;
  const confirm = bar.querySelector('#sfb-confirm');
  confirm.disabled = true;
  confirm.textContent = '生成中…';
  const abandoned = () => !share.active || share.bar !== bar;
  try {
    const ordered = selectable().filter((message) => share.selected.has(message));
    const dataUrl = await buildShareImage(ordered);
    if (abandoned()) return;
    const written = await saveShareImage(dataUrl);
    if (abandoned()) return;
    exitShareSelection();
    if (written) showShareToast('图片已保存 ✓');
  } catch (error) {
    console.error('[ShareImage]', error);
    if (!abandoned()) {
      showShareToast('生成图片失败');
      confirm.innerHTML = `${DOWNLOAD_GLYPH} 保存图片`;
    }
  } finally {
    if (share.savingBar === bar) share.savingBar = null;
    if (share.bar === bar) updateBar();
  }
}

let initialised = false;
export function initShareImage() {
  if (initialised) return null;
  initialised = true;
  const sheet = document.createElement('style');
  sheet.id = 'share-image-styles';
  sheet.textContent = styles;
  document.head.append(sheet);
  document.getElementById('share-image-btn')?.addEventListener('click', () => enterShareSelection());
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && share.active) exitShareSelection();
  });
  // As the hint says, a click on a message bubble ticks it too.
  messagesRoot()?.addEventListener('click', (event) => {
    if (!share.active || event.target.closest('.share-sel-overlay')) return;
    const message = event.target.closest('.share-selectable');
    if (!message) return;
    event.preventDefault();
    event.stopPropagation();
    toggle(message);
  }, true);
  // Tests replace the save dialog and file write through this.
  return {
    enterShareSelection, exitShareSelection, buildShareImage,
    setFacilities(replacements) { facilities = { ...facilities, ...replacements }; },
  };
}
