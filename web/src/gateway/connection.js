// The gateway transport: a native WebSocket first, the host's bridge commands once
// that has failed; the handshake (welcome, auth, registration), requests matched
// to replies by id, time-outs, back-off reconnects and the frame subscribers.

import { cancellationError, errorText, toGatewayError } from './errors.js';
import { gatewayTexts } from './texts.js';

/** @typedef {import('./agent-events.js').AgentEvent} AgentEvent */

/**
 * One JSON message of the gateway protocol.
 * @typedef {object} Frame
 * @property {string} type
 * @property {string} [id] a request's id, echoed by its reply and by pushes about it
 * @property {any} [payload]
 */

export const DEFAULT_GATEWAY_URL = 'ws://127.0.0.1:18801';
export const DEFAULT_REQUEST_TIMEOUT_MS = 120_000;
const NATIVE_HANDSHAKE_MS = 3_000;
const BRIDGE_HANDSHAKE_MS = 15_000;
const REGISTRATION_TIMEOUT_MS = 10_000;
// How long one attempt waits for the host's gateway to listen: the native handshake's own limit.
const LISTEN_WAIT_MS = NATIVE_HANDSHAKE_MS;
export const NOT_LISTENING_TEXT = 'Gateway is not listening yet';
const MAX_RECONNECT_DELAY_MS = 30_000;
const SOCKET_OPEN = 1;
const SOCKET_CLOSED = 3;

// Pushes that may carry a request's id but never settle it.
export const NON_FINAL_TYPES = new Set([
  'chat.start', 'chat.progress', 'chat.accepted', 'chat.queue.updated', 'agent.event',
  'tool.approval.request', 'tool.approval.closed', 'config.progress', 'corvane.auth-expired',
]);

const handshakeLimits = {
  native: { ms: NATIVE_HANDSHAKE_MS, text: 'Native WS handshake timeout (3s)' },
  bridge: { ms: BRIDGE_HANDSHAKE_MS, text: 'Bridge: handshake timeout (15s) waiting for welcome/auth/registration' },
};

// What the client takes from its page; tests replace any of it.
function pageEnvironment(overrides) {
  return {
    WebSocket: globalThis.WebSocket,
    loadHost: () => import('../host/index.js'),
    setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
    clearTimeout: (timer) => globalThis.clearTimeout(timer),
    randomUUID: () => globalThis.crypto.randomUUID(),
    logger: console,
    ...gatewayTexts,
    ...overrides,
  };
}

export class GatewayConnection {
  /**
   * @param {string} [url] the gateway's WebSocket address
   * @param {string | null} [token] the access token to present
   * @param {object} [options]
   * @param {object} [environment] replaces parts of the page environment (tests)
   */
  constructor(url = DEFAULT_GATEWAY_URL, token = null, options = undefined, environment = {}) {
    this.url = url;
    this.token = token || null;
    this.options = options;
    this.env = pageEnvironment(environment);
    this.ws = null;
    this.authenticated = false;
    this.pendingRequests = new Map();
    this.messageHandlers = [];
    this.progressHandlers = [];
    this.agentEventHandlers = [];
    this.connectionHandlers = [];
    this.reconnectAttempts = 0;
    this.maxReconnectAttempts = 10;
    this.reconnectDelay = 1000;
    this.shouldReconnect = true;
    this.connectInFlight = null;
    this.reconnectTimer = null;
    this.handshakeAbort = null;
    this.transportGeneration = 0;
    this.bridgeMode = false;
    this.setupRequired = false;
    this.hostModule = null;
  }

  get transport() {
    return this.bridgeMode ? 'bridge' : 'ws';
  }

  isConnected() {
    if (this.bridgeMode) return this.authenticated;
    return this.ws?.readyState === SOCKET_OPEN && this.authenticated;
  }

  isSetupRequired() {
    return this.setupRequired;
  }

  connect() {
    this.shouldReconnect = true;
    if (this.isConnected()) return Promise.resolve();
    if (this.connectInFlight) return this.connectInFlight;
    const run = async () => {
      await null; // connectInFlight is set before the attempt begins
      try {
        await this.#connectOnce();
      } finally {
        if (this.connectInFlight === attempt) {
          this.connectInFlight = null;
          if (this.shouldReconnect && !this.isConnected()) this.tryReconnect();
        }
      }
    };
    const attempt = run();
    this.connectInFlight = attempt;
    return attempt;
  }

