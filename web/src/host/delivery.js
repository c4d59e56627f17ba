// Host-to-page messages: {"channel": id, "message": m} or {"event": name, "payload": p},
// and answers to calls, {"id": n, "ok": ..., "value" or "error": ...}; one at a time or
// several in a JSON array, in the order the host sent them.

import { channelById } from './channel.js';
import { entriesOf } from './event-registry.js';

// A channel handler may answer with a promise: the desktop host counts the message as
// in flight until it settles, which lets a busy view hold a flood back.
export function deliver(message) {
  if (message === null || typeof message !== 'object') return undefined;
  if ('channel' in message) {
    const channel = channelById(message.channel);
    return channel ? settledHandler(() => channel.onmessage(message.message)) : undefined;
  }
  if (typeof message.event === 'string') {
    const { event, payload } = message;
    for (const entry of entriesOf(event)) runHandler(() => entry.handler({ event, payload }));
  }
  return undefined;
}

// Answers go to `answer`; the result is a promise while a channel handler's promise is open.
export function deliverText(text, answer = () => {}) {
  const message = parseJson(text);
  if (message === undefined) {
    console.error('[Kestrine] unreadable host message ignored');
    return undefined;
  }
  if (!Array.isArray(message)) return deliverOne(message, answer);
  const held = [];
  for (const item of message) {
    const promise = deliverOne(item, answer);
    if (promise) held.push(promise);
  }
  return held.length ? Promise.all(held).then(() => undefined) : undefined;
}

function deliverOne(message, answer) {
  if (message !== null && typeof message === 'object' && 'id' in message) {
    runHandler(() => answer(message));
    return undefined;
  }
  return deliver(message);
}

export function parseJson(text) {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

function report(error) {
  if (typeof globalThis.reportError === 'function') globalThis.reportError(error);
  else console.error('[Kestrine]', error);
}

// A throwing page handler must not stop delivery to the others.
function runHandler(handler) {
  try {
    return handler();
  } catch (error) {
    report(error);
    return undefined;
  }
}

// The handler's promise, which always fulfils (a rejection is reported here); nothing for other answers.
function settledHandler(handler) {
  const answer = runHandler(handler);
  return answer instanceof Promise ? answer.catch(report) : undefined;
}
