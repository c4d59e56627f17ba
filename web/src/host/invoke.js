import { detectTransport } from './transport.js';

const transport = detectTransport(globalThis);

// Resolves with the command's JSON result; rejects with the host's error text as it was sent.
export function invoke(name, args = {}) {
  return transport.send(name, args);
}

export function currentWindowLabel() {
  return transport.label;
}
