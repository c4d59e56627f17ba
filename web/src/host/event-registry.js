// The page's own event handlers, by event name. Each listen() adds one entry,
// so the same function listened twice is called twice and removed once per unlisten.

/** @typedef {{ handler: (event: { event: string, payload: any }) => void }} EventEntry */

/** @type {Map<string, Set<EventEntry>>} */
const entriesByEvent = new Map();

/**
 * @param {string} event
 * @param {EventEntry} entry
 */
export function addEntry(event, entry) {
  const entries = entriesByEvent.get(event) ?? new Set();
  entries.add(entry);
  entriesByEvent.set(event, entries);
}

/**
 * Whether that was the event's last entry.
 * @param {string} event
 * @param {EventEntry} entry
 * @returns {boolean}
 */
export function removeEntry(event, entry) {
  const entries = entriesByEvent.get(event);
  if (!entries?.delete(entry)) return false;
  if (entries.size > 0) return false;
  entriesByEvent.delete(event);
  return true;
}

/**
 * @param {string} event
 * @returns {EventEntry[]}
 */
export function entriesOf(event) {
  return [...(entriesByEvent.get(event) ?? [])];
}
