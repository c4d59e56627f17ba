// Approval and queue benchmark in headless chromium.
//
// One turn pushes 200 approval requests (each with its waiting item in the turn) and then 200
// follow-up queue updates (a queue of 10 items whose texts change), each frame in a task of its
// own as a socket delivers them. Measured: the main-thread busy time of those tasks plus the
// final layout, against appending the texts the page shows as plain list items the same way, and the
// longest single task. Printed: min, median and max over the runs, the ratio of medians, and
// the medians per kind of frame (timeline item events, approval requests, queue updates).
//
// Run: node bench/approvals/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';

const runs = 7;
const prompts = 200;
const updates = 200;

const { page, close } = await startBenchPage({
  entry: 'bench/approvals/entry.js',
  body: '<body><div id="messages" style="height: 700px; overflow: auto; width: 800px"></div><div id="input-area"><div class="input-container"><div id="session-owner-control"></div><div class="input-row"></div></div></div><ul id="plain"></ul><ul id="plain-queue"></ul></body>',
  viewport: { width: 1280, height: 900 },
});

try {
  const results = await page.evaluate(async ({ runs, prompts, updates }) => {
    const nextTask = () => new Promise((resolve) => { const channel = new MessageChannel(); channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
    // Each frame handled in a task of its own; the busy time is the sum of the handlers' time.
    async function drive(frames, handle, settle) {
      let busy = 0;
      let longest = 0;
      const byKind = {};
      for (const frame of frames) {
        await nextTask();
        const start = performance.now();
        handle(frame);
        const spent = performance.now() - start;
        busy += spent;
        byKind[frame.kind] = (byKind[frame.kind] ?? 0) + spent;
        longest = Math.max(longest, spent);
      }
      await nextTask();
      const start = performance.now();
      settle();
      const spent = performance.now() - start;
      return { busy: busy + spent, longest: Math.max(longest, spent), byKind };
    }

    function framesOf(run) {
      let seq = 0;
      const event = (type, extra = {}) => ({ version: 1, eventId: `r${run}-e${++seq}`, sessionId: 's', turnId: `t${run}`, seq, timestamp: 1000 + seq, type, ...extra });
      const frames = [{ kind: 'event', body: event('turn.started') }];
      for (let i = 0; i < prompts; i += 1) {
        const requestId = `r${run}-${i}`;
        frames.push({ kind: 'event', body: event('item.started', { item: { id: `approval-${requestId}`, kind: 'approval', status: 'waiting', title: `Approve tool ${i}` } }) });
        frames.push({ kind: 'approval', body: { type: 'tool.approval.request', payload: {
          requestId, toolName: `tool_${i}`, sessionId: 's', turnId: `t${run}`, riskLabel: 'medium', riskLevel: 2,
          reason: `Writes file ${i}`, args: { path: `/tmp/file-${i}.txt`, apiKey: 'sk-abcdefghijk', content: 'x'.repeat(80) },
        } } });
      }
      for (let i = 0; i < updates; i += 1) {
        const items = Array.from({ length: 10 }, (_, n) => ({ id: `q${n}`, input: `Follow-up ${n} revision ${i}`, position: n }));
        frames.push({ kind: 'queue', body: { type: 'chat.queue.updated', payload: { sessionId: 's', queue: { items, revision: run * 1000 + i } } } });
      }
      return frames;
    }

    // The plain reference draws the texts the page shows for each frame as list items, worked
    // out before the run: a line per text of a timeline item or an approval prompt, and the
    // queue's rows replaced per update.
    function plainRender(list, queueList, frame) {
      if (frame.kind === 'queue') {
        queueList.replaceChildren(...frame.body.payload.queue.items.map((item) => {
          const row = document.createElement('li');
          row.textContent = item.input;
          return row;
        }));
        return;
      }
      for (const line of frame.lines) {
        const row = document.createElement('li');
        row.textContent = line;
        list.append(row);
      }
    }

    const real = [];
    const plain = [];
    for (let run = 0; run < runs; run += 1) {
      const frames = framesOf(run);
      document.getElementById('messages').replaceChildren();
      const mounted = window.kestrineBench.mount();
      real.push(await drive(frames, (frame) => mounted[frame.kind](frame.body), () => document.body.getBoundingClientRect()));
      mounted.dispose();
      const list = document.getElementById('plain');
      const queueList = document.getElementById('plain-queue');
      list.replaceChildren();
      const shown = frames.map((frame) => (frame.kind === 'queue' ? frame : { ...frame, lines: window.kestrineBench.shownTexts(frame) }));
      plain.push(await drive(shown, (frame) => plainRender(list, queueList, frame), () => document.body.getBoundingClientRect()));
      list.replaceChildren();
      queueList.replaceChildren();
    }
    return { real, plain };
  }, { runs, prompts, updates });

  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
  };
  const show = ({ min, median, max }) => `min ${min.toFixed(1)} / median ${median.toFixed(1)} / max ${max.toFixed(1)} ms`;
  const realBusy = stats(results.real.map((run) => run.busy));
  const plainBusy = stats(results.plain.map((run) => run.busy));
  const longest = stats(results.real.map((run) => run.longest));
  console.log(`${prompts} approval prompts + ${updates} queue updates in one turn, busy time: ${show(realBusy)}`);
  console.log(`plain list items for the same frames, busy time: ${show(plainBusy)}`);
  console.log(`ratio real/plain (medians): ${(realBusy.median / plainBusy.median).toFixed(2)} (goal <= 2)`);
  console.log(`longest task: ${show(longest)} (goal < 50 ms)`);
  for (const kind of ['event', 'approval', 'queue']) {
    const real = stats(results.real.map((run) => run.byKind[kind])).median;
    const plain = stats(results.plain.map((run) => run.byKind[kind])).median;
    console.log(`  ${kind} frames: real ${real.toFixed(1)} ms, plain ${plain.toFixed(1)} ms (medians)`);
  }
} finally {
  await close();
}
