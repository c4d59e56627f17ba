// The agent's side of the browser panes: "browser.view.request" frames answered one-way with
// "browser.view.result" (same id), by op; and "browser.session.active", which tells the
// gateway which conversation is open.

import { invoke } from '../host/index.js';
import {
  clearDownloads, clearHistory, downloadEntries, historyEntries, listenToViews, setTakenOver, tabOf, tabsOf,
} from './tabs.js';

const CLIENT_POLL_MS = 1000;
const ACTIVE_TICK_MS = 1000;
const ACTIVE_RESEND_MS = 15_000;

// An action of "act" as the view methods that perform it.
const ACTIONS = {
  click: ({ x, y }) => [
    ['Input.dispatchMouseEvent', { type: 'mousePressed', x, y, button: 'left', clickCount: 1 }],
    ['Input.dispatchMouseEvent', { type: 'mouseReleased', x, y, button: 'left', clickCount: 1 }],
  ],
  type: ({ text }) => [['Input.insertText', { text: String(text ?? '') }]],
  key: ({ key, modifiers }) => [
    ['Input.dispatchKeyEvent', { type: 'keyDown', key, modifiers }],
    ['Input.dispatchKeyEvent', { type: 'keyUp', key, modifiers }],
  ],
  hover: ({ x, y }) => [['Input.hover', { x, y }]],
  scroll: ({ x, y, deltaX, deltaY }) => [['Input.scroll', { x, y, deltaX, deltaY }]],
  drag: (action) => [['Input.drag', action]],
  navigate: ({ url }) => [['Page.navigate', { url }]],
  evaluate: ({ expression }) => [['Runtime.evaluate', { expression, awaitPromise: true }]],
};

async function cdp(call, label, method, params, session) {
  const paramsText = typeof params === 'string' ? params : JSON.stringify(params ?? {});
  const text = await call('browser_view_cdp', { label, method, params: paramsText, session: session ?? null });
  return JSON.parse(text);
}

async function act(call, label, action = {}) {
  const steps = ACTIONS[action?.type];
  if (!steps) throw new Error(`unknown action: ${action?.type}`);
  let result = {};
  for (const [method, params] of steps(action)) result = await cdp(call, label, method, params);
  return result;
}

const TAB_OPS = {
  async prepare(request, { view }) {
    if (!view) return { error: 'cannot show the browser tab' };
    await view.setVisible(true);
    return { ok: true };
  },
  async cdp(request, { call, label }) {
    return { ok: true, result: await cdp(call, label, request.method, request.params, request.session) };
  },
  async frames(request, { call, label }) {
    return { ok: true, ...(await call('browser_view_frames', { label })) };
  },
  async downloads(request, { label }) {
    if (request.clear === true) clearDownloads(label);
    return { ok: true, downloads: downloadEntries(label) };
  },
  async act(request, { call, label }) {
    return { ok: true, result: await act(call, label, request.action) };
  },
  async takeover(request, { label }) {
    setTakenOver(label, request.on === true);
    return { ok: true };
  },
};

// deps: integration (openTab, paneByLabel), knowsSession(id), call (the host's invoke).
export async function answerBrowserRequest(request = {}, { integration, knowsSession, call = invoke }) {
  try {
    const { op, sessionId } = request;
    if (typeof sessionId !== 'string' || !knowsSession(sessionId)) return { error: `unknown session: ${sessionId}` };
    if (op === 'list') return { ok: true, tabs: tabsOf(sessionId) };
    if (op === 'history') {
      if (request.clear === true) {
        clearHistory();
        return { ok: true, history: [] };
      }
      return { ok: true, history: historyEntries(request) };
    }
    if (op === 'config') {
      if (typeof request.downloadDir !== 'string') return { ok: true };
      return { ok: true, downloadDir: await call('browser_view_set_download_dir', { path: request.downloadDir }) };
    }
    if (op === 'open') {
      const label = await integration.openTab(sessionId, request.url);
      return label ? { ok: true, label } : { error: 'cannot open a browser tab' };
    }
    const handler = TAB_OPS[op];
    if (!handler) return { error: `unknown op: ${op}` };
    const label = request.label;
    if (tabOf(label)?.sessionId !== sessionId) return { error: 'tab_not_found' };
    return await handler(request, { call, label, view: integration.paneByLabel(label) });
  } catch (error) {
    return { error: error?.message ?? String(error) };
  }
}

function tickActiveSession(client, currentSession, state, now) {
  if (!client.isConnected()) {
    state.last = undefined;
    return;
  }
  const value = currentSession() ?? null;
  if (value === state.last && now - state.sentAt < ACTIVE_RESEND_MS) return;
  state.last = value;
  state.sentAt = now;
  try {
    client.send({ type: 'browser.session.active', payload: { sessionId: value } });
  } catch {
    // A failed send is tried again on a later tick.
  }
}

// findClient: the page's gateway client once it exists; currentSession: the open conversation.
export function startBrowserBridge({ findClient, integration, knowsSession, currentSession, timers = globalThis }) {
  listenToViews();
  const state = { last: undefined, sentAt: 0 };
  const attach = (client) => {
    client.addMessageHandler((frame) => {
      if (frame?.type !== 'browser.view.request') return;
      answerBrowserRequest(frame.payload ?? {}, { integration, knowsSession }).then((payload) => {
        try {
          client.send({ type: 'browser.view.result', id: frame.id, payload });
        } catch (error) {
          console.warn('[Browser] Cannot answer the agent:', error);
        }
      });
    });
    timers.setInterval(() => tickActiveSession(client, currentSession, state, Date.now()), ACTIVE_TICK_MS);
  };
  const look = () => {
    const client = findClient();
    if (!client) return false;
    attach(client);
    return true;
  };
  if (look()) return;
  const poll = timers.setInterval(() => { if (look()) timers.clearInterval(poll); }, CLIENT_POLL_MS);
}
