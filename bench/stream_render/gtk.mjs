// Streamed-answer benchmark in WebKitGTK, the engine we ship: a bare WebKitGTK view under Xvfb
// painting as the application's views do (no GL compositing).
//
// The real message list is mounted on a bare page with the chat's style sheet and a code
// answer is streamed into it in 4-character tokens; then the answer
// finishes as it does when the completion arrives. Measured in the page, as a person sees it:
// the longest gap between drawn frames while streaming and from the finish until the page is
// still (goal: no gap over 50 ms), the finish call with its forced layout, and the time spent
// rendering while streaming against one render of the finished answer (goal <= 2).
//   fence:  one code fence of 100 KB at 200 and at 2,000 tokens/s, and of 1 MB at 2,000 tokens/s
//   answer: prose, lists, tables and short code blocks, 100 KB at 200 tokens/s (BENCH_STREAM_CASES=answer)
// Reference: the same finished answer rendered once by the same list into the same page
// (median of three renders), interleaved with the streamed runs. BENCH_RUNS runs (default 3).
//
// Run: node bench/stream_render/gtk.mjs   (after scripts/build; needs Xvfb; inside `isolated`)

import { startWebKitBenchPage } from '../support/gtk-app.mjs';
import { answerText, fenceText, measureStream, renderOnce, stats } from './stream.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
const kb = 1024;
const allCases = {
  'fence-100k-200': { text: () => fenceText(100 * kb), rate: 200 },
  'fence-100k-2000': { text: () => fenceText(100 * kb), rate: 2000 },
  'fence-1m-2000': { text: () => fenceText(1024 * kb), rate: 2000 },
  answer: { text: () => answerText(100 * kb), rate: 200 },
};
const chosen = process.env.BENCH_STREAM_CASES?.split(',') ?? ['fence-100k-200', 'fence-100k-2000', 'fence-1m-2000'];

const { page, stop } = await startWebKitBenchPage({
  entry: 'bench/stream_render/entry.js',
  body: '<body style="margin:0"><div id="messages" class="messages" style="height: 100vh; overflow-y: auto"></div></body>',
});
try {
  console.log('streamed answers in WebKitGTK; reference: the finished answer rendered once by the same list in the same page');
  await measureStream(page, 'stream', answerText(4000), 2000);
  for (const name of chosen) {
    const { text: makeText, rate } = allCases[name];
    const text = makeText();
    const results = [];
    for (let run = 0; run < runs; run += 1) {
      const streamed = await measureStream(page, 'stream', text, rate);
      const once = await renderOnce(page, text);
      if (!streamed.ended) throw new Error(`${name}: the stream did not end in ${(streamed.wall / 1000).toFixed(0)} s`);
      results.push({ streamed, once });
      console.log(`  ${name} run ${run + 1}: ${streamed.frames} renders, longest ${streamed.longestFrame.toFixed(0)} ms, longest frame gap while streaming ${streamed.streamGap.toFixed(0)} ms; `
        + `finish ${streamed.finish.toFixed(0)} ms, frame gap at the finish ${streamed.finishGap.toFixed(0)} ms; rendering ${streamed.rendering.toFixed(0)} ms against one render ${once.rendering.toFixed(0)} ms`);
    }
    console.log(`${name}: ${(text.length / kb).toFixed(0)} KB at ${rate} tokens/s, ${runs} runs (min / median / max)`);
    console.log(`  frame gap at the finish: ${stats(results.map((r) => r.streamed.finishGap))} ms (goal <= 50)`);
    console.log(`  longest frame gap while streaming: ${stats(results.map((r) => r.streamed.streamGap))} ms`);
    console.log(`  finish call with layout: ${stats(results.map((r) => r.streamed.finish))} ms; one render of the finished answer: ${stats(results.map((r) => r.once.rendering))} ms`);
    console.log(`  ratio rendering while streaming / one render: ${stats(results.map((r) => r.streamed.rendering / r.once.rendering))} (goal <= 2)`);
  }
} finally {
  stop();
}
