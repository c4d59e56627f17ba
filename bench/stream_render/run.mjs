// Streamed-answer benchmark in headless chromium, on the real message list.
//
// Each case streams a Markdown answer in 4-character tokens into the list and, as its
// reference, renders the finished answer once into the same list (the same renderer), with
// style and layout forced after every render in both, so that they count.
//   answer:  prose, lists, tables and short code blocks (100 KB, BENCH_STREAM_KB) at 200 tokens/s
//   fence:   the same size inside one code fence, at 200 tokens/s
//   linear:  one fence of that size and of ten times it, both at 2,000 tokens/s
// Printed per run: longest frame while streaming (render with its style and layout), the
// finishing render, the longest task chromium reports (it reports only tasks of 50 ms and
// more), busy time spent rendering against one render of the finished answer, the same with
// every main-thread task counted (CDP TaskDuration, so it includes the token feeder, the
// list's timers and each frame's paint), and busy per KB.
//
// Run: node bench/stream_render/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { mainThreadBusy, startBenchPage } from '../support/page.mjs';

const baseBytes = Number(process.env.BENCH_STREAM_KB ?? 100) * 1024;
const tokenLength = 4;
const slowRate = 200;
const fastRate = 2000;

function answerText(bytes) {
  const sections = [];
  let length = 0;
  for (let index = 0; length < bytes; index += 1) {
    const section = `## Part ${index}\n\nThis paragraph explains step ${index} with **bold**, \`inline code\` and a [link](https://example.com/${index}).\nA second line follows the first one.\n\n`
      + `\`\`\`js\nfunction step${index}(input) {\n  const values = input.map((value) => value * ${index});\n  return values.filter(Boolean);\n}\n\`\`\`\n\n`
      + `- item one of ${index}\n- item two of ${index}\n\n| a | b |\n|---|---|\n| ${index} | ${index * 2} |\n\n`;
    sections.push(section);
    length += section.length;
  }
  return sections.join('').slice(0, bytes);
}

// One long source file with the constructs a highlighter carries across lines.
function fenceText(bytes) {
  const lines = ['Here is the whole module:', '', '```js'];
  let length = 0;
  for (let index = 0; length < bytes; index += 1) {
    const block = [
      `/* Step ${index}: a comment that runs`,
      '   over two lines. */',
      `export function step${index}(input, options = { scale: ${index}, label: "step ${index}" }) {`,
      `  const values = input.map((value) => value * options.scale + ${index % 7});`,
      '  // keep the truthy ones',
      `  const message = \`step \${options.label} kept \${values.length}`,
      '  values\`;',
      '  return values.filter(Boolean).length > 0 ? message : null;',
      '}',
      '',
    ].join('\n');
    lines.push(block);
    length += block.length + 1;
  }
  // Prose after the fence, so that its closing is drawn while the answer still streams.
  lines.push('```', '', ...Array.from({ length: 6 }, (_, index) => `That is the module, part ${index} of the explanation: each step scales its input and keeps the values that are not zero.`));
  return lines.join('\n');
}

// Streams the text at the given rate, or renders it once as a finished answer ("once").
async function run(page, mode, text, rate) {
  const clock = await mainThreadBusy(page);
  const before = await clock.read();
  const limit = (text.length / tokenLength / rate) * 2000 + 60000;
  const result = await page.evaluate(async ({ mode, text, rate, size, limit }) => {
    let longestTask = 0;
    const observer = new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) longestTask = Math.max(longestTask, entry.duration);
    });
    observer.observe({ type: 'longtask', buffered: false });
    const { messages, container } = window.kestrineBench;
    messages.discardStreamingMessage();
    container.replaceChildren();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 50)));
    let rendering = 0;
    let longestFrame = 0;
    let frames = 0;
    let finish = 0;
    const timed = (work, finishing = false) => {
      const begin = performance.now();
      work();
      void container.offsetHeight;
      const spent = performance.now() - begin;
      rendering += spent;
      if (finishing) finish = spent;
      else {
        longestFrame = Math.max(longestFrame, spent);
        frames += 1;
      }
    };
    const start = performance.now();
    let ended = true;
    if (mode === 'once') {
      timed(() => messages.finishStreamingMessage(text), true);
    } else {
      const perTick = 8;
      const interval = (1000 / rate) * perTick;
      let sent = 0;
      await new Promise((resolve) => {
        const tick = () => {
          const due = Math.min(text.length, Math.floor((performance.now() - start) / interval + 1) * perTick * size);
          while (sent < due) {
            messages.appendStreamToken(text.slice(sent, sent + size));
            sent += size;
            const renderer = messages.stream.renderer;
            if (!renderer.timed) {
              const render = renderer.render.bind(renderer);
              renderer.render = (partial) => timed(() => render(partial));
              renderer.timed = true;
            }
          }
          if (sent >= text.length) return resolve();
          if (performance.now() - start > limit) {
            ended = false;
            return resolve();
          }
          setTimeout(tick, interval);
        };
        tick();
      });
      if (ended) timed(() => messages.finishStreamingMessage(), true);
    }
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 100)));
    observer.disconnect();
    return { ended, longestTask, longestFrame, finish, rendering, frames, wall: performance.now() - start };
  }, { mode, text, rate, size: tokenLength, limit });
  const busy = await clock.read() - before;
  await clock.detach();
  return { ...result, busy };
}

