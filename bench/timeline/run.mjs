// Activity timeline benchmark, in WebKitGTK (a bare WebKitGTK view under Xvfb painting as the
// application does) or, with BENCH_ENGINE=chromium, in headless chromium.
//
// 2,000 item events go into one running turn through the reducer and the real timeline view:
// phases opened by commentary, actions (commands, file reads, searches) started, updated and
// completed two at a time, subagents, checkpoints. Two views of the same run sit side by side in
// the page, each in a list of its own: one is first given its first 1,800 events; then the last
// 200 events of that view and the first 200 of the other, fresh one are applied in turns, one
// event per animation frame (which of the two goes first alternates), so that both samples see
// the same load. Measured per event: the handler plus forced layout, and the frame's work (from
// its animation-frame callback to the task after its rendering, so style, layout, observers and
// paint count). The reference is the same view's first 200 events of the same run. Printed per
// measure: the 10 % trimmed mean per event of each sample and the ratio last / first,
// min / median / max over BENCH_RUNS runs (5 by default; goal <= 1.2). A flat timeline keeps the
// ratio near 1.
//
// Run: node bench/timeline/run.mjs   (needs web/ and tests/e2e/ installed; Xvfb, or chromium
// with BENCH_ENGINE=chromium; inside `isolated`)

import { startEnginePage } from '../support/engine.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 5);
const itemEvents = 2000;
const sample = 200;

function eventsOf(run) {
  const events = [];
  let seq = 0;
  const push = (type, item) => {
    seq += 1;
    events.push({ version: 1, eventId: `r${run}-e${seq}`, sessionId: 's', turnId: `t${run}`, seq, timestamp: 1000 + seq, type, ...(item ? { item } : {}) });
  };
  const titles = [
    (n) => ({ title: `Run command: step ${n}`, command: `npm run step-${n}`, tool: 'exec_command' }),
    (n) => ({ title: `Read file: src/module-${n}.js`, tool: 'read_file' }),
    (n) => ({ title: `Search: symbol${n}`, tool: 'search' }),
    (n) => ({ title: `Write file: out/result-${n}.txt`, tool: 'write_file' }),
  ];
  push('turn.started');
  for (let phase = 0; events.length <= itemEvents; phase += 1) {
    const phaseId = `c${phase}`;
    const commentary = { id: phaseId, kind: 'commentary', title: `Phase ${phase}: looking at part ${phase} of the task` };
    push('item.started', { ...commentary, status: 'running' });
    push('item.completed', { ...commentary, status: 'completed' });
    for (let pair = 0; pair < 2; pair += 1) {
      const actions = [0, 1].map((k) => {
        const n = phase * 4 + pair * 2 + k;
        return { id: `a${n}`, kind: 'action', phaseId, ...titles[n % titles.length](n) };
      });
      for (const action of actions) push('item.started', { ...action, status: 'running' });
      for (const action of actions) push('item.updated', { ...action, status: 'running', detail: `working on ${action.id}` });
      for (const action of actions) push('item.completed', { ...action, status: 'completed', detail: `done: ${action.id}` });
    }
    if (phase % 3 === 0) {
      const subagent = { id: `s${phase}`, kind: 'subagent', phaseId, title: `Subagent ${phase}: review` };
      push('item.started', { ...subagent, status: 'running' });
      push('item.updated', { ...subagent, status: 'running', detail: 'reading' });
      push('item.completed', { ...subagent, status: 'completed' });
    }
    if (phase % 5 === 4) push('item.completed', { id: `k${phase}`, kind: 'checkpoint', status: 'completed', title: `Checkpoint ${phase}: tests pass` });
  }
  return [events[0], ...events.slice(1, itemEvents + 1)];
}

const { page, engine, close } = await startEnginePage({
  entry: 'bench/timeline/entry.js',
  body: '<body style="margin:0;display:flex;gap:8px"><div id="late" class="messages" style="height: 860px; overflow: auto; width: 590px"></div>'
    + '<div id="early" class="messages" style="height: 860px; overflow: auto; width: 590px"></div></body>',
  viewport: { width: 1200, height: 900 },
});

