import { invoke, getCurrentWindow, WebviewWindow } from '../host/index.js';
import { openCanvasWindow } from '../integrations/canvas.js';

const NOT_A_DRAG_START = 'button, input, select, textarea, a, [data-no-drag]';
const FEEDBACK_LABEL = 'feedback-window';

export function isMac(platform = navigator.platform) {
  return String(platform ?? '').toUpperCase().includes('MAC');
}

// The window has no system title bar, so a press on the page's own bar moves the window.
function onTitleBarPress(event) {
  if (event.button !== 0 || event.target.closest(NOT_A_DRAG_START)) return;
  event.preventDefault();
  getCurrentWindow().startDragging().catch(() => {});
}

async function openFeedbackWindow() {
  try {
    const existing = await WebviewWindow.getByLabel(FEEDBACK_LABEL);
    if (existing) {
      await existing.show();
      await existing.setFocus();
      return;
    }
    new WebviewWindow(FEEDBACK_LABEL, {
      url: '/feedback.html', title: '💬 反馈', width: 480, height: 580, minWidth: 400, minHeight: 460,
      center: true, decorations: false, resizable: true, focus: true,
    });
  } catch (error) {
    console.warn('[TitleBar] Could not open the feedback window:', error);
  }
}

function toggleSidebar() {
  const sidebar = document.getElementById('sidebar');
  if (!sidebar) return;
  const collapsed = sidebar.classList.toggle('collapsed');
  if (collapsed) {
    sidebar.style.width = '';
    return;
  }
  const stored = Number.parseInt(localStorage.getItem('sidebar-width') ?? '', 10);
  if (Number.isFinite(stored) && stored > 0) sidebar.style.width = `${stored}px`;
}

const CLICKS = [
  ['btn-minimize', () => invoke('window_minimize').catch(() => {})],
  ['btn-maximize', () => invoke('window_maximize').catch(() => {})],
  ['btn-close', () => invoke('window_close').catch(() => {})],
  ['feedback-btn', openFeedbackWindow],
  ['canvas-open-btn', () => openCanvasWindow().catch((error) => console.warn('[TitleBar] Could not open the canvas window:', error))],
  ['sidebar-toggle', toggleSidebar],
];

export function markPlatform() {
  if (isMac()) document.body.classList.add('platform-macos');
}

// Wires the title bar; returns the function that unwires it.
export function wireTitleBar() {
  const wired = [];
  for (const [id, handler] of CLICKS) {
    const element = document.getElementById(id);
    if (!element) continue;
    element.addEventListener('click', handler);
    wired.push(() => element.removeEventListener('click', handler));
  }
  const bar = document.querySelector('.title-bar');
  if (bar) {
    bar.addEventListener('mousedown', onTitleBarPress);
    wired.push(() => bar.removeEventListener('mousedown', onTitleBarPress));
  }
  return () => wired.forEach((unwire) => unwire());
}

export function setDebugBrowserConnected(connected) {
  const button = document.getElementById('browser-launch-btn');
  if (!button) return;
  button.classList.toggle('connected', connected);
  button.title = connected ? 'Browser Connected (CDP)' : 'Launch Debug Browser';
}
