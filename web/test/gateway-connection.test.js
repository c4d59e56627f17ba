import { afterEach, describe, expect, it } from 'vitest';
import {
  FakeBridgeHost, FakeGatewaySocket, connectBridge, connectNative, makeClient, settle, track, welcomeNative,
} from './support/gateway-fixture.js';
import { getInstanceId, INSTANCE_ID_KEY } from '../src/gateway/instance-id.js';
import { toGatewayError } from '../src/gateway/errors.js';
import { NOT_LISTENING_TEXT } from '../src/gateway/connection.js';
import { setLocale } from '../src/i18n/index.js';

afterEach(() => {
  FakeGatewaySocket.instances.length = 0;
});

const desktop = { role: 'desktop', instanceId: 'instance-1' };

// Answers the registration the handshake sends on `socket`.
async function answerRegistration(socket) {
  await settle();
  const register = socket.sent.find((frame) => frame.type === 'client.register');
  socket.receive({ type: 'client.register.result', id: register.id, payload: { success: true } });
  await settle();
  return register;
}

describe('handshake', () => {
  it('authenticates when the welcome asks for it, then registers the identity', async () => {
    const setup = makeClient({ token: 'secret', options: desktop });
    const connecting = track(setup.client.connect());
    const socket = await welcomeNative({ requireAuth: true });
    expect(socket.sent).toEqual([{ type: 'auth', payload: { token: 'secret' } }]);
    socket.receive({ type: 'auth.success' });
    const register = await answerRegistration(socket);
    expect(register).toEqual({ type: 'client.register', id: expect.any(String), payload: desktop });
    expect(connecting).toMatchObject({ settled: true, value: undefined });
    expect(setup.client.isConnected()).toBe(true);
    expect(setup.client.transport).toBe('ws');
    expect(setup.states).toEqual(['connecting', 'connected']);
  });

  it.each([
    ['no token although the gateway asks for one', null, { requireAuth: true }],
    ['a token but the gateway does not ask', 'secret', {}],
  ])('skips authentication with %s', async (_, token, welcome) => {
    const setup = makeClient({ token, options: desktop });
    const connecting = setup.client.connect();
    const socket = await welcomeNative(welcome);
    expect(socket.sent.map((frame) => frame.type)).toEqual(['client.register']);
    await answerRegistration(socket);
    await connecting;
  });

  it('connects without registering when the client has no identity', async () => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    expect(socket.sent).toEqual([]);
    expect(setup.client.isConnected()).toBe(true);
  });

  it('fails with the fixed text when authentication is refused', async () => {
    const setup = makeClient({ token: 'wrong', options: desktop });
    setup.client.bridgeMode = true;
    const connecting = track(setup.client.connect());
    await settle();
    setup.host.deliver({ type: 'welcome', payload: { requireAuth: true } });
    await settle();
    expect(setup.host.sent).toEqual([{ type: 'auth', payload: { token: 'wrong' } }]);
    setup.host.deliver({ type: 'auth.failed' });
    await settle();
    expect(connecting.error.message).toBe('认证失败');
  });

  it('keeps the setup-required flag across a later welcome without it', async () => {
    const setup = makeClient();
    await connectNative(setup, { setupRequired: true });
    expect(setup.client.isSetupRequired()).toBe(true);
    const reconnecting = setup.client.reconnectAfterTransportFailure();
    await welcomeNative({});
    await reconnecting;
    expect(FakeGatewaySocket.instances).toHaveLength(2);
    expect(setup.client.isSetupRequired()).toBe(true);
  });

  it('times out a native handshake without a welcome after 3 s and falls back to the bridge', async () => {
    const setup = makeClient();
    const connecting = track(setup.client.connect());
    await settle();
    FakeGatewaySocket.last().open();
    await setup.clock.advance(2999);
    expect(setup.host.calls).toEqual([]);
    await setup.clock.advance(1);
    expect(setup.client.bridgeMode).toBe(true);
    expect(setup.host.calls).toEqual(['gw_bridge_connect']);
    setup.host.deliver({ type: 'welcome', payload: {} });
    await settle();
    expect(connecting).toMatchObject({ settled: true, value: undefined });
    expect(setup.client.transport).toBe('bridge');
  });

  it('fails a registration answered with an error with its translated message', async () => {
    setLocale('en');
    const setup = makeClient({ options: desktop });
    const connecting = track(setup.client.connect());
    const socket = await welcomeNative();
    const register = socket.sent[0];
    socket.receive({ type: 'client.register.error', id: register.id, payload: { message: '未认证' } });
    await settle();
    expect(setup.client.isConnected()).toBe(false);
    // The native attempt failed, so the bridge is tried next.
    expect(setup.host.calls).toContain('gw_bridge_connect');
    setup.host.deliver({ type: 'welcome' });
    await settle();
    const bridged = setup.host.sent.find((frame) => frame.type === 'client.register');
    setup.host.deliver({ type: 'client.register.error', id: bridged.id, payload: { message: '未认证' } });
    await settle();
    expect(connecting.error.message).toBe('Not authenticated');
  });
});

