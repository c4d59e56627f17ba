// Host-to-page messages: {"channel": id, "message": m} or {"event": name, "payload": p}.

import { channelById } from './channel.js';
import { entriesOf } from './event-registry.js';

export function deliver(message) {
  if (message === null || typeof message !== 'object') return;
  if ('channel' in message) {
    const channel = channelById(message.channel);
    if (channel) runHandler(() => channel.onmessage(message.message));
    return;
  }
  if (typeof message.event === 'string') {
    const { event, payload } = message;
    for (const entry of entriesOf(event)) runHandler(() => entry.handler({ event, payload }));
  }
}

export function deliverText(text) {
  const message = parseJson(text);
  if (message === undefined) console.error('[Kestrine] unreadable host message ignored');
  else deliver(message);
}

export function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

// A throwing page handler must not stop delivery to the others.
function runHandler(handler) {
  try {
    handler();
  } catch (error) {
    if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
    else console.error('[Kestrine]', error);
  }
}
