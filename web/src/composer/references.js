// References to other conversations that a message carries: normalising, and the drag payload.

export const SESSION_REFERENCE_MIME = 'application/x-kestrine-session-reference+json';
export const MAX_SESSION_REFERENCES = 6;
const MAX_PAYLOAD_LENGTH = 16384;

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

// Existing references first, then the added ones; no blanks, no duplicates, not the open session.
export function normalizeSessionReferences(existing, added, currentSessionId) {
  const taken = new Set();
  const result = [];
  for (const reference of [...(existing ?? []), ...(added ?? [])]) {
    if (result.length >= MAX_SESSION_REFERENCES) break;
    const sessionId = trimmed(reference?.sessionId);
    if (!sessionId || sessionId === currentSessionId || taken.has(sessionId)) continue;
    taken.add(sessionId);
    const entry = { sessionId, title: trimmed(reference.title) || sessionId };
    const sourceName = trimmed(reference.sourceName);
    if (sourceName) entry.sourceName = sourceName;
    result.push(entry);
  }
  return result;
}

export function serializeSessionReference(reference) {
  return JSON.stringify({ version: 1, sessionId: reference.sessionId, title: reference.title, sourceName: reference.sourceName });
}

export function parseSessionReferencePayload(payload) {
  if (typeof payload !== 'string' || payload.length > MAX_PAYLOAD_LENGTH) return null;
  let value;
  try {
    value = JSON.parse(payload);
  } catch {
    return null;
  }
  if (value?.version !== 1 || !trimmed(value.sessionId) || !trimmed(value.title)) return null;
  const reference = { sessionId: value.sessionId.trim(), title: value.title.trim() };
  if (trimmed(value.sourceName)) reference.sourceName = value.sourceName.trim();
  return reference;
}

// The valid references of a message's metadata.
export function parseSessionReferences(metadata) {
  const list = Array.isArray(metadata?.sessionReferences) ? metadata.sessionReferences : [];
  return normalizeSessionReferences([], list.filter((reference) => trimmed(reference?.sessionId)), undefined);
}
