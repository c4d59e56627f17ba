import { detectTransport } from './transport.js';

const transport = detectTransport(globalThis);

/**
 * Resolves with the command's JSON result; rejects with the host's error text as it was sent.
 * @param {string} name
 * @param {Record<string, unknown>} [args] named arguments; a Channel anywhere in them is sent as its id
 * @returns {Promise<any>}
 */
export function invoke(name, args = {}) {
  return transport.send(name, args);
}

/** @returns {string} */
export function currentWindowLabel() {
  return transport.label;
}
