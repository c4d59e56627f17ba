// Approval and queue benchmark in headless chromium.
//
// One turn pushes 200 approval requests (each with its waiting item in the turn) and then 200
// follow-up queue updates (a queue of 10 items whose texts change), each frame in a task of its
// own, four to an animation frame, as a busy socket delivers them; a fixed count per animation
// frame keeps the number of renderings the same on both sides and from run to run. Measured: the
// main thread's whole busy time from the first frame until everything they caused has settled
// (CDP TaskDuration: the handlers, style, layout, paint, animation-frame callbacks, scroll and
// resize handlers), against appending the texts the page shows as plain list items the same way.
// Both sides have the busy time of the same drive with nothing handled taken off, so the driving
// does not water the ratio down. Also measured: the longest handler task (goal under 50 ms), and
// the main-thread tasks over 50 ms on both sides. Printed: min, median and max over the runs, the
// ratio of medians, and the handlers' own time per kind of frame (timeline item events, approval
// requests, queue updates) on both sides.
//
// Run: node bench/approvals/run.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { mainThreadBusy, startBenchPage } from '../support/page.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 7);
const prompts = 200;
const updates = 200;
const framesPerAnimationFrame = 4;

const { page, close } = await startBenchPage({
  entry: 'bench/approvals/entry.js',
  body: '<body><div id="messages" style="height: 700px; overflow: auto; width: 800px"></div><div id="input-area"><div class="input-container"><div id="session-owner-control"></div><div class="input-row"></div></div></div><ul id="plain"></ul><ul id="plain-queue"></ul></body>',
  viewport: { width: 1280, height: 900 },
});

const clock = await mainThreadBusy(page);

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

await page.evaluate(() => {
  window.longTasks = [];
  new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: 'longtask' });

  const nextTask = () => new Promise((resolve) => { const channel = new MessageChannel(); channel.port1.onmessage = resolve; channel.port2.postMessage(0); });
  const frameDone = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  // Each frame is handled in a task of its own; afterwards the page runs frames until a
  // smooth scroll it started has ended and nothing is left to draw.
  window.drive = async (frames, handle, perFrame) => {
    const byKind = {};
    let longest = 0;
    for (const [index, frame] of frames.entries()) {
      await (index % perFrame === 0 ? frameDone() : nextTask());
      const start = performance.now();
      handle(frame);
      const spent = performance.now() - start;
      byKind[frame.kind] = (byKind[frame.kind] ?? 0) + spent;
      longest = Math.max(longest, spent);
    }
    for (let frame = 0; frame < 60; frame += 1) await frameDone();
    return { byKind, longest };
  };

  // The plain reference draws the texts the page shows for each frame as list items, worked
  // out before the run: a line per text of a timeline item or an approval prompt, and the
  // queue's rows replaced per update.
  window.plainRender = (frame) => {
    if (frame.kind === 'queue') {
      document.getElementById('plain-queue').replaceChildren(...frame.body.payload.queue.items.map((item) => {
        const row = document.createElement('li');
        row.textContent = item.input;
        return row;
      }));
      return;
    }
    const list = document.getElementById('plain');
    for (const line of frame.lines) {
      const row = document.createElement('li');
      row.textContent = line;
      list.append(row);
    }
  };
});

async function measure(side, frames) {
  const perFrame = framesPerAnimationFrame;
  await page.evaluate(() => { window.longTasks.length = 0; });
  const before = await clock.read();
  const { byKind, longest } = await page.evaluate(async ({ side, frames, perFrame }) => {
    if (side === 'idle') return window.drive(frames, () => {}, perFrame);
    if (side === 'plain') {
      const shown = frames.map((frame) => (frame.kind === 'queue' ? frame : { ...frame, lines: window.kestrineBench.shownTexts(frame) }));
      return window.drive(shown, window.plainRender, perFrame);
    }
    document.getElementById('messages').replaceChildren();
    window.mounted = window.kestrineBench.mount();
    return window.drive(frames, (frame) => window.mounted[frame.kind](frame.body), perFrame);
  }, { side, frames, perFrame });
  const busy = await clock.read() - before;
  const longTasks = await page.evaluate(() => window.longTasks.slice());
  await page.evaluate((side) => {
    if (side === 'real') window.mounted.dispose();
    document.getElementById('plain').replaceChildren();
    document.getElementById('plain-queue').replaceChildren();
  }, side);
  return { busy, byKind, longest, longTasks };
}

try {
  // A round that is not counted, so the page's first layout and styles are not in the figures.
  for (const side of ['real', 'plain']) await measure(side, framesOf(-1));
  const real = [];
  const plain = [];
  for (let run = 0; run < runs; run += 1) {
    const frames = framesOf(run);
    const idle = (await measure('idle', frames)).busy;
    // The sides take turns going first, so neither always runs on a warmer page.
    const order = run % 2 === 0 ? ['real', 'plain'] : ['plain', 'real'];
    for (const side of order) {
      const result = await measure(side, frames);
      (side === 'real' ? real : plain).push({ ...result, busy: result.busy - idle });
    }
  }

  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return { min: sorted[0], median: sorted[Math.floor(sorted.length / 2)], max: sorted.at(-1) };
  };
  const show = ({ min, median, max }) => `min ${min.toFixed(1)} / median ${median.toFixed(1)} / max ${max.toFixed(1)} ms`;
  const realBusy = stats(real.map((run) => run.busy));
  const plainBusy = stats(plain.map((run) => run.busy));
  console.log(`${prompts} approval prompts + ${updates} queue updates in one turn, main-thread busy beyond the bare drive: ${show(realBusy)}`);
  console.log(`plain list items for the same frames, main-thread busy: ${show(plainBusy)}`);
  console.log(`ratio real/plain (medians): ${(realBusy.median / plainBusy.median).toFixed(2)} (goal <= 2)`);
  const handlers = (run) => Object.values(run.byKind).reduce((sum, spent) => sum + spent, 0);
  const realHandlers = stats(real.map(handlers)).median;
  const plainHandlers = stats(plain.map(handlers)).median;
  console.log(`the handlers alone (medians): real ${realHandlers.toFixed(1)} ms, plain ${plainHandlers.toFixed(1)} ms, ratio ${(realHandlers / plainHandlers).toFixed(2)}`);
  console.log(`longest handler task: ${show(stats(real.map((run) => run.longest)))} (goal < 50 ms)`);
  const overFifty = (runs) => {
    const tasks = runs.flatMap((run) => run.longTasks);
    return `${(tasks.length / runs.length).toFixed(1)} per run${tasks.length ? `, longest ${Math.max(...tasks).toFixed(1)} ms` : ''}`;
  };
  console.log(`main-thread tasks over 50 ms: real ${overFifty(real)}; plain ${overFifty(plain)}`);
  for (const kind of ['event', 'approval', 'queue']) {
    const realKind = stats(real.map((run) => run.byKind[kind])).median;
    const plainKind = stats(plain.map((run) => run.byKind[kind])).median;
    console.log(`  handlers of ${kind} frames: real ${realKind.toFixed(1)} ms, plain ${plainKind.toFixed(1)} ms (medians)`);
  }
} finally {
  await clock.detach();
  await close();
}
