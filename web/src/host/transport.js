// The three ways a page reaches the host: the bridge the desktop host injects,
// the harness WebSocket of the browser tests, or nothing (a plain browser tab).

import { deliver, deliverText, parseJson } from './delivery.js';

const hostUnavailable = 'Kestrine host is not available';
const connectionClosed = 'IPC connection closed';

const SOCKET_OPEN = 1;

export function detectTransport(scope) {
  if (scope.__KESTRINE_IPC__) return bridgeTransport(scope);
  const query = new URLSearchParams(scope.location?.search ?? '');
  const label = query.get('window') || 'main';
  const token = query.get('token');
  if (token && typeof scope.WebSocket === 'function') return socketTransport(scope, token, label);
  return { label, send: () => Promise.reject(hostUnavailable) };
}

function bridgeTransport(scope) {
  const bridge = scope.__KESTRINE_IPC__;
  Object.defineProperty(scope, '__KESTRINE_DELIVER__', { value: deliverText, configurable: true });
  return {
    label: bridge.label,
    async send(cmd, args) {
      let answer;
      try {
        answer = JSON.parse(await bridge.post(JSON.stringify({ cmd, args })));
      } catch (error) {
        throw errorText(error);
      }
      if (answer?.ok === true) return answer.value;
      throw answer?.error ?? 'malformed host answer';
    },
  };
}

function socketTransport(scope, token, label) {
  const scheme = scope.location.protocol === 'https:' ? 'wss:' : 'ws:';
  const query = `token=${encodeURIComponent(token)}&window=${encodeURIComponent(label)}`;
  const socket = new scope.WebSocket(`${scheme}//${scope.location.host}/ipc?${query}`);
  const pending = new Map();
  const queued = [];
  let lastCallId = 0;
  let closed = false;

  socket.addEventListener('open', () => {
    for (const text of queued.splice(0)) socket.send(text);
  });
  socket.addEventListener('message', (event) => {
    const message = parseJson(event.data);
    if (message === null || typeof message !== 'object') return;
    if (!('id' in message)) {
      deliver(message);
      return;
    }
    const call = pending.get(message.id);
    if (!call) return;
    pending.delete(message.id);
    if (message.ok === true) call.resolve(message.value);
    else call.reject(message.error ?? 'malformed host answer');
  });
  socket.addEventListener('close', () => {
    closed = true;
    queued.length = 0;
    for (const call of pending.values()) call.reject(connectionClosed);
    pending.clear();
  });

  return {
    label,
    send(cmd, args) {
      if (closed) return Promise.reject(connectionClosed);
      return new Promise((resolve, reject) => {
        const id = ++lastCallId;
        let text;
        try {
          text = JSON.stringify({ id, window: label, cmd, args });
        } catch (error) {
          return reject(errorText(error));
        }
        pending.set(id, { resolve, reject });
        if (socket.readyState === SOCKET_OPEN) socket.send(text);
        else queued.push(text);
      });
    },
  };
}

// Callers always get plain text, whatever failed on the way.
function errorText(error) {
  return typeof error === 'string' ? error : String(error?.message ?? error);
}
