// Gateway frames through the host's bridge, driven over the harness command channel,
// against a direct WebSocket to the same stand-in gateway: throughput of 10,000
// pipelined requests and the round-trip latency of 10,000 requests made one after
// another, printed as bridge/direct ratios. gtk.mjs measures the same in the real window.

import { StandInProcess } from '../../gateway/testkit/standin.js';
import WebSocket from '../../gateway/node_modules/ws/wrapper.mjs';
import { ipcUrl, startHarness } from '../../tests/e2e/support/harness.mjs';
import { gatewayConfigDir } from '../../tests/e2e/support/standin.mjs';
import { linkOver, measurePair, report } from './round-trips.js';

const FRAMES = Number(process.env.BENCH_FRAMES || 10_000);

function opened(socket) {
  return new Promise((resolve, reject) => {
    socket.once('open', resolve);
    socket.once('error', reject);
  });
}

// A direct client: frames go straight to the gateway socket.
async function directLink(url) {
  const socket = new WebSocket(url);
  const link = linkOver((text) => socket.send(text));
  socket.on('message', (data) => link.receive(data.toString()));
  await opened(socket);
  await link.first();
  return { ...link, close: () => socket.close() };
}

// A bridged client: frames go through gw_bridge_send and come back on the channel.
async function bridgeLink(harness) {
  const socket = new WebSocket(ipcUrl(harness, { window: 'bench' }));
  let lastCall = 0;
  const call = (cmd, args) => socket.send(JSON.stringify({ id: ++lastCall, cmd, args }));
  const link = linkOver((text) => call('gw_bridge_send', { message: text }));
  socket.on('message', (data) => {
    const message = JSON.parse(data.toString());
    if (message.channel === 1 && typeof message.message === 'string') link.receive(message.message);
    else if ('id' in message && message.ok === false) console.error(`bridge call failed: ${message.error}`);
  });
  await opened(socket);
  call('gw_bridge_connect', { onEvent: { __channel: 1 } });
  await link.first();
  return { ...link, close: () => socket.close() };
}

const standIn = await StandInProcess.start();
const harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: Number(new URL(standIn.url).port) })] });
try {
  const direct = await directLink(standIn.url);
  const bridge = await bridgeLink(harness);
  const figures = await measurePair(direct, bridge, FRAMES);
  direct.close();
  bridge.close();
  report(`${FRAMES} request/reply round trips ("memory.stats") to the stand-in gateway, harness command channel`,
    figures.direct, figures.bridge);
} finally {
  await harness.stop();
  await standIn.stop();
}