// Applies events [from, to) to the late view without measuring, a batch per animation frame.
const prepare = (from, to) => page.evaluate(async ({ from, to }) => {
  const { late, events } = window.benchRun;
  for (let index = from; index < to; index += 20) {
    await new Promise((resolve) => requestAnimationFrame(() => {
      for (const event of events.slice(index, Math.min(to, index + 20))) late.apply(event);
      setTimeout(resolve, 0);
    }));
  }
}, { from, to });

// Applies the late view's events from `lateFrom` and the early view's from `earlyFrom`, `count`
// of each, in turns, each in an animation frame of its own; the per-event costs of both.
const interleave = (lateFrom, earlyFrom, count) => page.evaluate(async ({ lateFrom, earlyFrom, count }) => {
  const { late, early, events } = window.benchRun;
  const sides = {
    late: { view: late, container: document.getElementById('late'), from: lateFrom, handler: [], frame: [] },
    early: { view: early, container: document.getElementById('early'), from: earlyFrom, handler: [], frame: [] },
  };
  const step = (side, index) => new Promise((resolve) => requestAnimationFrame(() => {
    const start = performance.now();
    side.view.apply(events[side.from + index]);
    side.container.getBoundingClientRect();
    side.handler.push(performance.now() - start);
    setTimeout(() => {
      side.frame.push(performance.now() - start);
      resolve();
    }, 0);
  }));
  for (let index = 0; index < count; index += 1) {
    const order = index % 2 === 0 ? [sides.late, sides.early] : [sides.early, sides.late];
    for (const side of order) await step(side, index);
  }
  // The last frame's rendering (observers, paint) settles before the next run.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return { late: { handler: sides.late.handler, frame: sides.late.frame }, early: { handler: sides.early.handler, frame: sides.early.frame } };
}, { lateFrom, earlyFrom, count });

// The mean of the middle 80 %: a frame the loaded machine took away from the page counts in
// neither sample.
function trimmedMean(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const cut = Math.floor(sorted.length / 10);
  const kept = sorted.slice(cut, sorted.length - cut);
  return kept.reduce((sum, value) => sum + value, 0) / kept.length;
}

try {
  const results = [];
  for (let run = 0; run < runs; run += 1) {
    await page.evaluate((events) => {
      window.benchRun = { late: window.kestrineBench.mount('late'), early: window.kestrineBench.mount('early'), events };
    }, eventsOf(run));
    await prepare(0, itemEvents + 1 - sample);
    await page.evaluate(() => window.benchRun.early.apply(window.benchRun.events[0]));
    const { late, early } = await interleave(itemEvents + 1 - sample, 1, sample);
    await page.evaluate(() => {
      window.benchRun.late.dispose();
      window.benchRun.early.dispose();
    });
    results.push({
      first: { handler: trimmedMean(early.handler), busy: trimmedMean(early.frame) },
      last: { handler: trimmedMean(late.handler), busy: trimmedMean(late.frame) },
    });
  }
  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
  };
  console.log(`${engine} timeline: ${itemEvents} item events into one turn, ${runs} runs (min / median / max)`);
  console.log(`reference: the same view's first ${sample} events of the same run, applied in turns with the last ${sample} in a second view beside it`);
  for (const [name, key] of [['handler + forced layout', 'handler'], ['frame work per event (callback to the task after rendering)', 'busy']]) {
    console.log(`  ${name}, trimmed mean per event: first ${sample} ${stats(results.map((r) => r.first[key]))} ms, last ${sample} ${stats(results.map((r) => r.last[key]))} ms`);
    console.log(`    ratio last / first: ${stats(results.map((r) => r.last[key] / r.first[key]))} (goal <= 1.2)`);
  }
} finally {
  await close();
}
