// Opens a file in a window of its own, over the main window and cascading.
import { WebviewWindow, getCurrentWindow } from '../host/index.js';
import { fileBaseName } from '../util/format.js';
import { installTestHooks } from '../pages/test-hooks.js';

const PREVIEW_WIDTH = 820;
const PREVIEW_HEIGHT = 620;
const MIN_WIDTH = 400;
const MIN_HEIGHT = 300;
const INSET = 24;
const SCREEN_MARGIN = 16;
const CASCADE_STEP = 28;
const CASCADE_LENGTH = 6;

let cascadeCounter = 0;

// All sizes in logical pixels; the host reports the window and the monitor in physical ones.
export function previewPlacement({ position, size, scaleFactor, monitor }, counter) {
  const offset = (counter % CASCADE_LENGTH) * CASCADE_STEP;
  let x = position.x / scaleFactor + Math.max(INSET, (size.width / scaleFactor - PREVIEW_WIDTH) / 2) + offset;
  let y = position.y / scaleFactor + Math.max(INSET, (size.height / scaleFactor - PREVIEW_HEIGHT) / 2) + offset;
  if (monitor) {
    const s = monitor.scaleFactor;
    const area = monitor.workArea;
    const left = area.position.x / s + SCREEN_MARGIN;
    const top = area.position.y / s + SCREEN_MARGIN;
    const right = Math.max(left, area.position.x / s + area.size.width / s - PREVIEW_WIDTH - SCREEN_MARGIN);
    const bottom = Math.max(top, area.position.y / s + area.size.height / s - PREVIEW_HEIGHT - SCREEN_MARGIN);
    x = Math.min(Math.max(x, left), right);
    y = Math.min(Math.max(y, top), bottom);
  }
  return { x: Math.round(x), y: Math.round(y) };
}

async function measurePlacement(counter) {
  const current = getCurrentWindow();
  const [position, size, scaleFactor, monitor] = await Promise.all([
    current.outerPosition(), current.outerSize(), current.scaleFactor(), current.currentMonitor(),
  ]);
  return previewPlacement({ position, size, scaleFactor, monitor }, counter);
}

function previewLabel() {
  const id = globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${cascadeCounter}`;
  return `preview-${id}`;
}

export async function openPreviewWindow(filePath) {
  const name = fileBaseName(filePath);
  const label = previewLabel();
  let placement = null;
  try {
    placement = await measurePlacement(cascadeCounter);
  } catch (error) {
    console.warn('Failed to calculate preview window position, falling back to center:', error);
  }
  cascadeCounter += 1;
  const preview = new WebviewWindow(label, {
    url: `/preview.html?file=${encodeURIComponent(filePath)}`,
    title: `📄 ${name}`,
    width: PREVIEW_WIDTH,
    height: PREVIEW_HEIGHT,
    minWidth: MIN_WIDTH,
    minHeight: MIN_HEIGHT,
    ...(placement ?? { center: true }),
    preventOverflow: { width: SCREEN_MARGIN, height: SCREEN_MARGIN },
    decorations: false,
    resizable: true,
    focus: true,
  });
  preview.once('error', (error) => console.error('Failed to create preview window:', error));
}

// The desktop tests drive this from the main page.
installTestHooks({ OpenPreview: openPreviewWindow });
