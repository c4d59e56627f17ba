// The pages' gateway client against the stand-in gateway: natively, and through
// the host's bridge when the page cannot open the socket itself.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { caseLimitMs } from '../kit/limits.mjs';
import { launchBrowser, startHarness } from './support/harness.mjs';
import { openHostProbe } from './support/host-probe.mjs';
import { gatewayConfigDir, startStandIn } from './support/standin.mjs';

// A guard against a hang (a reply or event that never comes), not a timing check.
const guard = { timeout: caseLimitMs };
const token = 'e2e-gateway-token';

let standIn;
let harness;
let browser;

before(async () => {
  standIn = await startStandIn({ env: { KESTRINE_GATEWAY_TOKEN: token } });
  harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: standIn.port, token })] });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await harness?.stop();
  await standIn?.stop();
});

// Connects a desktop client in the page and makes one request; the result says
// which transport carried it.
async function connectAndAsk(page, { url, instanceId }) {
  return page.evaluate(async ({ url, token, instanceId }) => {
    const { GatewayClient } = window.kestrineGateway;
    const client = new GatewayClient(url, token, { role: 'desktop', instanceId });
    window.testClient = client;
    await client.connect();
    const agents = await client.getAgents();
    const created = await client.createSession('Round trip', undefined, undefined, 'main', 'ask');
    return { transport: client.transport, agentCount: agents.length, sessionTitle: created?.title };
  }, { url, token, instanceId });
}

function registrations(instanceId) {
  return standIn.frames().filter(({ frame }) => frame?.type === 'client.register' && frame.payload?.instanceId === instanceId);
}

function openClientPage(options = {}) {
  return openHostProbe(browser, harness, { modules: { kestrineGateway: 'gateway/index.js' }, ...options });
}

describe('gateway client', () => {
  test('connects natively, authenticates, registers as desktop and round-trips a request', guard, async () => {
    const page = await openClientPage();
    const instanceId = 'e2e-native-instance';
    const outcome = await connectAndAsk(page, { url: standIn.url, instanceId });
    assert.deepEqual(outcome, { transport: 'ws', agentCount: outcome.agentCount, sessionTitle: 'Round trip' });
    assert.ok(outcome.agentCount > 0);
    const [registration] = registrations(instanceId);
    assert.deepEqual(registration.frame.payload, { role: 'desktop', instanceId });
    await page.evaluate(() => window.testClient.disconnect());
    await page.close();
  });

  test('with the native socket blocked it connects through the host bridge', guard, async () => {
    const page = await openClientPage({
      beforeLoad: (probe) => probe.routeWebSocket(standIn.url, (socket) => socket.close()),
    });
    const instanceId = 'e2e-bridge-instance';
    const outcome = await connectAndAsk(page, { url: standIn.url, instanceId });
    assert.equal(outcome.transport, 'bridge');
    assert.equal(outcome.sessionTitle, 'Round trip');
    const [registration] = registrations(instanceId);
    assert.deepEqual(registration.frame.payload, { role: 'desktop', instanceId });
    const authFrames = standIn.frames().filter(({ client, frame }) => client === registration.client && frame?.type === 'auth');
    assert.equal(authFrames.length, 1, 'the bridge relays the page\'s own auth frame');

    // The bridge's end reaches the page, which reconnects through the bridge again.
    const states = await page.evaluate(async () => {
      const client = window.testClient;
      const seen = [];
      client.onConnectionChange((state) => seen.push(state));
      await window.kestrineHost.invoke('gw_bridge_disconnect', {});
      await client.reconnectAfterTransportFailure();
      await client.getSessions();
      client.disconnect();
      return seen;
    });
    assert.deepEqual(states.slice(-2), ['connecting', 'connected']);
    assert.equal(registrations(instanceId).length, 2);
    await page.close();
  });
});
