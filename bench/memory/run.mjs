// Memory over scripted turns in the harness with headless chromium.
//
// The main page talks to the stand-in gateway; one conversation gets 100 scripted turns
// (planned steps, tool calls, streamed Markdown with tables and code, an approval every tenth
// turn), sent through the composer. At the idle page (the conversation open, nothing sent) and
// after turn 10 and turn 100, with nothing collected first: the page's JS heap
// (Runtime.getHeapUsage), the nodes in its document, and the private memory (Private_Dirty) of
// the harness, of chromium's renderers and other processes, and of the stand-in gateway
// (counted in the headline and printed apart). Printed: each figure at each reading and its
// ratio to the idle page, min/median/max over the runs. The figures that count are the GTK
// window's (gtk.mjs); this is the second figure. MEMORY_SNAPSHOTS=DIR also writes a heap
// snapshot at each reading into DIR.
//
// Run: node bench/memory/run.mjs   (MEMORY_RUNS, MEMORY_TURNS; needs a build, chromium)

import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { createSession, selectSession, startPanelPage } from '../../tests/e2e/support/panel.mjs';
import { checkpoints, driverSource, logRun, printSummary, reachCheckpoint, runs } from './measure.mjs';
import { commandLine, descendants, privateMib } from '../support/processes.mjs';

const snapshotDir = process.env.MEMORY_SNAPSHOTS;

const groupOf = (name, pid) => {
  if (name.startsWith('kestrine-harn')) return 'host';
  if (name === 'node') return 'gateway';
  if (!name.startsWith('chrom')) return null;
  return commandLine(pid).includes('--type=renderer') ? 'renderer' : 'browser';
};

async function snapshot(cdp, file) {
  const chunks = [];
  const collect = ({ chunk }) => chunks.push(chunk);
  cdp.on('HeapProfiler.addHeapSnapshotChunk', collect);
  await cdp.send('HeapProfiler.takeHeapSnapshot', { reportProgress: false });
  cdp.off('HeapProfiler.addHeapSnapshotChunk', collect);
  writeFileSync(file, chunks.join(''));
}

async function measure(cdp, run, checkpoint) {
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  // Blink's own DOM counters still count nodes its lazy sweep has not freed; this counts what the
  // document holds.
  const nodes = await cdp.send('Runtime.evaluate', { expression: 'var walker = document.createTreeWalker(document); var count = 0; while (walker.nextNode()) count += 1; count', returnByValue: true });
  const memory = privateMib(descendants(process.pid), groupOf);
  if (snapshotDir) await snapshot(cdp, join(snapshotDir, `run${run + 1}-turn${checkpoint}.heapsnapshot`));
  return {
    'private MiB (host + chromium + gateway)': memory.host + memory.renderer + memory.browser + (memory.gateway ?? 0),
    'private MiB (host + chromium)': memory.host + memory.renderer + memory.browser,
    'gateway private MiB': memory.gateway ?? 0,
    'host private MiB': memory.host,
    'renderer private MiB': memory.renderer,
    'other chromium private MiB': memory.browser,
    'JS heap MiB': usedSize / 1048576,
    'DOM nodes': nodes.result.value,
  };
}

async function oneRun(run) {
  const opened = await startPanelPage({ viewport: { width: 1280, height: 800 }, env: { STANDIN_DELAY_MS: '2' } });
  try {
    const { page } = opened;
    await selectSession(page, await createSession(page, { title: 'Memory bench' }));
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('HeapProfiler.enable');
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const atCheckpoint = [await measure(cdp, run, 0)];
    await page.evaluate(driverSource);
    const evaluate = (expression) => page.evaluate(expression);
    for (const checkpoint of checkpoints) {
      await reachCheckpoint(evaluate, checkpoint);
      atCheckpoint.push(await measure(cdp, run, checkpoint));
      await page.evaluate('window.__memoryBench.resume()');
    }
    if (opened.errors.length) console.log(`page errors: ${opened.errors.join('; ')}`);
    return Object.fromEntries(Object.keys(atCheckpoint[0]).map((figure) => [figure, atCheckpoint.map((at) => at[figure])]));
  } finally {
    await opened.stop();
  }
}

const samples = [];
for (let run = 0; run < runs; run += 1) {
  const sample = await oneRun(run);
  logRun('harness', run, sample);
  samples.push(sample);
}
printSummary('harness + headless chromium', 'the same page idle after start, its new conversation open, nothing collected', samples, 'private MiB (host + chromium + gateway)');
