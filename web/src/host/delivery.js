// Host-to-page messages: {"channel": id, "message": m} or {"event": name, "payload": p},
// and answers to calls, {"id": n, "ok": ..., "value" or "error": ...}; one at a time or
// several in a JSON array, in the order the host sent them. A channel message may name
// one of its members as base64 ({"channel": id, "message": m, "base64": "data"}): the
// handler gets that member as its bytes, a Uint8Array.

import { channelById } from './channel.js';
import { entriesOf } from './event-registry.js';

// A channel handler may answer with a promise: the desktop host counts the message as
// in flight until it settles, which lets a busy view hold a flood back.
export function deliver(message) {
  if (message === null || typeof message !== 'object') return undefined;
  if ('channel' in message) {
    const channel = channelById(message.channel);
    if (!channel) return undefined;
    const body = message.message;
    if (typeof message.base64 === 'string' && typeof body?.[message.base64] === 'string') {
      body[message.base64] = bytesOfBase64(body[message.base64]);
    }
    return settledHandler(() => channel.onmessage(body));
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

// The engine's own decoder where it has one; atob's byte-per-character text otherwise.
export function bytesOfBase64(text) {
  const native = /** @type {any} */ (Uint8Array).fromBase64;
  if (typeof native === 'function') return native.call(Uint8Array, text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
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
