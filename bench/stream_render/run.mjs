// Streamed-answer and timeline benchmark in headless chromium.
//
// 1. A Markdown answer with code blocks (100 KB by default, BENCH_STREAM_KB to change) is
//    streamed in 4-character tokens at 200 tokens per second into the real message list,
//    and the same tokens are appended to a plain <pre> at the same rate. Printed: main-thread
//    busy time of each run, the longest task of each, and the ratio of busy times.
// 2. 2,000 item events go into one turn through the reducer and the timeline view. Printed:
//    mean time per event over the first and the last 200 events, and their ratio.
//
// Run: node bench/stream_render/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';

const answerBytes = Number(process.env.BENCH_STREAM_KB ?? 100) * 1024;
const tokensPerSecond = 200;
const tokenLength = 4;
const itemEvents = 2000;
const sample = 200;

function answerText(bytes) {
  const sections = [];
  for (let index = 0; sections.join('').length < bytes; index += 1) {
    sections.push(`## Part ${index}\n\nThis paragraph explains step ${index} with **bold**, \`inline code\` and a [link](https://example.com/${index}).\nA second line follows the first one.\n\n`);
    sections.push(`\`\`\`js\nfunction step${index}(input) {\n  const values = input.map((value) => value * ${index});\n  return values.filter(Boolean);\n}\n\`\`\`\n\n`);
    sections.push(`- item one of ${index}\n- item two of ${index}\n\n| a | b |\n|---|---|\n| ${index} | ${index * 2} |\n\n`);
  }
  return sections.join('').slice(0, bytes);
}

// Streams the tokens at the given rate inside the page and reports busy time and longest task.
async function streamRun(page, mode, text) {
  const client = await page.context().newCDPSession(page);
  await client.send('Performance.enable');
  const before = await client.send('Performance.getMetrics');
  const result = await page.evaluate(async ({ mode, text, rate, size }) => {
    let longest = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longest = Math.max(longest, entry.duration);
    });
    observer.observe({ type: 'longtask', buffered: false });
    const { messages, container } = window.kestrineBench;
    container.replaceChildren();
    const pre = document.createElement('pre');
    const preText = pre.appendChild(document.createTextNode(''));
    if (mode === 'pre') container.appendChild(pre);
    const interval = 1000 / rate;
    const start = performance.now();
    let sent = 0;
    await new Promise((resolve) => {
      const tick = () => {
        const due = Math.min(text.length, Math.floor((performance.now() - start) / interval + 1) * size);
        while (sent < due) {
          const token = text.slice(sent, sent + size);
          if (mode === 'pre') preText.appendData(token);
          else messages.appendStreamToken(token);
          sent += size;
        }
        if (sent >= text.length) return resolve();
        setTimeout(tick, interval);
      };
      tick();
    });
    if (mode === 'markdown') messages.finishStreamingMessage();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    observer.disconnect();
    return { longest, wall: performance.now() - start };
  }, { mode, text, rate: tokensPerSecond, size: tokenLength });
  const after = await client.send('Performance.getMetrics');
  const metric = (metrics, name) => metrics.metrics.find((entry) => entry.name === name)?.value ?? 0;
  const busy = (metric(after, 'TaskDuration') - metric(before, 'TaskDuration')) * 1000;
  await client.detach();
  return { ...result, busy };
}

async function timelineRun(page) {
  return page.evaluate(({ count, sample }) => {
    const { timeline, container } = window.kestrineBench;
    container.replaceChildren();
    const times = [];
    const kinds = ['action', 'action', 'action', 'commentary', 'checkpoint', 'subagent'];
    for (let index = 0; index < count; index += 1) {
      const kind = kinds[index % kinds.length];
      const event = {
        version: 1, eventId: `e${index}`, sessionId: 'bench', turnId: 't', seq: index, timestamp: Date.now(), type: 'item.started',
        item: { id: `i${index}`, kind, status: 'running', title: `Run step ${index}: work`, command: kind === 'action' ? `npm run step-${index}` : undefined },
      };
      const begin = performance.now();
      timeline.applyEvent(event, 'bench');
      times.push(performance.now() - begin);
    }
    const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
    return { first: mean(times.slice(0, sample)), last: mean(times.slice(-sample)) };
  }, { count: itemEvents, sample });
}

const { page, close } = await startBenchPage({
  entry: 'bench/stream_render/entry.js',
  viewport: { width: 1200, height: 900 },
  body: '<body><div id="messages" class="messages" style="height: 860px"></div></body>',
});
try {
  const text = answerText(answerBytes);
  const tokens = Math.ceil(text.length / tokenLength);
  console.log(`stream: ${(text.length / 1024).toFixed(0)} KB in ${tokens} tokens of ${tokenLength} characters at ${tokensPerSecond}/s`);
  await streamRun(page, 'pre', text.slice(0, 2000));
  const plain = await streamRun(page, 'pre', text);
  const markdown = await streamRun(page, 'markdown', text);
  const line = (name, run) => console.log(`  ${name.padEnd(9)} busy ${run.busy.toFixed(0)} ms, longest task ${run.longest.toFixed(0)} ms (tasks under 50 ms count as 0), wall ${(run.wall / 1000).toFixed(1)} s`);
  line('<pre>', plain);
  line('markdown', markdown);
  console.log(`  busy-time ratio markdown / <pre>: ${(markdown.busy / Math.max(1, plain.busy)).toFixed(2)}`);

  const timeline = await timelineRun(page);
  console.log(`timeline: ${itemEvents} item events into one turn`);
  console.log(`  per event: first ${sample} ${timeline.first.toFixed(3)} ms, last ${sample} ${timeline.last.toFixed(3)} ms, ratio last / first ${(timeline.last / timeline.first).toFixed(2)}`);
} finally {
  await close();
}