  async #connectOnce() {
    if (this.bridgeMode) {
      await this.connectTransport('bridge');
    } else {
      await this.#awaitListening();
      try {
        await this.connectTransport('native');
        this.disconnectBridgeTransport(this.transportGeneration).catch((error) =>
          this.env.logger.debug('[GatewayClient] Stale bridge cleanup skipped:', errorText(error)));
      } catch (error) {
        if (!this.shouldReconnect) throw error;
        this.env.logger.warn('[GatewayClient] Native WebSocket failed, using the host bridge:', errorText(error));
        this.bridgeMode = true;
        await this.connectTransport('bridge');
      }
    }
    if (!this.isConnected()) throw new Error('Gateway disconnected during connection handshake');
    this.reconnectAttempts = 0;
    this.#cancelScheduledReconnect();
  }

  // The host starts its gateway while the page loads. A native attempt before the gateway
  // listens would fail and put the client on the bridge for good, so the attempt first asks
  // the host; a host that cannot tell (a remote gateway, no host) lets it go on at once.
  async #awaitListening() {
    let state = null;
    try {
      const host = await this.#host();
      state = await host.invoke('gateway_readiness', { waitMs: LISTEN_WAIT_MS });
    } catch {
      // Asked of a host without the answer: the socket is tried as it always was.
    }
    if (!this.shouldReconnect) throw new Error('Gateway connection cancelled by disconnect');
    if (state === 'waiting') throw new Error(NOT_LISTENING_TEXT);
  }

  // One native or bridge attempt, ending once in success or failure.
  connectTransport(kind) {
    this.#cancelHandshake('Gateway connection superseded');
    const generation = ++this.transportGeneration;
    const abort = new AbortController();
    this.handshakeAbort = abort;
    this.authenticated = false;
    const isCurrent = () => generation === this.transportGeneration && !abort.signal.aborted;

    return new Promise(/** @param {(value?: void) => void} resolve */ (resolve, reject) => {
      let ended = false;
      let socket = null;
      const limit = handshakeLimits[kind];
      const end = () => {
        ended = true;
        this.removeMessageHandler(onWelcome);
        this.env.clearTimeout(timer);
        abort.signal.removeEventListener('abort', onCancel);
        if (this.handshakeAbort === abort) this.handshakeAbort = null;
      };
      const fail = (error) => {
        if (ended) return;
        const failure = toGatewayError(error);
        end();
        abort.abort(failure);
        if (generation === this.transportGeneration) this.authenticated = false;
        if (socket) this.#dropSocket(socket);
        if (kind === 'bridge') this.disconnectBridgeTransport(generation).catch(() => {});
        reject(failure);
      };
      const succeed = () => {
        if (ended) return;
        if (!isCurrent()) return fail(new Error('Gateway connection superseded'));
        end();
        this.authenticated = true;
        this.#emit('connected');
        resolve();
      };
      const onCancel = () => fail(cancellationError(abort.signal, 'Gateway connection cancelled'));
      const onWelcome = (frame) => {
        if (frame?.type !== 'welcome' || ended || !isCurrent()) return;
        this.removeMessageHandler(onWelcome);
        this.#completeHandshake(frame.payload, abort.signal, isCurrent).then(succeed, fail);
      };

      abort.signal.addEventListener('abort', onCancel);
      this.addMessageHandler(onWelcome);
      const timer = this.env.setTimeout(() => fail(new Error(limit.text)), limit.ms);
      this.#emit('connecting');

      if (kind === 'native') {
        try {
          socket = this.#openNativeSocket(generation, isCurrent, () => ended, fail);
        } catch (error) {
          fail(error);
        }
      } else {
        this.#openBridge(isCurrent).catch(fail);
      }
    });
  }

  async #completeHandshake(welcome, signal, isCurrent) {
    if (welcome?.setupRequired === true) this.setupRequired = true;
    if (welcome?.requireAuth === true && this.token) await this.authenticate(signal);
    if (!isCurrent()) throw new Error('Gateway connection cancelled');
    await this.registerClientIdentity(signal);
  }

  #openNativeSocket(generation, isCurrent, hasEnded, fail) {
    const socket = new this.env.WebSocket(this.url);
    this.ws = socket;
    const current = () => generation === this.transportGeneration;
    socket.onmessage = (event) => {
      if (isCurrent()) this.handleMessage(event.data);
    };
    socket.onclose = () => {
      if (!current()) return;
      this.authenticated = false;
      this.#emit('disconnected');
      if (!hasEnded()) fail(new Error('WebSocket closed during handshake'));
      if (this.shouldReconnect && !this.bridgeMode) this.tryReconnect();
    };
    socket.onerror = () => {
      if (!current()) return;
      if (!hasEnded()) {
        fail(new Error('WebSocket connection error'));
        return;
      }
      socket.onerror = null;
      socket.close();
    };
    return socket;
  }

  async #openBridge(isCurrent) {
    const host = await this.#host();
    if (!isCurrent()) return;
    const channel = new host.Channel((message) => {
      if (!isCurrent()) return;
      const frame = this.#parseFrame(typeof message === 'string' ? message : JSON.stringify(message));
      if (frame?.type === 'bridge_disconnected') this.handleBridgeDisconnected();
      else if (frame) this.#handleFrame(frame);
    });
    try {
      await host.invoke('gw_bridge_connect', { onEvent: channel });
    } catch (error) {
      throw toGatewayError(error, 'Bridge connect failed');
    }
  }

  #dropSocket(socket) {
    socket.onmessage = null;
    socket.onclose = null;
    socket.onerror = null;
    if (this.ws === socket) this.ws = null;
    if (socket.readyState !== SOCKET_CLOSED) closeQuietly(socket);
  }

  // Ends the host's bridge only while `generation` is still the current attempt.
  async disconnectBridgeTransport(generation) {
    if (generation !== this.transportGeneration) return;
    const host = await this.#host();
    await host.invoke('gw_bridge_disconnect', {});
  }

  authenticate(signal) {
    return new Promise((resolve, reject) => {
      const finish = (outcome, value) => {
        this.removeMessageHandler(onFrame);
        signal?.removeEventListener('abort', onCancel);
        outcome(value);
      };
      const onFrame = (frame) => {
        if (frame?.type === 'auth.success') finish(resolve);
        else if (frame?.type === 'auth.failed') finish(reject, new Error('认证失败'));
      };
      const onCancel = () => finish(reject, cancellationError(signal, 'Gateway authentication cancelled'));
      if (signal?.aborted) return onCancel();
      signal?.addEventListener('abort', onCancel);
      this.addMessageHandler(onFrame);
      this.sendAsync({ type: 'auth', payload: { token: this.token } })
        .catch((error) => finish(reject, toGatewayError(error)));
    });
  }

  async registerClientIdentity(signal) {
    if (signal?.aborted) throw cancellationError(signal, 'Gateway connection cancelled');
    const { role, instanceId } = this.options ?? {};
    if (!role || !instanceId) return;
    await this.request('client.register', { role, instanceId }, REGISTRATION_TIMEOUT_MS, signal);
  }

  /**
   * Sends one request and settles with its reply's payload; a timeout of 0 waits for ever.
   * @param {string} type
   * @param {unknown} [payload]
   * @param {number} [timeout] milliseconds
   * @param {AbortSignal} [signal]
   * @returns {Promise<any>}
   */
  request(type, payload, timeout = DEFAULT_REQUEST_TIMEOUT_MS, signal) {
    const id = this.env.randomUUID();
    if (signal?.aborted) return Promise.reject(cancellationError(signal, 'Gateway request cancelled'));
    return new Promise((resolve, reject) => {
      let timer = null;
      const onCancel = () => entry.reject(cancellationError(signal, 'Gateway request cancelled'));
      const settleWith = (outcome) => (value) => {
        if (this.pendingRequests.get(id) !== entry) return;
        this.pendingRequests.delete(id);
        if (timer !== null) this.env.clearTimeout(timer);
        signal?.removeEventListener('abort', onCancel);
        outcome(value);
      };
      const entry = { resolve: settleWith(resolve), reject: settleWith(reject) };
      this.pendingRequests.set(id, entry);
      if (timeout > 0) timer = this.env.setTimeout(() => entry.reject(new Error('请求超时')), timeout);
      signal?.addEventListener('abort', onCancel);
      this.sendAsync(frameOf(type, id, payload), signal).catch((error) => entry.reject(toGatewayError(error)));
    });
  }

  /**
   * @param {Frame} frame
   * @param {AbortSignal} [signal]
   * @returns {Promise<void>}
   */
  async sendAsync(frame, signal) {
    if (signal?.aborted) throw cancellationError(signal, 'Gateway send cancelled');
    const text = JSON.stringify(frame);
    if (this.bridgeMode) {
      const host = await this.#host();
      if (signal?.aborted) throw cancellationError(signal, 'Gateway send cancelled');
      try {
        await host.invoke('gw_bridge_send', { message: text });
      } catch (error) {
        throw toGatewayError(error);
      }
      return;
    }
    if (this.ws?.readyState !== SOCKET_OPEN) throw new Error('Gateway WebSocket is not open');
    this.ws.send(text);
  }

  /** @param {Frame} frame */
  send(frame) {
    this.sendAsync(frame).catch((error) => this.env.logger.error('[GatewayClient] Send failed:', errorText(error)));
  }

  /** @param {Frame} frame */
  sendMessage(frame) {
    this.send(frame);
  }

  handleMessage(text) {
    const frame = this.#parseFrame(text);
    if (frame) this.#handleFrame(frame);
  }

  // The frame object of a message's text, or null (logged) when it is not one.
  #parseFrame(text) {
    let frame;
    try {
      frame = JSON.parse(text);
    } catch (error) {
      this.env.logger.error('[GatewayClient] Failed to parse message:', errorText(error));
      return null;
    }
    if (frame === null || typeof frame !== 'object' || Array.isArray(frame)) {
      this.env.logger.error('[GatewayClient] Failed to parse message:', 'not a frame');
      return null;
    }
    return frame;
  }

  #handleFrame(frame) {
    this.env.logger.log('[GatewayClient] ←', frame.type, frame.id ?? '');
    const payload = frame.payload;
    this.#notify(this.messageHandlers, frame);
    if (frame.type === 'chat.progress') this.#notify(this.progressHandlers, payload);
    if (frame.type === 'agent.event' && this.env.isAgentEvent(payload)) this.#notify(this.agentEventHandlers, payload);
    if (frame.type === 'chat.complete') this.#notify(this.progressHandlers, completionEvent(frame));
    if (frame.type === 'mcp.client.call' && frame.id !== undefined) {
      this.handleClientMcpCall(frame);
      return;
    }
    this.#settleReply(frame);
  }

  #settleReply(frame) {
    if (frame.id === undefined || NON_FINAL_TYPES.has(frame.type)) return;
    const entry = this.pendingRequests.get(frame.id);
    if (!entry) return;
    if (typeof frame.type === 'string' && frame.type.endsWith('.error')) entry.reject(this.#replyError(frame.payload));
    else entry.resolve(frame.payload);
  }

  #replyError(payload) {
    const message = payload?.message;
    if (typeof message === 'string' && message) return new Error(this.env.translateServerText(message));
    return new Error(this.env.t('server.request_failed'));
  }

  async handleClientMcpCall(frame) {
    const { tool, args } = frame.payload ?? {};
    let result;
    try {
      const reply = await this.request('mcp.tool.call', { tool, args });
      result = reply?.success === true ? { success: true, result: reply.result } : { success: false, error: reply?.error };
    } catch (error) {
      result = { success: false, error: errorText(error) || '客户端工具调用失败' };
    }
    this.send({ type: 'mcp.client.result', id: frame.id, payload: result });
  }

  registerClientMcpTools(tools) {
    if (!this.isConnected()) {
      this.env.logger.warn('[GatewayClient] Not connected, cannot register client MCP tools');
      return;
    }
    this.send({ type: 'mcp.client.register', payload: { tools } });
  }

  unregisterClientMcpTools() {
    if (this.isConnected()) this.send({ type: 'mcp.client.unregister' });
  }

  handleBridgeDisconnected() {
    if (!this.bridgeMode) return;
    const wasAuthenticated = this.authenticated;
    const handshaking = this.handshakeAbort !== null;
    this.authenticated = false;
    this.#cancelHandshake('Gateway bridge disconnected during handshake');
    if (wasAuthenticated || handshaking) this.#emit('disconnected');
    this.tryReconnect();
  }

  tryReconnect() {
    if (!this.shouldReconnect || this.isConnected() || this.connectInFlight || this.reconnectTimer !== null) return;
    const step = Math.min(this.reconnectAttempts + 1, this.maxReconnectAttempts);
    this.reconnectAttempts = step;
    const delay = Math.min(this.reconnectDelay * 2 ** (step - 1), MAX_RECONNECT_DELAY_MS);
    this.env.logger.info(`[GatewayClient] Reconnecting in ${delay}ms (attempt ${step}/${this.maxReconnectAttempts})`);
    this.#emit('reconnecting');
    this.reconnectTimer = this.env.setTimeout(() => {
      this.reconnectTimer = null;
      if (!this.shouldReconnect || this.isConnected()) return;
      this.connect().catch((error) => {
        this.env.logger.warn('[GatewayClient] Reconnect attempt failed:', errorText(error));
        this.tryReconnect();
      });
    }, delay);
  }

  async ensureConnected() {
    if (this.isConnected()) return;
    this.#cancelScheduledReconnect();
    this.reconnectAttempts = 0;
    try {
      await this.connect();
    } catch (error) {
      this.env.logger.warn('[GatewayClient] Connect failed:', errorText(error));
    }
    if (!this.isConnected()) throw new Error('Gateway is not connected');
  }

  async reconnectAfterTransportFailure() {
    this.authenticated = false;
    this.#cancelScheduledReconnect();
    if (this.bridgeMode) {
      try {
        const host = await this.#host();
        await host.invoke('gw_bridge_disconnect', {});
      } catch {
        // The host may already have dropped it.
      }
    } else if (this.ws) {
      const socket = this.ws;
      this.ws = null;
      closeQuietly(socket);
    }
    await this.connect();
  }

  disconnect() {
    this.shouldReconnect = false;
    this.#cancelScheduledReconnect();
    this.transportGeneration += 1;
    this.authenticated = false;
    this.#cancelHandshake('Gateway connection cancelled by disconnect');
    if (this.bridgeMode) {
      this.#host()
        .then((host) => host.invoke('gw_bridge_disconnect', {}))
        .catch((error) => this.env.logger.debug('[GatewayClient] Bridge disconnect cleanup failed:', errorText(error)));
    }
    const socket = this.ws;
    this.ws = null;
    if (socket) closeQuietly(socket);
  }

  onConnectionChange(handler) {
    return subscribe(this.connectionHandlers, handler);
  }

  /** @param {(frame: Frame) => void} handler */
  addMessageHandler(handler) {
    this.messageHandlers.push(handler);
  }

  /** @param {(frame: Frame) => void} handler */
  removeMessageHandler(handler) {
    const index = this.messageHandlers.indexOf(handler);
    if (index !== -1) this.messageHandlers.splice(index, 1);
  }

  onProgress(handler) {
    return subscribe(this.progressHandlers, handler);
  }

  /**
   * @param {(event: AgentEvent) => void} handler
   * @returns {() => void} unsubscribes
   */
  onAgentEvent(handler) {
    return subscribe(this.agentEventHandlers, handler);
  }

  #cancelHandshake(reason) {
    const abort = this.handshakeAbort;
    this.handshakeAbort = null;
    if (abort && !abort.signal.aborted) abort.abort(new Error(reason));
  }

  #cancelScheduledReconnect() {
    if (this.reconnectTimer === null) return;
    this.env.clearTimeout(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  // The host module is loaded on the first bridge use only.
  #host() {
    this.hostModule ??= this.env.loadHost();
    return this.hostModule;
  }

  #emit(state) {
    this.#notify(this.connectionHandlers, state);
  }

  // Handlers run in subscription order; one that throws does not stop the others.
  #notify(handlers, value) {
    for (const handler of [...handlers]) {
      try {
        handler(value);
      } catch (error) {
        this.env.logger.error('[GatewayClient] Handler failed:', error);
      }
    }
  }
}

function frameOf(type, id, payload) {
  const frame = { type, id };
  if (payload !== undefined) frame.payload = payload;
  return frame;
}

function completionEvent(frame) {
  const payload = frame.payload ?? {};
  return {
    type: 'complete',
    output: payload.output,
    sessionId: payload.sessionId,
    turnId: payload.turnId ?? frame.id,
    runId: payload.runId,
    submissionId: payload.submissionId,
    status: payload.status,
  };
}

function closeQuietly(socket) {
  try {
    socket.close();
  } catch {
    // Already closing.
  }
}

function subscribe(handlers, handler) {
  handlers.push(handler);
  return () => {
    const index = handlers.indexOf(handler);
    if (index !== -1) handlers.splice(index, 1);
  };
}
