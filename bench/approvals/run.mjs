// Approval and queue benchmark, in WebKitGTK (a bare WebKitGTK view under Xvfb painting as the
// application does) or, with BENCH_ENGINE=chromium, in headless chromium as a second figure.
//
// One turn pushes 200 approval requests (each with its waiting item in the turn) and then 200
// follow-up queue updates (a queue of 10 items whose texts change), each frame in a task of its
// own, four to an animation frame, as a busy socket delivers them; a fixed count per animation
// frame keeps the number of renderings the same on both sides and from run to run. Measured: the
// main thread's whole busy time from the first frame until everything they caused has settled
// (CDP TaskDuration: the handlers, style, layout, paint, animation-frame callbacks, scroll and
// resize handlers; in WebKit, which has no such counter, the handlers plus each animation
// frame's work from its callback to the task after its rendering), against appending the texts
// the page shows as plain <div> rows the same way. Both sides have the busy time of the same
// drive with nothing handled taken off, so the driving does not water the ratio down. Also
// measured: the longest handler task (goal under 50 ms), and in chromium the main-thread tasks
// over 50 ms on both sides. Printed: min, median and max over the runs of the ratio real/plain
// for the page as a whole and for the handlers alone (goal <= 2), and the handlers' own time
// per kind of frame (timeline item events, approval requests, queue updates) on both sides.
// The timeline draws its events and prompts in one pass per animation frame: that drawing is
// in the page's figure, not in the handlers'.
//
// Run: node bench/approvals/run.mjs   (needs web/ and tests/e2e/ installed; Xvfb, or chromium
// with BENCH_ENGINE=chromium; inside `isolated`)

import { startEnginePage } from '../support/engine.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 7);
const prompts = 200;
const updates = 200;
const framesPerAnimationFrame = 4;

const { page, clock, engine, close } = await startEnginePage({
  entry: 'bench/approvals/entry.js',
  body: '<body><div id="messages" style="height: 700px; overflow: auto; width: 800px"></div><div id="input-area"><div class="input-container"><div id="session-owner-control"></div><div class="input-row"></div></div></div><div id="plain"></div><div id="plain-queue"></div></body>',
  viewport: { width: 1280, height: 900 },
});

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
  if (PerformanceObserver.supportedEntryTypes?.includes('longtask')) {
    new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((entry) => entry.duration))).observe({ type: 'longtask' });
  }

  // One channel for the whole run, held by the page: WebKit may collect a channel that only a
  // pending message refers to, and lose the message with it, which left a run waiting forever.
  const channel = new MessageChannel();
  const waiting = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  window.benchChannel = channel;
  const nextTask = () => new Promise((resolve) => {
    waiting.push(resolve);
    channel.port2.postMessage(0);
  });
  // A frame's work: from its animation-frame callback to the task after its rendering.
  let frameWork = 0;
  const frameDone = () => new Promise((resolve) => requestAnimationFrame(() => {
    const start = performance.now();
    setTimeout(() => {
      frameWork += performance.now() - start;
      resolve();
    }, 0);
  }));
  // Each frame is handled in a task of its own; afterwards the page runs frames until a
  // smooth scroll it started has ended and nothing is left to draw.
  window.drive = async (frames, handle, perFrame) => {
    const byKind = {};
    let longest = 0;
    frameWork = 0;
    for (const [index, frame] of frames.entries()) {
      await (index % perFrame === 0 ? frameDone() : nextTask());
      const start = performance.now();
      handle(frame);
      const spent = performance.now() - start;
      byKind[frame.kind] = (byKind[frame.kind] ?? 0) + spent;
      longest = Math.max(longest, spent);
    }
    for (let frame = 0; frame < 60; frame += 1) await frameDone();
    return { byKind, longest, frameWork };
  };

  // The plain reference draws the texts the page shows for each frame as plain rows, worked
  // out before the run: a line per text of a timeline item or an approval prompt, and the
  // queue's rows replaced per update.
  window.plainRender = (frame) => {
    if (frame.kind === 'queue') {
      document.getElementById('plain-queue').replaceChildren(...frame.body.payload.queue.items.map((item) => {
        const row = document.createElement('div');
        row.textContent = item.input;
        return row;
      }));
      return;
    }
    const list = document.getElementById('plain');
    for (const line of frame.lines) {
      const row = document.createElement('div');
      row.textContent = line;
      list.append(row);
    }
  };
});

