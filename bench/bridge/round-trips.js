// The measurement both bridge benches share, in node and inside the application's page.
// Each function stands alone (no imports, no outer names), so the GTK bench can
// hand its source text to the page.

// Matches replies to waiting requests by id; the first frame is the welcome.
export function linkOver(send) {
  const waiting = new Map();
  let welcome;
  const welcomed = new Promise((resolve) => { welcome = resolve; });
  return {
    first: () => welcomed,
    receive(text) {
      const { id } = JSON.parse(text);
      if (id === undefined) return welcome();
      waiting.get(id)?.();
      waiting.delete(id);
    },
    ask(id) {
      return new Promise((resolve) => {
        waiting.set(`b${id}`, resolve);
        send(JSON.stringify({ type: 'memory.stats', id: `b${id}` }));
      });
    },
  };
}

// Both links take turns, each going first in every other round, so that load on the
// machine and the gateway warming up fall on both alike. Per link: frames per second
// of `frames` pipelined requests (the median of the rounds, after a warm-up round),
// and the median and p99 latency of `frames` requests made one after another, in ms.
// Where the clock is coarse (WebKit's pages: 1 ms), a latency sample is the mean of a
// `group` of consecutive requests.
export async function measurePair(direct, bridge, frames, { rounds = 3, group = 1 } = {}) {
  let nextId = 0;
  const throughput = async (link) => {
    const started = performance.now();
    await Promise.all(Array.from({ length: frames }, () => link.ask(nextId++)));
    return frames / ((performance.now() - started) / 1000);
  };
  const latencies = async (link, count, samples) => {
    for (let index = 0; index < count; index += group) {
      const started = performance.now();
      for (let asked = 0; asked < group; asked += 1) await link.ask(nextId++);
      samples.push((performance.now() - started) / group);
    }
  };
  const sides = [{ link: direct, rates: [], samples: [] }, { link: bridge, rates: [], samples: [] }];
  for (const side of sides) await throughput(side.link);
  for (let round = 0; round < rounds; round += 1) {
    const order = round % 2 ? [...sides].reverse() : sides;
    for (const side of order) side.rates.push(await throughput(side.link));
    for (const side of order) await latencies(side.link, Math.ceil(frames / rounds), side.samples);
  }
  const figures = ({ rates, samples }) => {
    rates.sort((a, b) => a - b);
    samples.sort((a, b) => a - b);
    return {
      perSecond: rates[Math.floor(rates.length / 2)],
      median: samples[Math.floor(samples.length / 2)],
      p99: samples[Math.floor(samples.length * 0.99)],
    };
  };
  return { direct: figures(sides[0]), bridge: figures(sides[1]) };
}

export function report(title, direct, bridge) {
  const row = (name, figures) => console.log(
    `${name.padEnd(8)} ${figures.perSecond.toFixed(0).padStart(8)} frames/s  median ${figures.median.toFixed(3)} ms  p99 ${figures.p99.toFixed(3)} ms`);
  console.log(title);
  console.log('reference: the same page\'s own WebSocket to the same gateway, the same requests, the two links taking turns at going first');
  row('direct', direct);
  row('bridge', bridge);
  console.log(`ratio bridge/direct: throughput ${(bridge.perSecond / direct.perSecond).toFixed(2)}, ` +
    `median latency ${(bridge.median / direct.median).toFixed(2)}, p99 latency ${(bridge.p99 / direct.p99).toFixed(2)}`);
}
