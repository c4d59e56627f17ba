import { randomUUID } from "node:crypto";

/**
 * One message of the gateway protocol.
 * @typedef {object} Frame
 * @property {string} type
 * @property {string} [id] the request it answers, or the request itself
 * @property {unknown} [payload]
 */

/**
 * A frame leaves out `id` and `payload` when it has none.
 * @param {string} type
 * @param {unknown} [payload]
 * @param {string | null} [id]
 * @returns {Frame}
 */
export function makeFrame(type, payload, id) {
  /** @type {Frame} */
  const frame = { type };
  if (id !== undefined && id !== null) frame.id = id;
  if (payload !== undefined) frame.payload = payload;
  return frame;
}

/** @returns {string} */
export function newId() {
  return randomUUID();
}
