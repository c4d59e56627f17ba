// Terminal pane output throughput in the real GTK application under Xvfb (the path users run).
//
// As terminal-output.mjs, through the application's own web view: a shell in a terminal pane
// runs `cat` on a 50 MB file of coloured lines (BENCH_TERMINAL_MB to change), typed with
// xdotool; the time runs from the Enter key until the marker after it is on screen. The
// reference, in the same page engine and run: the emulator's own build with the pane's options
// and size, put into the page over WebKit's inspector and laid over the pane, fed the same
// bytes (line feeds as CR LF, as the terminal sends them) in 8192-byte writes with at most
// 4 MB unparsed. BENCH_ROUNDS rounds (default 3), the two taking turns at going first; each
// round's ratio pane / direct is printed, and the web process's peak private memory during each
// run above its reading after the warm-up (the direct run's includes the text it feeds and its
// bytes, both held in the page).
//
// Run: node bench/panel/terminal-output-gtk.mjs   (after scripts/build; needs Xvfb, openbox,
// xdotool; KESTRINE_EXE picks the application)

import { mkdtempSync, readFileSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { emulatorOptions } from '../../web/src/panel/terminal/emulator-options.js';
import { chunkBytes, feedEmulator, inFlightBytes, outputText, paneFinished, ratioSummary } from './terminal-bench-parts.mjs';
import { memoryPeakDuring, memoryReading, startTerminalApp } from './terminal-gtk-app.mjs';

const megabytes = Number(process.env.BENCH_TERMINAL_MB ?? 50);
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const warmUpMegabytes = 2;

const emulatorBuilds = ['@xterm/xterm/lib/xterm.js', '@xterm/addon-fit/lib/addon-fit.js']
  .map((file) => readFileSync(join(repoRoot, 'web/node_modules', file), 'utf8'));

// Both builds assign their exports to the page's global object.
async function loadEmulator(app) {
  for (const source of emulatorBuilds) await app.evaluate(`${source}\n;1`);
  await app.evaluate('window.kestrineTerminalBench = { Terminal: window.Terminal, FitAddon: window.FitAddon.FitAddon }, 1');
}

async function paneRun(app, file) {
  const enter = await app.typeInPane(`cat ${file}; echo END-$((6*7))`);
  await app.evaluate(`window.__paneElapsed = null; (${paneFinished})(${JSON.stringify(app.stage)}).then((ms) => { window.__paneElapsed = ms; }), 1`);
  await enter();
  const elapsed = await app.waitFor('window.__paneElapsed', 900);
  (await app.typeInPane('clear'))();
  return elapsed;
}

async function directRun(app, bytes) {
  const settings = { selector: app.stage, size: chunkBytes, limit: inFlightBytes, options: emulatorOptions };
  await app.evaluate(`window.__directElapsed = null; (async () => {
    const bytes = new TextEncoder().encode((${outputText})(${bytes}).replace(/\\n/g, '\\r\\n'));
    window.__directElapsed = await (${feedEmulator})({ ...${JSON.stringify(settings)}, bytes });
  })(), 1`);
  return app.waitFor('window.__directElapsed', 900);
}

const folder = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-terminal-gtk-bench-')));
let app;
try {
  const text = outputText(megabytes * 1_000_000);
  writeFileSync(join(folder, 'output.txt'), text);
  writeFileSync(join(folder, 'warm-up.txt'), outputText(warmUpMegabytes * 1_000_000));
  app = await startTerminalApp({ directory: folder, home: join(folder, 'home') });
  await loadEmulator(app);
  const size = await app.evaluate(`document.querySelector('${app.stage} .xterm-rows').children.length + ' rows'`);
  await paneRun(app, 'warm-up.txt');
  await directRun(app, warmUpMegabytes * 1_000_000);
  const rate = (elapsed) => `${(text.length / 1e6 / (elapsed / 1000)).toFixed(1)} MB/s`;
  console.log(`terminal output in the GTK application: ${(text.length / 1e6).toFixed(0)} MB of coloured lines, pane of ${size}`);
  console.log('  reference: the emulator\'s own build with the pane\'s options and size, in the same web view over the pane, fed the same bytes; the two take turns at going first');
  const idle = memoryReading(app.pid).web;
  console.log(`  web process private memory after the warm-up: ${idle.toFixed(0)} MiB`);
  const ratios = [];
  const peaks = { pane: [], direct: [] };
  const runs = {
    pane: () => paneRun(app, 'output.txt'),
    direct: () => directRun(app, megabytes * 1_000_000),
  };
  for (let round = 1; round <= rounds; round += 1) {
    const order = round % 2 ? ['pane', 'direct'] : ['direct', 'pane'];
    const times = {};
    for (const side of order) {
      const { result, peak } = await memoryPeakDuring(app.pid, runs[side]);
      times[side] = result;
      peaks[side].push(peak.web - idle);
    }
    ratios.push(times.pane / times.direct);
    console.log(`  round ${round}: pane ${(times.pane / 1000).toFixed(2)} s, ${rate(times.pane)}; `
      + `emulator fed directly ${(times.direct / 1000).toFixed(2)} s, ${rate(times.direct)}; ratio ${(times.pane / times.direct).toFixed(2)}; `
      + `web process peak +${peaks.pane.at(-1).toFixed(0)} MiB (pane) / +${peaks.direct.at(-1).toFixed(0)} MiB (direct)`);
  }
  console.log(`  ${ratioSummary('ratio pane / direct', ratios)}`);
  console.log(`  ${ratioSummary('web process peak above the warm-up reading, pane (MiB)', peaks.pane)}`);
  console.log(`  ${ratioSummary('web process peak above the warm-up reading, direct (MiB)', peaks.direct)}`);
} finally {
  await app?.stop();
  rmSync(folder, { recursive: true, force: true, maxRetries: 5 });
}
