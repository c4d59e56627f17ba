// Memory of the real GTK application under Xvfb while a terminal pane shows a 50 MB `cat`.
//
// The application starts on a fresh home with a terminal pane open; once idle, the private
// memory (Private_Dirty from /proc/PID/smaps_rollup) of the UI process, the sum over its
// WebKit web processes and the gateway with its children is read ("before"). Then the pane's shell runs `cat` on 50 MB of coloured
// lines (BENCH_TERMINAL_MB), typed with xdotool, while memory is sampled every 100 ms ("peak");
// BENCH_SETTLE_SECONDS (default 10) after the marker line is on screen it is read again
// ("after"). BENCH_ROUNDS rounds (default 3) in the same application; every figure is also
// printed as a ratio to "before".
//
// Run: node bench/terminal_memory/run.mjs   (after scripts/build; needs Xvfb, openbox, xdotool;
// KESTRINE_EXE picks the application)

import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { outputText, paneFinished } from '../panel/terminal-bench-parts.mjs';
import { memoryPeakDuring, memoryReading as reading, startTerminalApp } from '../panel/terminal-gtk-app.mjs';

const megabytes = Number(process.env.BENCH_TERMINAL_MB ?? 50);
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const settleSeconds = Number(process.env.BENCH_SETTLE_SECONDS ?? 10);

function line(label, value, before) {
  const part = (key) => `${key} ${value[key].toFixed(0)} MiB (${(value[key] / before[key]).toFixed(2)}×)`;
  const all = (reading) => reading.ui + reading.web + reading.gateway;
  return `  ${label.padEnd(22)} all ${all(value).toFixed(0)} MiB (${(all(value) / all(before)).toFixed(2)}×): ${part('ui')}, ${part('web')}, ${part('gateway')}`;
}

async function catRound(app, file) {
  const enter = await app.typeInPane(`cat ${file}; echo END-$((6*7))`);
  await app.evaluate(`window.__paneElapsed = null; (${paneFinished})(${JSON.stringify(app.stage)}).then((ms) => { window.__paneElapsed = ms; }), 1`);
  const { result: elapsed, peak } = await memoryPeakDuring(app.pid, async () => {
    await enter();
    const ms = await app.waitFor('window.__paneElapsed', 900);
    (await app.typeInPane('clear'))();
    await app.waitFor(`![...document.querySelectorAll('${app.stage} .xterm-rows > div')].some((row) => row.textContent.trim() === 'END-42')`, 30);
    return ms;
  });
  return { peak, elapsed };
}

const folder = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-terminal-memory-')));
let app;
try {
  writeFileSync(join(folder, 'output.txt'), outputText(megabytes * 1_000_000));
  app = await startTerminalApp({ directory: folder, home: join(folder, 'home') });
  await sleep(settleSeconds * 1000);
  const before = reading(app.pid);
  console.log(`terminal flood memory in the GTK application: ${megabytes} MB cat, private memory (Private_Dirty)`);
  console.log('reference: the same application idle before the cat, its terminal pane open; every process it started counted (UI, WebKit, gateway)');
  console.log(line('before', before, before));
  for (let round = 1; round <= rounds; round += 1) {
    const { peak, elapsed } = await catRound(app, 'output.txt');
    await sleep(settleSeconds * 1000);
    const after = reading(app.pid);
    console.log(`  round ${round} (cat took ${(elapsed / 1000).toFixed(1)} s)`);
    console.log(line('  peak during', peak, before));
    console.log(line(`  ${settleSeconds} s after`, after, before));
  }
} finally {
  await app?.stop();
  rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
}