describe('waiting for the host\'s gateway', () => {
  it('opens the native socket only once the host says its gateway listens', async () => {
    const setup = makeClient();
    let listen;
    setup.host.readiness = () => new Promise((resolve) => { listen = resolve; });
    const connecting = track(setup.client.connect());
    await settle();
    expect(setup.host.readinessWaits).toEqual([3000]);
    expect(FakeGatewaySocket.instances).toHaveLength(0);
    listen('listening');
    await settle();
    FakeGatewaySocket.last().open();
    FakeGatewaySocket.last().receive({ type: 'welcome', payload: {} });
    await settle();
    expect(connecting).toMatchObject({ settled: true, value: undefined });
    expect(setup.client.transport).toBe('ws');
    expect(setup.host.calls).toEqual(['gw_bridge_disconnect']);
  });

  it('fails an attempt while the gateway is not listening, with no socket, no bridge and a reconnect', async () => {
    const setup = makeClient();
    setup.host.readiness = async () => 'waiting';
    const connecting = track(setup.client.connect());
    await settle();
    expect(connecting.error.message).toBe(NOT_LISTENING_TEXT);
    expect(FakeGatewaySocket.instances).toHaveLength(0);
    expect(setup.host.calls).toEqual([]);
    expect(setup.client.bridgeMode).toBe(false);
    expect(setup.clock.pendingDelays()).toEqual([1000]);

    setup.host.readiness = async () => 'listening';
    await setup.clock.advance(1000);
    FakeGatewaySocket.last().open();
    FakeGatewaySocket.last().receive({ type: 'welcome', payload: {} });
    await settle();
    expect(setup.client.isConnected()).toBe(true);
    expect(setup.client.transport).toBe('ws');
  });

  it.each([
    ['a remote gateway', async () => 'remote'],
    ['a host without the answer', async () => { throw 'Command gateway_readiness not found'; }],
  ])('tries the socket at once for %s', async (_, readiness) => {
    const setup = makeClient();
    setup.host.readiness = readiness;
    setup.client.connect();
    await settle();
    expect(FakeGatewaySocket.instances).toHaveLength(1);
  });

  it('a disconnect while waiting opens nothing', async () => {
    const setup = makeClient();
    let listen;
    setup.host.readiness = () => new Promise((resolve) => { listen = resolve; });
    const connecting = track(setup.client.connect());
    await settle();
    setup.client.disconnect();
    listen('listening');
    await settle();
    expect(connecting.error.message).toBe('Gateway connection cancelled by disconnect');
    expect(FakeGatewaySocket.instances).toHaveLength(0);
    expect(setup.clock.pendingDelays()).toEqual([]);
  });
});

