// Gateway frames through the host's bridge against a direct WebSocket to the same
// stand-in gateway: throughput of 10,000 pipelined requests and the round-trip
// latency of 10,000 requests made one after another, printed as bridge/direct ratios.

import { performance } from 'node:perf_hooks';
import { StandInProcess } from '../../gateway/testkit/standin.js';
import WebSocket from '../../gateway/node_modules/ws/wrapper.mjs';
import { ipcUrl, startHarness } from '../../tests/e2e/support/harness.mjs';
import { gatewayConfigDir } from '../../tests/e2e/support/standin.mjs';

const FRAMES = Number(process.env.BENCH_FRAMES || 10_000);
const request = (id) => JSON.stringify({ type: 'memory.stats', id: `b${id}` });
const replyId = (text) => JSON.parse(text).id;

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

// Matches replies to waiting requests by id; the first frame is the welcome.
function linkOver(send) {
  const waiting = new Map();
  let welcome;
  const welcomed = new Promise((resolve) => { welcome = resolve; });
  return {
    send,
    first: () => welcomed,
    receive(text) {
      const id = replyId(text);
      if (id === undefined) return welcome();
      waiting.get(id)?.();
      waiting.delete(id);
    },
    ask(id) {
      return new Promise((resolve) => {
        waiting.set(`b${id}`, resolve);
        send(request(id));
      });
    },
  };
}

async function throughput(link) {
  const started = performance.now();
  await Promise.all(Array.from({ length: FRAMES }, (_, index) => link.ask(index)));
  return FRAMES / ((performance.now() - started) / 1000);
}

async function latency(link) {
  const samples = [];
  for (let index = 0; index < FRAMES; index += 1) {
    const started = performance.now();
    await link.ask(FRAMES + index);
    samples.push(performance.now() - started);
  }
  samples.sort((a, b) => a - b);
  return { median: samples[Math.floor(samples.length / 2)], p99: samples[Math.floor(samples.length * 0.99)] };
}

async function measure(link) {
  await throughput(link); // warm-up
  return { perSecond: await throughput(link), ...(await latency(link)) };
}

const standIn = await StandInProcess.start();
const harness = await startHarness({ args: ['--config-dir', gatewayConfigDir({ port: Number(new URL(standIn.url).port) })] });
try {
  const direct = await directLink(standIn.url);
  const directFigures = await measure(direct);
  direct.close();
  const bridge = await bridgeLink(harness);
  const bridgeFigures = await measure(bridge);
  bridge.close();
  const row = (name, figures) => console.log(
    `${name.padEnd(8)} ${figures.perSecond.toFixed(0).padStart(8)} frames/s  median ${figures.median.toFixed(3)} ms  p99 ${figures.p99.toFixed(3)} ms`);
  console.log(`${FRAMES} request/reply round trips ("memory.stats") to the stand-in gateway`);
  row('direct', directFigures);
  row('bridge', bridgeFigures);
  console.log(`ratio bridge/direct: throughput ${(bridgeFigures.perSecond / directFigures.perSecond).toFixed(2)}, ` +
    `median latency ${(bridgeFigures.median / directFigures.median).toFixed(2)}, p99 latency ${(bridgeFigures.p99 / directFigures.p99).toFixed(2)}`);
} finally {
  await harness.stop();
  await standIn.stop();
}
