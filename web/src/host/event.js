import { addEntry, removeEntry } from './event-registry.js';
import { invoke } from './invoke.js';

/**
 * Resolves with an unlisten function once the host delivers `event` to this page.
 * @param {string} event
 * @param {(event: { event: string, payload: any }) => void} handler
 * @returns {Promise<() => Promise<void>>}
 */
export async function listen(event, handler) {
  const entry = { handler };
  addEntry(event, entry);
  try {
    await invoke('event.listen', { event });
  } catch (error) {
    removeEntry(event, entry);
    throw error;
  }
  let listening = true;
  return async () => {
    if (!listening) return;
    listening = false;
    if (removeEntry(event, entry)) await invoke('event.unlisten', { event });
  };
}

/**
 * @param {string} event
 * @param {unknown} [payload]
 */
export function emit(event, payload = null) {
  return invoke('event.emit', { event, payload });
}

/**
 * @param {string} target a window label
 * @param {string} event
 * @param {unknown} [payload]
 */
export function emitTo(target, event, payload = null) {
  return invoke('event.emit_to', { target, event, payload });
}