describe('transport choice', () => {
  it('uses the bridge for good after the first native failure', async () => {
    const setup = makeClient();
    const connecting = track(setup.client.connect());
    await settle();
    FakeGatewaySocket.last().fail();
    await settle();
    expect(setup.host.calls).toEqual(['gw_bridge_connect']);
    setup.host.deliver({ type: 'welcome', payload: {} });
    await settle();
    expect(connecting.settled).toBe(true);
    expect(connecting.error).toBeUndefined();

    setup.client.disconnect();
    await settle();
    expect(setup.host.calls.at(-1)).toBe('gw_bridge_disconnect');
    const again = setup.client.connect();
    await settle();
    setup.host.deliver({ type: 'welcome' });
    await again;
    expect(FakeGatewaySocket.instances).toHaveLength(1);
    expect(setup.client.transport).toBe('bridge');
  });

  it('sends frames through gw_bridge_send in bridge mode', async () => {
    const setup = makeClient();
    await connectBridge(setup);
    const reply = track(setup.client.request('agents.list'));
    await settle();
    const frame = setup.host.sent.at(-1);
    expect(frame).toEqual({ type: 'agents.list', id: expect.any(String) });
    setup.host.deliver({ type: 'agents.list.result', id: frame.id, payload: { agents: [] } });
    await settle();
    expect(reply.value).toEqual({ agents: [] });
  });

  it('fails the bridge attempt with the host text when gw_bridge_connect fails', async () => {
    const host = new FakeBridgeHost();
    host.connectAnswer = () => Promise.reject('Bridge connect failed: Connection refused');
    const setup = makeClient({ host });
    setup.client.bridgeMode = true;
    await expect(setup.client.connect()).rejects.toThrow('Bridge connect failed: Connection refused');
    expect(host.calls).toEqual(['gw_bridge_connect', 'gw_bridge_disconnect']);
  });

  it('times out a bridge attempt after 15 s', async () => {
    const setup = makeClient();
    setup.client.bridgeMode = true;
    const connecting = track(setup.client.connect());
    await setup.clock.advance(15_000);
    expect(connecting.error.message).toBe('Bridge: handshake timeout (15s) waiting for welcome/auth/registration');
  });

  it('asks the host to drop a stale bridge after a native success', async () => {
    const setup = makeClient();
    await connectNative(setup);
    await settle();
    expect(setup.host.calls).toEqual(['gw_bridge_disconnect']);
  });

  it('shares one attempt between two connect calls made together', async () => {
    const setup = makeClient();
    const first = setup.client.connect();
    const second = setup.client.connect();
    expect(second).toBe(first);
    await welcomeNative();
    await Promise.all([first, second]);
    expect(FakeGatewaySocket.instances).toHaveLength(1);
  });

  it('a bridge end during the handshake cancels it with its own text', async () => {
    const setup = makeClient({ options: desktop });
    setup.client.bridgeMode = true;
    const connecting = track(setup.client.connect());
    await settle();
    setup.host.deliver({ type: 'welcome' });
    await settle();
    setup.host.deliver({ type: 'bridge_disconnected' });
    await settle();
    expect(connecting.error.message).toBe('Gateway bridge disconnected during handshake');
    expect(setup.states).toEqual(['connecting', 'disconnected', 'reconnecting']);
  });
});