// A run takes seconds; one that has not ended within minutes never will, and ends the bench.
const runLimitMs = 5 * 60_000;
function bounded(promise, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} did not end within ${runLimitMs / 1000} s`)), runLimitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

async function measure(side, frames) {
  const perFrame = framesPerAnimationFrame;
  await page.evaluate(() => { window.longTasks.length = 0; });
  const before = await clock?.read();
  const { byKind, longest, frameWork } = await bounded(page.evaluate(async ({ side, frames, perFrame }) => {
    if (side === 'idle') return window.drive(frames, () => {}, perFrame);
    if (side === 'plain') {
      const shown = frames.map((frame) => (frame.kind === 'queue' ? frame : { ...frame, lines: window.kestrineBench.shownTexts(frame) }));
      return window.drive(shown, window.plainRender, perFrame);
    }
    document.getElementById('messages').replaceChildren();
    window.mounted = window.kestrineBench.mount();
    return window.drive(frames, (frame) => window.mounted[frame.kind](frame.body), perFrame);
  }, { side, frames, perFrame }), `the ${side} run`);
  const handlers = Object.values(byKind).reduce((sum, spent) => sum + spent, 0);
  // In chromium the whole main thread; in WebKit the handlers and each frame's work.
  const busy = clock ? await clock.read() - before : handlers + frameWork;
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
  const spread = ({ min, median, max }) => `${min.toFixed(2)} / ${median.toFixed(2)} / ${max.toFixed(2)}`;
  const handlers = (run) => Object.values(run.byKind).reduce((sum, spent) => sum + spent, 0);
  const busyName = engine === 'chromium' ? 'main-thread busy (CDP TaskDuration)' : 'handlers + frame work';
  console.log(`${engine}: ${prompts} approval prompts + ${updates} queue updates in one turn, ${runs} interleaved runs (min / median / max)`);
  console.log('reference: the texts the page shows for each frame (item kind, title, status; the prompt\'s labels, risk, reason, redacted arguments and buttons; the queue\'s rows) appended as plain <div> rows, driven the same way');
  console.log(`  ${busyName} beyond the bare drive: real ${show(stats(real.map((run) => run.busy)))}; plain ${show(stats(plain.map((run) => run.busy)))}`);
  console.log(`  ratio real/plain, the page as a whole: ${spread(stats(real.map((run, index) => run.busy / plain[index].busy)))}`);
  console.log(`  ratio real/plain, the handlers alone: ${spread(stats(real.map((run, index) => handlers(run) / handlers(plain[index]))))} (goal <= 2)`);
  console.log(`  longest handler task: ${show(stats(real.map((run) => run.longest)))} (goal < 50 ms)`);
  if (engine === 'chromium') {
    const overFifty = (sideRuns) => {
      const tasks = sideRuns.flatMap((run) => run.longTasks);
      return `${(tasks.length / sideRuns.length).toFixed(1)} per run${tasks.length ? `, longest ${Math.max(...tasks).toFixed(1)} ms` : ''}`;
    };
    console.log(`  main-thread tasks over 50 ms: real ${overFifty(real)}; plain ${overFifty(plain)}`);
  }
  for (const kind of ['event', 'approval', 'queue']) {
    const realKind = stats(real.map((run) => run.byKind[kind])).median;
    const plainKind = stats(plain.map((run) => run.byKind[kind])).median;
    console.log(`  handlers of ${kind} frames: real ${realKind.toFixed(1)} ms, plain ${plainKind.toFixed(1)} ms (medians)`);
  }
} catch (error) {
  // The page call that timed out still waits on its own time-out: the bench ends here.
  console.error(error);
  await close();
  process.exit(1);
} finally {
  await close();
}
