// The bridge where people use it: the real application under Xvfb, a gateway client of its
// main page on the host bridge (gw_bridge_connect / gw_bridge_send through the page's host
// module, frames back on its channel), against a client of the same class on its own
// WebSocket to the same gateway (the one the application started). The script runs in the
// page through WebKit's remote inspector. The application is a private copy on free gateway and
// plug-in ports (bench/support/private-app.mjs; KESTRINE_EXE picks it).

import { execFile } from 'node:child_process';
import { once } from 'node:events';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { startDisplay, startPrivateApp } from '../support/private-app.mjs';
import { measurePair, report } from './round-trips.js';

const FRAMES = Number(process.env.BENCH_FRAMES || 10_000);
const inspectorScript = join(repoRoot, 'tests/e2e/support/webkit-inspector.mjs');
const startLimitMs = 120_000;
const runLimitMs = 20 * 60_000;

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The JSON value of `expression` in the main page; null while the page cannot answer.
async function evaluate(inspectorPort, expression) {
  try {
    const { stdout } = await promisify(execFile)(process.execPath,
      [inspectorScript, String(inspectorPort), 'eval', 'index.html', expression], { timeout: 15_000 });
    return JSON.parse(stdout);
  } catch {
    return null;
  }
}

async function until(what, limitMs, probe) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} within ${limitMs / 1000} s`);
    await sleep(1000);
  }
}

// Runs in the page: two clients of the page's own gateway client class, one on its native
// socket and one on the host bridge (the page's host module, with its batching), share the
// page's event loop as the application's own client would.
async function runInPage(measurePair, { url, frames }) {
  const state = { done: false };
  window.__bridgeBench = state;
  const Client = window.__gatewayClient.constructor;
  // The page's own client steps aside: it would share the window's one bridge with the bench's.
  window.__gatewayClient.disconnect();
  const quiet = { debug() {}, info() {}, warn() {}, error() {}, log() {} };
  const clients = [];
  const link = async (bridge) => {
    const client = new Client(url, null, undefined, { logger: quiet });
    clients.push(client);
    client.bridgeMode = bridge;
    await client.connect();
    if (client.transport !== (bridge ? 'bridge' : 'ws')) throw new Error(`the ${bridge ? 'bridge' : 'native'} client is on ${client.transport}`);
    return { ask: () => client.request('memory.stats', undefined, 0) };
  };
  try {
    const direct = await link(false);
    const bridge = await link(true);
    state.result = await measurePair(direct, bridge, frames, { group: 10 });
  } catch (error) {
    state.error = `${error}${error?.stack ? ` at ${error.stack}` : ''}`;
  } finally {
    for (const client of clients) client.disconnect();
    state.done = true;
  }
}

async function stop(child, graceMs) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = once(child, 'exit');
  child.kill('SIGTERM');
  if (await Promise.race([exited.then(() => true), sleep(graceMs).then(() => false)])) return;
  child.kill('SIGKILL');
  await exited;
}

const work = mkdtempSync(join(tmpdir(), 'bench-bridge-gtk-'));
let xvfb;
let app;
try {
  xvfb = await startDisplay();
  app = await startPrivateApp({ work, display: xvfb.display });
  const { inspectorPort } = app;
  await until('the main page did not connect to its gateway', startLimitMs, () => evaluate(inspectorPort,
    "window.__gatewayClient?.isConnected?.() === true"));
  const settings = { url: app.gatewayUrl, frames: FRAMES };
  const started = await evaluate(inspectorPort,
    `(() => { (${runInPage})(${measurePair}, ${JSON.stringify(settings)}); return true; })()`);
  if (!started) throw new Error('the bench script did not start in the page');
  const state = await until('the page did not finish', runLimitMs, async () => {
    const seen = await evaluate(inspectorPort, 'window.__bridgeBench');
    return seen?.done ? seen : null;
  });
  if (!state.result) throw new Error(`the page failed: ${state.error}`);
  report(`${FRAMES} request/reply round trips ("memory.stats") to the application's gateway, GTK window`,
    state.result.direct, state.result.bridge);
} finally {
  if (app) await app.stop();
  if (xvfb) await stop(xvfb.xvfb, 5000);
  rmSync(work, { recursive: true, force: true });
}
