// The sidebar's width: the stored width at start, and dragging the resize handle.

import { readWidth, writeWidth } from './prefs.js';

const MIN_WIDTH = 180;
const MAX_WIDTH = 480;

export const clampWidth = (width) => Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width));

export function wireSidebarWidth(sidebar, handle) {
  const stored = readWidth();
  if (stored && !sidebar.classList.contains('collapsed')) sidebar.style.width = `${clampWidth(stored)}px`;
  if (!handle) return;
  handle.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || sidebar.classList.contains('collapsed')) return;
    event.preventDefault();
    const startX = event.clientX;
    const startWidth = sidebar.getBoundingClientRect().width;
    let width = startWidth;
    handle.classList.add('active');
    document.body.classList.add('resizing');
    handle.setPointerCapture?.(event.pointerId);
    const move = (moveEvent) => {
      width = clampWidth(startWidth + moveEvent.clientX - startX);
      sidebar.style.width = `${width}px`;
    };
    const up = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', up);
      handle.removeEventListener('pointercancel', up);
      handle.classList.remove('active');
      document.body.classList.remove('resizing');
      writeWidth(width);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', up);
    handle.addEventListener('pointercancel', up);
  });
}
