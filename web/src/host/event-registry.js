// The page's own event handlers, by event name. Each listen() adds one entry,
// so the same function listened twice is called twice and removed once per unlisten.

const entriesByEvent = new Map();

export function addEntry(event, entry) {
  if (!entriesByEvent.has(event)) entriesByEvent.set(event, new Set());
  entriesByEvent.get(event).add(entry);
}

// Whether that was the event's last entry.
export function removeEntry(event, entry) {
  const entries = entriesByEvent.get(event);
  if (!entries?.delete(entry)) return false;
  if (entries.size > 0) return false;
  entriesByEvent.delete(event);
  return true;
}

export function entriesOf(event) {
  return [...(entriesByEvent.get(event) ?? [])];
}