// The reference: the median of three renders of the finished answer.
async function renderOnce(page, text) {
  const runs = [];
  for (let index = 0; index < 3; index += 1) runs.push(await run(page, 'once', text));
  runs.sort((a, b) => a.rendering - b.rendering);
  return runs[1];
}

function report(name, text, rate, streamed, once) {
  const kb = text.length / 1024;
  console.log(`${name}: ${kb.toFixed(0)} KB in ${Math.ceil(text.length / tokenLength)} tokens at ${rate}/s`);
  console.log(`  one render: ${once.rendering.toFixed(1)} ms rendering, ${once.busy.toFixed(0)} ms busy (all tasks)`);
  if (!streamed.ended) {
    console.log(`  streamed: did not end in ${(streamed.wall / 1000).toFixed(0)} s (${streamed.frames} frames, longest frame ${streamed.longestFrame.toFixed(0)} ms)`);
    return null;
  }
  console.log(`  streamed: ${streamed.frames} frames, longest frame ${streamed.longestFrame.toFixed(1)} ms, finish ${streamed.finish.toFixed(1)} ms, longest task ${streamed.longestTask.toFixed(0)} ms (0: none of 50 ms), wall ${(streamed.wall / 1000).toFixed(1)} s`);
  console.log(`  rendering busy ${streamed.rendering.toFixed(0)} ms = ${(streamed.rendering / once.rendering).toFixed(2)}x one render; all tasks ${streamed.busy.toFixed(0)} ms = ${(streamed.busy / once.busy).toFixed(2)}x`);
  const perKb = streamed.rendering / kb;
  console.log(`  rendering busy per KB ${perKb.toFixed(3)} ms`);
  return perKb;
}

const { page, close } = await startBenchPage({
  entry: 'bench/stream_render/entry.js',
  viewport: { width: 1200, height: 900 },
  body: '<body><div id="messages" class="messages" style="height: 860px; overflow-y: auto"></div></body>',
});
try {
  await run(page, 'stream', answerText(4000), fastRate);
  const cases = process.env.BENCH_STREAM_CASES?.split(',') ?? ['answer', 'fence', 'linear'];
  if (cases.includes('answer')) {
    const text = answerText(baseBytes);
    report('answer', text, slowRate, await run(page, 'stream', text, slowRate), await renderOnce(page, text));
  }
  if (cases.includes('fence')) {
    const text = fenceText(baseBytes);
    report('one fence', text, slowRate, await run(page, 'stream', text, slowRate), await renderOnce(page, text));
  }
  if (cases.includes('linear')) {
    const small = fenceText(baseBytes);
    const large = fenceText(baseBytes * 10);
    const smallPerKb = report('one fence', small, fastRate, await run(page, 'stream', small, fastRate), await renderOnce(page, small));
    const largePerKb = report('one fence', large, fastRate, await run(page, 'stream', large, fastRate), await renderOnce(page, large));
    if (smallPerKb && largePerKb) console.log(`linear: rendering busy per KB, ${(large.length / 1024).toFixed(0)} KB / ${(small.length / 1024).toFixed(0)} KB: ${(largePerKb / smallPerKb).toFixed(2)}`);
  }
} finally {
  await close();
}
