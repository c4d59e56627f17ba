// A gateway client wired to fakes: a hand-driven WebSocket, a fake host with the
// bridge commands, a manual clock and a silent logger.

import { GatewayClient } from '../../src/gateway/client.js';

export class FakeGatewaySocket {
  static instances = [];
  static refuse = false;

  readyState = 0;
  sent = [];
  onmessage = null;
  onclose = null;
  onerror = null;

  constructor(url) {
    this.url = url;
    FakeGatewaySocket.instances.push(this);
  }

  static last() {
    return FakeGatewaySocket.instances.at(-1);
  }

  send(text) {
    if (this.readyState !== 1) throw new Error('send before open');
    this.sent.push(JSON.parse(text));
  }

  open() {
    this.readyState = 1;
  }

  receive(frame) {
    const data = typeof frame === 'string' ? frame : JSON.stringify(frame);
    this.onmessage?.({ data });
  }

  fail() {
    this.onerror?.(new Event('error'));
  }

  close() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onclose?.({ code: 1006 });
  }
}

// Timers run only when the test moves the clock.
export class ManualClock {
  now = 0;
  timers = new Map();
  lastId = 0;

  setTimeout = (callback, ms) => {
    const id = ++this.lastId;
    this.timers.set(id, { at: this.now + ms, callback, ms });
    return id;
  };

  clearTimeout = (id) => {
    this.timers.delete(id);
  };

  pendingDelays() {
    return [...this.timers.values()].map((timer) => timer.ms);
  }

  async advance(ms) {
    const end = this.now + ms;
    await settle();
    for (;;) {
      const due = [...this.timers.entries()].filter(([, timer]) => timer.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
      if (!due) break;
      this.timers.delete(due[0]);
      this.now = due[1].at;
      due[1].callback();
      await settle();
    }
    this.now = end;
    await settle();
  }
}

// The host side of the bridge: frames the page sends, and a channel to answer on. Asked
// whether the gateway listens, it says so (`readiness` replaces the answer) and notes the wait.
export class FakeBridgeHost {
  calls = [];
  channel = null;
  sent = [];
  connectAnswer = () => null;
  readiness = async () => 'listening';
  readinessWaits = [];

  Channel = class {
    constructor(onmessage) {
      this.onmessage = onmessage;
    }
  };

  invoke = async (name, args) => {
    if (name === 'gateway_readiness') {
      this.readinessWaits.push(args.waitMs);
      return this.readiness();
    }
    this.calls.push(name);
    if (name === 'gw_bridge_connect') {
      this.channel = args.onEvent;
      return this.connectAnswer(this);
    }
    if (name === 'gw_bridge_send') {
      this.sent.push(JSON.parse(args.message));
      return null;
    }
    return null;
  };

  deliver(frame) {
    this.channel.onmessage(typeof frame === 'string' ? frame : JSON.stringify(frame));
  }
}

export const silentLogger = { debug() {}, info() {}, warn() {}, error() {}, log() {} };

export function makeClient({ token = null, options, host = new FakeBridgeHost(), clock = new ManualClock(), environment = {} } = {}) {
  let lastId = 0;
  const client = new GatewayClient('ws://127.0.0.1:18801', token, options, {
    WebSocket: FakeGatewaySocket,
    loadHost: async () => host,
    setTimeout: clock.setTimeout,
    clearTimeout: clock.clearTimeout,
    randomUUID: () => `id-${++lastId}`,
    logger: silentLogger,
    ...environment,
  });
  const states = [];
  client.onConnectionChange((state) => states.push(state));
  return { client, host, clock, states };
}

export const settle = async (rounds = 5) => {
  for (let round = 0; round < rounds; round += 1) await new Promise((resolve) => setTimeout(resolve, 0));
};

export function track(promise) {
  const state = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error) => Object.assign(state, { settled: true, error }),
  );
  return state;
}

// Opens the current native socket and sends the welcome.
export async function welcomeNative(payload = {}) {
  await settle();
  const socket = FakeGatewaySocket.last();
  socket.open();
  socket.receive({ type: 'welcome', payload });
  await settle();
  return socket;
}

export async function connectNative(setup, welcome = {}) {
  const connecting = setup.client.connect();
  const socket = await welcomeNative(welcome);
  await connecting;
  return socket;
}

// Connects through the bridge: the host's channel answers with the welcome.
export async function connectBridge(setup) {
  setup.client.bridgeMode = true;
  const connecting = setup.client.connect();
  await settle();
  setup.host.deliver({ type: 'welcome' });
  await connecting;
}