describe('reconnecting', () => {
  it('after an error of a connected socket: close, "disconnected", a reconnect after 1 s', async () => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    socket.fail();
    await settle();
    expect(socket.readyState).toBe(3);
    expect(setup.states.slice(-2)).toEqual(['disconnected', 'reconnecting']);
    expect(setup.clock.pendingDelays()).toEqual([1000]);
    await setup.clock.advance(1000);
    expect(FakeGatewaySocket.instances).toHaveLength(2);
  });

  it('backs off 1, 2, 4, 8, 16, then 30 s while the gateway stays away', async () => {
    const host = new FakeBridgeHost();
    host.connectAnswer = () => Promise.reject('Bridge connect failed: refused');
    const setup = makeClient({ host });
    setup.client.bridgeMode = true;
    await setup.client.connect().catch(() => {});
    const delays = [];
    for (let attempt = 0; attempt < 12; attempt += 1) {
      await settle();
      const [delay] = setup.clock.pendingDelays().filter((ms) => ms !== 15_000);
      delays.push(delay);
      await setup.clock.advance(delay);
    }
    expect(delays).toEqual([1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000, 30000, 30000, 30000]);
    expect(setup.client.reconnectAttempts).toBe(10);
  });

  it('a bridge_disconnected after connecting emits "disconnected" and schedules a reconnect', async () => {
    const setup = makeClient();
    await connectBridge(setup);
    setup.host.deliver({ type: 'bridge_disconnected' });
    expect(setup.client.isConnected()).toBe(false);
    expect(setup.states.slice(-2)).toEqual(['disconnected', 'reconnecting']);
  });

  it('disconnect emits nothing and its closed socket schedules no reconnect', async () => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    const before = setup.states.length;
    setup.client.disconnect();
    socket.close();
    await settle();
    expect(setup.states.length).toBe(before);
    expect(setup.clock.pendingDelays()).toEqual([]);
  });

  it('disconnect during the handshake cancels it with its own text', async () => {
    const setup = makeClient();
    const connecting = track(setup.client.connect());
    await settle();
    setup.client.disconnect();
    await settle();
    expect(connecting.error.message).toBe('Gateway connection cancelled by disconnect');
    expect(setup.host.calls).toEqual([]);
  });

  it('ensureConnected fails with the fixed text when the connect fails', async () => {
    const host = new FakeBridgeHost();
    host.connectAnswer = () => Promise.reject('Bridge connect failed: refused');
    const setup = makeClient({ host });
    setup.client.bridgeMode = true;
    await expect(setup.client.ensureConnected()).rejects.toThrow('Gateway is not connected');
  });
});

