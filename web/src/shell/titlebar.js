import { invoke, getCurrentWindow, WebviewWindow } from '../host/index.js';
import { openCanvasWindow } from '../integrations/canvas.js';
import { t } from '../i18n/index.js';

const NOT_A_DRAG_START = 'button, input, select, textarea, a, [data-no-drag]';
const FEEDBACK_LABEL = 'feedback-window';

export function isMac(platform = navigator.platform) {
  return String(platform ?? '').toUpperCase().includes('MAC');
}

// The window has no system title bar, so the page's own bar does what one does: pulling it moves
// the window, and a double click maximises or restores it. The move starts only once the pointer
// moves with the button held, so that a click (and the second press of a double click) stays ours.
function wireWindowMoves(bar) {
  let pressed = false;
  const onPress = (event) => {
    pressed = event.button === 0 && event.detail < 2 && !event.target.closest(NOT_A_DRAG_START);
    if (pressed) event.preventDefault();
  };
  const onMove = (event) => {
    if (!pressed) return;
    pressed = false;
    if (event.buttons & 1) getCurrentWindow().startDragging().catch(() => {});
  };
  const onRelease = () => { pressed = false; };
  const onDoubleClick = (event) => {
    if (event.button !== 0 || event.target.closest(NOT_A_DRAG_START)) return;
    invoke('window_maximize').catch(() => {});
  };
  const listeners = [['mousedown', onPress], ['mousemove', onMove], ['mouseup', onRelease], ['dblclick', onDoubleClick]];
  for (const [type, listener] of listeners) bar.addEventListener(type, listener);
  return () => listeners.forEach(([type, listener]) => bar.removeEventListener(type, listener));
}

// The maximise button shows "restore" while the window is maximised.
function wireMaximiseButton(button) {
  let asked = 0;
  const show = async () => {
    const question = ++asked;
    const maximised = await getCurrentWindow().isMaximized().catch(() => false);
    if (question !== asked) return;
    button.classList.toggle('is-maximized', maximised);
    button.dataset.i18nTitle = maximised ? 'titlebar.restore' : 'titlebar.maximize';
    button.title = t(button.dataset.i18nTitle);
  };
  window.addEventListener('resize', show);
  show();
  return () => window.removeEventListener('resize', show);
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
  if (bar) wired.push(wireWindowMoves(bar));
  const maximise = document.getElementById('btn-maximize');
  if (maximise) wired.push(wireMaximiseButton(maximise));
  return () => wired.forEach((unwire) => unwire());
}

export function setDebugBrowserConnected(connected) {
  const button = document.getElementById('browser-launch-btn');
  if (!button) return;
  button.classList.toggle('connected', connected);
  button.title = connected ? 'Browser Connected (CDP)' : 'Launch Debug Browser';
}
