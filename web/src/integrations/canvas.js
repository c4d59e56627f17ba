// The main window's side of the design canvas: opening its window and handing it images.
// The canvas is reached through the gateway, which relays to the canvas window's own client.

import { WebviewWindow } from '../host/index.js';
import { t } from '../i18n/index.js';
import { setStatus } from '../shell/status.js';

const CANVAS_LABEL = 'canvas';

const IMAGE_EXTENSIONS = new Set(['png', 'jpg', 'jpeg', 'gif', 'webp', 'bmp', 'svg']);
const STATUS_POLL_MS = 700;
const READY_LIMIT_MS = 30_000;
const INSERT_TIMEOUT_MS = 30_000;
const INSERT_TRIES = 5;
const RETRY_PAUSE_MS = 600;

export function isImagePath(path) {
  const text = String(path ?? '');
  const dot = text.lastIndexOf('.');
  return dot >= 0 && IMAGE_EXTENSIONS.has(text.slice(dot + 1).toLowerCase());
}

// Shows the canvas window when it exists, else creates it.
export async function openCanvasWindow() {
  const existing = await WebviewWindow.getByLabel(CANVAS_LABEL);
  if (existing) {
    await existing.show();
    await existing.setFocus();
    return;
  }
  const created = new WebviewWindow(CANVAS_LABEL, {
    url: '/canvas.html', title: t('canvas.window_title'), width: 1200, height: 800, minWidth: 800, minHeight: 560,
    center: true, decorations: false, resizable: true, focus: true,
  });
  await created.ready;
}

let canvasClient = null;

// Keeps the main window's gateway client for the canvas calls and offers them as a window global.
export function installCanvasBridge(client) {
  canvasClient = client;
  window.sendImageToCanvas = (path, caption) => sendImageToCanvas(path, caption);
}

const pause = (ms, timers) => new Promise((resolve) => timers.setTimeout(resolve, ms));

// Resolves true once the gateway reports the canvas open, false after the limit.
function waitForCanvas(client, timers) {
  return new Promise((resolve) => {
    let poll;
    let limit;
    const finish = (open) => {
      timers.clearInterval(poll);
      timers.clearTimeout(limit);
      client.removeMessageHandler(onFrame);
      resolve(open);
    };
    const onFrame = (frame) => {
      if (frame?.type === 'canvas.status' && frame.payload?.open === true) finish(true);
    };
    const ask = () => client.send({ type: 'canvas.status.query', payload: {} });
    client.addMessageHandler(onFrame);
    poll = timers.setInterval(ask, STATUS_POLL_MS);
    limit = timers.setTimeout(() => finish(false), READY_LIMIT_MS);
    ask();
  });
}

async function insertWithRetries(client, path, caption, timers) {
  for (let attempt = 1; attempt <= INSERT_TRIES; attempt += 1) {
    try {
      const reply = await client.request('canvas.insert', { path, caption }, INSERT_TIMEOUT_MS);
      if (!reply?.error) return true;
      console.warn('[Canvas] Insert refused:', reply.error);
    } catch (error) {
      console.warn('[Canvas] Insert failed:', error);
    }
    if (attempt < INSERT_TRIES) await pause(RETRY_PAUSE_MS, timers);
  }
  return false;
}

// deps: client (default: the installed one), openWindow and timers for tests.
export async function sendImageToCanvas(path, caption, { client = canvasClient, openWindow = openCanvasWindow, timers = globalThis } = {}) {
  if (!client) {
    setStatus(t('canvas.not_ready'), 'error');
    return false;
  }
  try {
    await openWindow();
  } catch (error) {
    console.warn('[Canvas] Could not open the canvas window:', error);
  }
  if (!(await waitForCanvas(client, timers))) {
    setStatus(t('canvas.not_ready'), 'error');
    return false;
  }
  if (await insertWithRetries(client, path, caption, timers)) return true;
  setStatus(t('canvas.insert_failed'), 'error');
  return false;
}
