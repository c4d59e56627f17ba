import { escapeHtml } from '../util/index.js';
import './toast.css';

const CONTAINER_ID = 'plugin-toast-container';
const STYLE_ID = 'plugin-toast-style';
const LIFETIME_MS = 8000;
const FADE_MS = 300;
const lifetimes = new WeakMap();

const KINDS = {
  success: { background: 'linear-gradient(135deg,#16a34a,#15803d)', icon: '' },
  error: { background: 'linear-gradient(135deg,#dc2626,#b91c1c)', icon: '' },
  info: { background: 'linear-gradient(135deg,#525252,#404040)', icon: 'ℹ️' },
};

function container() {
  let element = document.getElementById(CONTAINER_ID);
  if (element) return element;
  element = document.createElement('div');
  element.id = CONTAINER_ID;
  document.body.appendChild(element);
  return element;
}

function addKeyframes() {
  if (document.getElementById(STYLE_ID)) return;
  const style = document.createElement('style');
  style.id = STYLE_ID;
  style.textContent = '@keyframes plugin-toast-in { from { opacity: 0; transform: translateX(30px) scale(.95); } to { opacity: 1; transform: none; } }';
  document.head.appendChild(style);
}

function toastMarkup(kind, title, lines) {
  const icon = KINDS[kind].icon ? `<span class="plugin-toast-icon">${KINDS[kind].icon}</span>` : '';
  const list = lines?.length
    ? `<ol class="plugin-toast-lines">${lines.map((line) => `<li>${escapeHtml(line)}</li>`).join('')}</ol>`
    : '';
  return `${icon}<div class="plugin-toast-body"><div class="plugin-toast-title">${escapeHtml(title)}</div>${list}</div>`
    + '<span class="plugin-toast-close">×</span>';
}

export function dismissToast(toast) {
  if (!toast?.isConnected || toast.dataset.dismissing) return;
  toast.dataset.dismissing = '1';
  clearTimeout(lifetimes.get(toast));
  toast.style.opacity = '0';
  toast.style.transform = 'translateX(20px)';
  setTimeout(() => toast.remove(), FADE_MS);
}

// A notice in the bottom-right corner; error notices stay until clicked or dismissed.
export function showToast(kind, title, lines) {
  const known = KINDS[kind] ? kind : 'info';
  const toast = document.createElement('div');
  toast.className = `plugin-toast plugin-toast-${known}`;
  toast.style.background = KINDS[known].background;
  toast.innerHTML = toastMarkup(known, title, lines);
  toast.addEventListener('click', () => dismissToast(toast));
  addKeyframes();
  container().appendChild(toast);
  if (known !== 'error') lifetimes.set(toast, setTimeout(() => dismissToast(toast), LIFETIME_MS));
  return toast;
}
