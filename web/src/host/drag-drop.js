// Files dropped onto the window from outside arrive as a host event with their absolute paths,
// since the web view itself tells a page no path of a dropped file.

import { listen } from './event.js';

export const DRAG_DROP_EVENT = 'webview:drag-drop';
const KINDS = new Set(['enter', 'over', 'drop', 'leave']);

function dragDropOf(payload) {
  if (!payload || !KINDS.has(payload.type)) return null;
  const paths = Array.isArray(payload.paths) ? payload.paths.filter((path) => typeof path === 'string' && path !== '') : [];
  const position = payload.position && Number.isFinite(payload.position.x) && Number.isFinite(payload.position.y)
    ? { x: payload.position.x, y: payload.position.y } : null;
  return { type: payload.type, paths, position };
}

// Resolves with the unlisten function; the handler gets {type, paths, position}.
export function onDragDropEvent(handler) {
  return listen(DRAG_DROP_EVENT, ({ payload }) => {
    const event = dragDropOf(payload);
    if (event) handler(event);
  });
}
