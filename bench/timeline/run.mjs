// Activity timeline benchmark, in WebKitGTK (a bare WebKitGTK view under Xvfb painting as the
// application does) or, with BENCH_ENGINE=chromium, in headless chromium.
//
// 2,000 item events go into one running turn through the reducer and the real timeline view:
// phases opened by commentary, actions (commands, file reads, searches) started, updated and
// completed two at a time, subagents, checkpoints. Each event is applied in an animation frame
// of its own, as a socket delivers them, and layout is forced after it, so style and layout
// count. Measured per event over the first and the last 200 events: the handler plus forced
// layout in the page, and the main thread's whole busy time (in chromium CDP TaskDuration, which
// also holds the resize observers and paint; in WebKit, which has no such counter, each frame's
// work from its animation-frame callback to the task after its rendering). The reference is the
// same view's first 200 events. Printed: both per-event costs and the ratio last / first,
// min / median / max over the runs (goal <= 1.2). A flat timeline keeps the ratio near 1.
//
// Run: node bench/timeline/run.mjs   (needs web/ and tests/e2e/ installed; Xvfb, or chromium
// with BENCH_ENGINE=chromium; inside `isolated`)

import { startEnginePage } from '../support/engine.mjs';

const runs = Number(process.env.BENCH_RUNS ?? 3);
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

const { page, clock, engine, close } = await startEnginePage({
  entry: 'bench/timeline/entry.js',
  body: '<body><div id="messages" class="messages" style="height: 860px; overflow: auto; width: 900px"></div></body>',
  viewport: { width: 1200, height: 900 },
});

// Applies events [from, to) of the mounted run, each in an animation frame of its own.
const drive = (from, to) => page.evaluate(async ({ from, to }) => {
  const { mounted, events } = window.benchRun;
  const container = document.getElementById('messages');
  let spent = 0;
  let frameWork = 0;
  for (let index = from; index < to; index += 1) {
    await new Promise((resolve) => requestAnimationFrame(() => {
      const start = performance.now();
      mounted.apply(events[index]);
      container.getBoundingClientRect();
      spent += performance.now() - start;
      setTimeout(() => {
        frameWork += performance.now() - start;
        resolve();
      }, 0);
    }));
  }
  // The last frame's rendering (observers, paint) belongs to the segment too.
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  return { handler: spent / (to - from), frameWork: frameWork / (to - from) };
}, { from, to });

async function segment(from, to) {
  const before = await clock?.read();
  const { handler, frameWork } = await drive(from, to);
  const busy = clock ? (await clock.read() - before) / (to - from) : frameWork;
  return { handler, busy };
}

try {
  const results = [];
  for (let run = 0; run < runs; run += 1) {
    await page.evaluate((events) => { window.benchRun = { mounted: window.kestrineBench.mount(), events }; }, eventsOf(run));
    await drive(0, 1);
    const first = await segment(1, 1 + sample);
    await drive(1 + sample, itemEvents + 1 - sample);
    const last = await segment(itemEvents + 1 - sample, itemEvents + 1);
    await page.evaluate(() => window.benchRun.mounted.dispose());
    results.push({ first, last });
  }
  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
  };
  console.log(`${engine} timeline: ${itemEvents} item events into one turn, ${runs} runs (min / median / max)`);
  console.log(`reference: the same view's first ${sample} events of the same run`);
  const busyName = engine === 'chromium' ? 'main-thread busy per frame (CDP TaskDuration)' : 'frame work per event (callback to the task after rendering)';
  for (const [name, key] of [['handler + forced layout', 'handler'], [busyName, 'busy']]) {
    console.log(`  ${name}: first ${sample} ${stats(results.map((r) => r.first[key]))} ms, last ${sample} ${stats(results.map((r) => r.last[key]))} ms`);
    console.log(`    ratio last / first: ${stats(results.map((r) => r.last[key] / r.first[key]))} (goal <= 1.2)`);
  }
} finally {
  await close();
}
