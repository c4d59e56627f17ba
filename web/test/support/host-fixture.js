// Loads a fresh copy of the host module against a fake host, as a page would at start.

import { afterEach, vi } from 'vitest';

export const hostModule = '../../src/host/index.js';

afterEach(() => {
  vi.unstubAllGlobals();
  delete globalThis.__KESTRINE_DELIVER__;
  FakeSocket.instances.length = 0;
  history.replaceState(null, '', '/');
});

// `url` is the page's own address (path and query) at load time.
export async function loadHost({ url = '/', bridge, socket = false } = {}) {
  vi.resetModules();
  history.replaceState(null, '', url);
  if (bridge) vi.stubGlobal('__KESTRINE_IPC__', bridge);
  if (socket) vi.stubGlobal('WebSocket', FakeSocket);
  return import(hostModule);
}

// The desktop host's injected bridge: `answer(call)` gives the reply object.
export function fakeBridge(answer = () => ({ ok: true, value: null }), label = 'main') {
  const calls = [];
  const bridge = {
    label,
    calls,
    async post(text) {
      const call = JSON.parse(text);
      calls.push(call);
      return JSON.stringify(await answer(call));
    },
  };
  return Object.freeze(bridge);
}

// The desktop host's batching bridge: each post is a JSON array of calls; the test
// answers a post by hand (`reply(index, answers)` or `refuse(index, error)`).
export function batchingBridge(label = 'main') {
  const posts = [];
  const bridge = {
    label,
    posts,
    post() {
      throw new Error('the batching bridge takes calls through postCalls');
    },
    postCalls(text) {
      return new Promise((resolve, reject) => {
        posts.push({ calls: JSON.parse(text), resolve, reject });
      });
    },
    reply(index, answers = []) {
      posts[index].resolve(JSON.stringify(answers));
    },
    refuse(index, error) {
      posts[index].reject(error);
    },
  };
  return Object.freeze(bridge);
}

export function deliverFromHost(message) {
  return globalThis.__KESTRINE_DELIVER__(JSON.stringify(message));
}

// A WebSocket the test drives by hand: open, receive, close.
export class FakeSocket extends EventTarget {
  static instances = [];

  readyState = 0;
  sent = [];

  constructor(url) {
    super();
    this.url = url;
    FakeSocket.instances.push(this);
  }

  static last() {
    return FakeSocket.instances.at(-1);
  }

  send(text) {
    if (this.readyState !== 1) throw new Error('send before open');
    this.sent.push(JSON.parse(text));
  }

  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event('open'));
  }

  receive(message) {
    const data = typeof message === 'string' ? message : JSON.stringify(message);
    this.dispatchEvent(new MessageEvent('message', { data }));
  }

  close() {
    this.readyState = 3;
    this.dispatchEvent(new Event('close'));
  }
}

// Lets already-settled promises run their callbacks.
export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

// Records whether and how a promise has settled so far.
export function track(promise) {
  const state = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error) => Object.assign(state, { settled: true, error }),
  );
  return state;
}