describe('requests and the reply rule', () => {
  async function connected() {
    const setup = makeClient();
    const socket = await connectNative(setup);
    return { ...setup, socket };
  }

  it('non-final frames with the request id leave it pending; chat.complete settles it', async () => {
    const { client, socket } = await connected();
    const reply = track(client.request('chat', { input: 'hi' }, 0));
    await settle();
    const { id } = socket.sent.at(-1);
    for (const type of ['chat.accepted', 'chat.start', 'chat.progress', 'agent.event', 'config.progress']) {
      socket.receive({ type, id, payload: {} });
    }
    await settle();
    expect(reply.settled).toBe(false);
    socket.receive({ type: 'chat.complete', id, payload: { output: 'done' } });
    await settle();
    expect(reply.value).toEqual({ output: 'done' });
  });

  it.each([
    ['a known server sentence, translated', { message: '未认证' }, 'Not authenticated'],
    ['an unknown sentence, unchanged', { message: 'No such session' }, 'No such session'],
    ['no message', {}, 'Request failed'],
    ['no payload', undefined, 'Request failed'],
  ])('an ".error" reply with %s fails the request', async (_, payload, text) => {
    setLocale('en');
    const { client, socket } = await connected();
    const reply = track(client.request('sessions.list'));
    await settle();
    socket.receive({ type: 'chat.error', id: socket.sent.at(-1).id, payload });
    await settle();
    expect(reply.error.message).toBe(text);
  });

  it('times out with "请求超时"; a time-out of 0 never does', async () => {
    const { client, clock } = await connected();
    const limited = track(client.request('memory.stats', undefined, 5000));
    const unlimited = track(client.request('chat', {}, 0));
    await clock.advance(5000);
    expect(limited.error.message).toBe('请求超时');
    await clock.advance(10 * 60 * 1000);
    expect(unlimited.settled).toBe(false);
    expect(client.pendingRequests.size).toBe(1);
  });

  it('a late reply after the time-out is ignored', async () => {
    const { client, socket, clock } = await connected();
    const reply = track(client.request('memory.stats', undefined, 1000));
    await settle();
    const { id } = socket.sent.at(-1);
    await clock.advance(1000);
    socket.receive({ type: 'memory.stats.result', id, payload: {} });
    await settle();
    expect(reply.error.message).toBe('请求超时');
  });

  it('cancellation: before sending nothing goes out; while waiting the reason is the failure', async () => {
    const { client, socket } = await connected();
    const early = new AbortController();
    early.abort();
    await expect(client.request('memory.stats', undefined, 0, early.signal)).rejects.toThrow('Gateway request cancelled');
    expect(socket.sent).toEqual([]);

    const later = new AbortController();
    const reply = track(client.request('memory.stats', undefined, 0, later.signal));
    later.abort('stopped by the user');
    await settle();
    expect(reply.error.message).toBe('stopped by the user');
    expect(client.pendingRequests.size).toBe(0);
  });

  it('a send without an open socket fails the request at once', async () => {
    const setup = makeClient();
    await expect(setup.client.request('agents.list')).rejects.toThrow('Gateway WebSocket is not open');
  });

  it('drops text that is not JSON and frames for unknown ids, keeping the rest working', async () => {
    const { client, socket } = await connected();
    const frames = [];
    client.addMessageHandler((frame) => frames.push(frame.type));
    const reply = track(client.request('agents.list'));
    await settle();
    socket.receive('{not json');
    socket.receive('[1,2]');
    socket.receive({ type: 'agents.list.result', id: 'someone-else', payload: {} });
    socket.receive({ type: 'strange.type', payload: {} });
    expect(reply.settled).toBe(false);
    socket.receive({ type: 'agents.list.result', id: socket.sent.at(-1).id, payload: { agents: [1] } });
    await settle();
    expect(reply.value).toEqual({ agents: [1] });
    expect(frames).toEqual(['agents.list.result', 'strange.type', 'agents.list.result']);
  });

  it('a socket closing mid-request leaves the request to its own time-out', async () => {
    const { client, socket, clock } = await connected();
    const reply = track(client.request('agents.list', undefined, 2000));
    socket.close();
    await clock.advance(2000);
    expect(reply.error.message).toBe('请求超时');
  });

  it('a throwing subscriber does not stop the others', async () => {
    const { client, socket } = await connected();
    const seen = [];
    client.addMessageHandler(() => {
      throw new Error('broken view');
    });
    client.addMessageHandler((frame) => seen.push(frame.type));
    socket.receive({ type: 'session.updated', payload: { sessionId: 's' } });
    expect(seen).toEqual(['session.updated']);
  });
});

