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
// The same cases run in the GTK window with bench/stream_render/gtk.mjs, the figures that count.
//
// Run: node bench/stream_render/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { mainThreadBusy, startBenchPage } from '../support/page.mjs';
import { answerText, fenceText, measureStream, renderOnce, tokenLength } from './stream.mjs';

const baseBytes = Number(process.env.BENCH_STREAM_KB ?? 100) * 1024;
const slowRate = 200;
const fastRate = 2000;

const run = async (page, mode, text, rate) => {
  const clock = await mainThreadBusy(page);
  try {
    return await measureStream(page, mode, text, rate, clock);
  } finally {
    await clock.detach();
  }
};

async function renderOnceCounted(page, text) {
  const clock = await mainThreadBusy(page);
  try {
    return await renderOnce(page, text, clock);
  } finally {
    await clock.detach();
  }
}

function report(name, text, rate, streamed, once) {
  const kb = text.length / 1024;
  console.log(`${name}: ${kb.toFixed(0)} KB in ${Math.ceil(text.length / tokenLength)} tokens at ${rate}/s`);
  console.log(`  one render: ${once.rendering.toFixed(1)} ms rendering, ${once.busy.toFixed(0)} ms busy (all tasks)`);
  if (!streamed.ended) {
    console.log(`  streamed: did not end in ${(streamed.wall / 1000).toFixed(0)} s (${streamed.frames} frames, longest frame ${streamed.longestFrame.toFixed(0)} ms)`);
    return null;
  }
  console.log(`  streamed: ${streamed.frames} frames, longest frame ${streamed.longestFrame.toFixed(1)} ms, finish ${streamed.finish.toFixed(1)} ms, frame gap at the finish ${streamed.finishGap.toFixed(0)} ms, longest task ${streamed.longestTask.toFixed(0)} ms (0: none of 50 ms), wall ${(streamed.wall / 1000).toFixed(1)} s`);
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
    report('answer', text, slowRate, await run(page, 'stream', text, slowRate), await renderOnceCounted(page, text));
  }
  if (cases.includes('fence')) {
    const text = fenceText(baseBytes);
    report('one fence', text, slowRate, await run(page, 'stream', text, slowRate), await renderOnceCounted(page, text));
  }
  if (cases.includes('linear')) {
    const small = fenceText(baseBytes);
    const large = fenceText(baseBytes * 10);
    const smallPerKb = report('one fence', small, fastRate, await run(page, 'stream', small, fastRate), await renderOnceCounted(page, small));
    const largePerKb = report('one fence', large, fastRate, await run(page, 'stream', large, fastRate), await renderOnceCounted(page, large));
    if (smallPerKb && largePerKb) console.log(`linear: rendering busy per KB, ${(large.length / 1024).toFixed(0)} KB / ${(small.length / 1024).toFixed(0)} KB: ${(largePerKb / smallPerKb).toFixed(2)}`);
  }
} finally {
  await close();
}
