// The three ways a page reaches the host: the bridge the desktop host injects,
// the harness WebSocket of the browser tests, or nothing (a plain browser tab).

import { deliverText, parseJson } from './delivery.js';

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
  if (typeof bridge.postCalls !== 'function') return singleCallBridge(scope, bridge);
  const calls = callBook();
  Object.defineProperty(scope, '__KESTRINE_DELIVER__', { value: (text) => deliverText(text, calls.settle), configurable: true });
  // Calls made while a post is on its way go together in the next one.
  let waiting = [];
  let posting = false;
  const post = () => {
    const batch = waiting;
    waiting = [];
    posting = true;
    bridge.postCalls(`[${batch.map(({ text }) => text).join(',')}]`)
      .then((reply) => {
        const answers = parseJson(reply);
        if (!Array.isArray(answers)) throw answers?.error ?? 'malformed host answer';
        for (const answer of answers) calls.settle(answer);
      })
      .catch((error) => {
        for (const { id } of batch) calls.settle({ id, ok: false, error: errorText(error) });
      })
      .finally(() => {
        posting = false;
        if (waiting.length) post();
      });
  };
  return {
    label: bridge.label,
    send(cmd, args) {
      return calls.make((id) => {
        waiting.push({ id, text: JSON.stringify({ id, cmd, args }) });
        if (!posting) post();
      });
    },
  };
}

// A bridge that takes one call per post and answers it in the post's reply.
function singleCallBridge(scope, bridge) {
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

// Calls waiting for their answers, by id; `make(start)` numbers a call, hands its id to
// `start` and resolves or rejects with the answer that `settle` gets for it.
function callBook() {
  const pending = new Map();
  let lastCallId = 0;
  return {
    make(start) {
      return new Promise((resolve, reject) => {
        const id = ++lastCallId;
        pending.set(id, { resolve, reject });
        try {
          start(id);
        } catch (error) {
          pending.delete(id);
          reject(errorText(error));
        }
      });
    },
    settle(answer) {
      const call = pending.get(answer?.id);
      if (!call) return;
      pending.delete(answer.id);
      if (answer.ok === true) call.resolve(answer.value);
      else call.reject(answer.error ?? 'malformed host answer');
    },
    rejectAll(text) {
      for (const call of pending.values()) call.reject(text);
      pending.clear();
    },
  };
}

function socketTransport(scope, token, label) {
  const scheme = scope.location.protocol === 'https:' ? 'wss:' : 'ws:';
  const query = `token=${encodeURIComponent(token)}&window=${encodeURIComponent(label)}`;
  const socket = new scope.WebSocket(`${scheme}//${scope.location.host}/ipc?${query}`);
  const calls = callBook();
  const queued = [];
  let closed = false;

  socket.addEventListener('open', () => {
    for (const text of queued.splice(0)) socket.send(text);
  });
  socket.addEventListener('message', (event) => deliverText(event.data, calls.settle));
  socket.addEventListener('close', () => {
    closed = true;
    queued.length = 0;
    calls.rejectAll(connectionClosed);
  });

  return {
    label,
    send(cmd, args) {
      if (closed) return Promise.reject(connectionClosed);
      return calls.make((id) => {
        const text = JSON.stringify({ id, window: label, cmd, args });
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