describe('push routing', () => {
  it('hands progress, valid agent events and completions to their handlers', async () => {
    const setup = makeClient({ environment: { isAgentEvent: (event) => event?.version === 1 } });
    const socket = await connectNative(setup);
    const progress = [];
    const events = [];
    setup.client.onProgress((event) => progress.push(event));
    const stop = setup.client.onAgentEvent((event) => events.push(event));
    socket.receive({ type: 'chat.progress', payload: { type: 'token', token: 'a' } });
    socket.receive({ type: 'agent.event', payload: { version: 1, eventId: 'e1' } });
    socket.receive({ type: 'agent.event', payload: { version: 2 } });
    socket.receive({ type: 'chat.complete', id: 'turn-from-id', payload: { output: 'ok', sessionId: 's', status: 'completed' } });
    stop();
    socket.receive({ type: 'agent.event', payload: { version: 1, eventId: 'e2' } });
    expect(events).toEqual([{ version: 1, eventId: 'e1' }]);
    expect(progress).toEqual([
      { type: 'token', token: 'a' },
      { type: 'complete', output: 'ok', sessionId: 's', turnId: 'turn-from-id', runId: undefined, submissionId: undefined, status: 'completed' },
    ]);
  });

  it('relays a client tool call and answers with the call id', async () => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    socket.receive({ type: 'mcp.client.call', id: 'call-7', payload: { tool: 'clock', args: { tz: 'UTC' } } });
    await settle();
    const relay = socket.sent.at(-1);
    expect(relay).toEqual({ type: 'mcp.tool.call', id: expect.any(String), payload: { tool: 'clock', args: { tz: 'UTC' } } });
    socket.receive({ type: 'mcp.tool.call.result', id: relay.id, payload: { success: true, result: '12:00' } });
    await settle();
    expect(socket.sent.at(-1)).toEqual({ type: 'mcp.client.result', id: 'call-7', payload: { success: true, result: '12:00' } });
  });

  it.each([
    ['a reply without success', { type: 'mcp.tool.call.result', payload: { error: 'no such tool' } }, { success: false, error: 'no such tool' }],
    ['a failing request', { type: 'mcp.tool.call.error', payload: { message: 'tool crashed' } }, { success: false, error: 'tool crashed' }],
  ])('relays %s as a failure', async (_, reply, answer) => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    socket.receive({ type: 'mcp.client.call', id: 'call-8', payload: { tool: 'x', args: {} } });
    await settle();
    socket.receive({ ...reply, id: socket.sent.at(-1).id });
    await settle();
    expect(socket.sent.at(-1)).toEqual({ type: 'mcp.client.result', id: 'call-8', payload: answer });
  });

  it('does not relay a client tool call without an id', async () => {
    const setup = makeClient();
    const socket = await connectNative(setup);
    const frames = [];
    setup.client.addMessageHandler((frame) => frames.push(frame.type));
    socket.receive({ type: 'mcp.client.call', payload: { tool: 'x' } });
    await settle();
    expect(frames).toEqual(['mcp.client.call']);
    expect(socket.sent).toEqual([]);
  });

  it('registers client tools only while connected', async () => {
    const setup = makeClient();
    setup.client.registerClientMcpTools([{ name: 'clock' }]);
    const socket = await connectNative(setup);
    setup.client.registerClientMcpTools([{ name: 'clock' }]);
    setup.client.unregisterClientMcpTools();
    await settle();
    expect(socket.sent).toEqual([
      { type: 'mcp.client.register', payload: { tools: [{ name: 'clock' }] } },
      { type: 'mcp.client.unregister' },
    ]);
  });
});

describe('instance id', () => {
  const storage = (value) => {
    const items = new Map(value === undefined ? [] : [[INSTANCE_ID_KEY, value]]);
    return { items, getItem: (key) => items.get(key) ?? null, setItem: (key, text) => items.set(key, text) };
  };

  it.each([
    ['a usable stored id', ' desktop-1.a:b ', 'desktop-1.a:b', ' desktop-1.a:b '],
    ['an id with a blank inside', 'two words', 'fresh', 'fresh'],
    ['nothing stored', undefined, 'fresh', 'fresh'],
    ['an id over 128 characters', 'x'.repeat(129), 'fresh', 'fresh'],
  ])('with %s', (_, stored, used, kept) => {
    const store = storage(stored);
    expect(getInstanceId(store, () => 'fresh')).toBe(used);
    expect(store.items.get(INSTANCE_ID_KEY)).toBe(kept);
  });

  it('uses a fresh id for this page life when storage throws', () => {
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
    expect(getInstanceId(broken, () => 'fresh')).toBe('fresh');
  });
});

describe('error normalisation', () => {
  it.each([
    ['a text, trimmed', '  refused  ', 'refused'],
    ['an object message', { message: 'm', error: 'e' }, 'm'],
    ['an object error', { error: ' e ' }, 'e'],
    ['an object reason', { reason: 'r' }, 'r'],
    ['another object, as JSON', { code: 4 }, '{"code":4}'],
    ['an empty object', {}, 'Gateway request failed'],
    ['an empty text', '   ', 'Gateway request failed'],
    ['nothing', undefined, 'Gateway request failed'],
  ])('%s', (_, input, text) => {
    expect(toGatewayError(input).message).toBe(text);
  });

  it('passes an Error on unchanged', () => {
    const error = new Error('kept');
    expect(toGatewayError(error)).toBe(error);
  });
});
