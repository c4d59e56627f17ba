// Terminal pane output throughput in headless chromium against the harness.
//
// A shell in a terminal pane of the real main page runs `cat` on a 50 MB file (coloured
// numbered lines; BENCH_TERMINAL_MB to change); the time runs from the Enter key until the
// marker printed after it is on screen, so it covers the pseudo-terminal, the host's channel,
// the command-channel socket, the pane and the emulator's parsing and drawing. The reference,
// in the same page and run: an emulator with the pane's options and size, opened over the
// pane, fed the same bytes (line feeds as the terminal turns them into CR LF) directly in
// 8192-byte writes with at most 4 MB unparsed, timed until the last write is parsed and the
// next frame is drawn.
// Printed: both times and rates, and the ratio pane / direct, for BENCH_ROUNDS rounds (default 3).
// The same measurement through the GTK application: terminal-output-gtk.mjs.
//
// Run: node bench/panel/terminal-output.mjs   (after /work/build.sh or scripts/build;
// needs web/, tests/e2e/ and gateway/ installed, and chromium; KESTRINE_HARNESS picks the harness)

import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';
import { createProjectSession, expandPanel, openPane, selectSession, startPanelPage } from '../../tests/e2e/support/panel.mjs';
import { emulatorOptions } from '../../web/src/panel/terminal/emulator-options.js';
import { chunkBytes, feedEmulator, inFlightBytes, outputText, paneFinished, ratioSummary } from './terminal-bench-parts.mjs';

const megabytes = Number(process.env.BENCH_TERMINAL_MB ?? 50);
const rounds = Number(process.env.BENCH_ROUNDS ?? 3);
const warmUpMegabytes = 2;
const dataPath = '/__terminal-bench__/';

function writeFiles(folder, name, bytes) {
  const text = outputText(bytes);
  writeFileSync(join(folder, `${name}.txt`), text);
  writeFileSync(join(folder, `${name}.crlf`), text.replace(/\n/g, '\r\n'));
  return text.length;
}

const stageOf = (paneId) => `.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-stage`;

// Types the command into the pane and waits, frame by frame, for the marker line.
async function paneRun(page, paneId, file) {
  await page.click(stageOf(paneId));
  await page.keyboard.type(`cat ${file}; echo END-$((6*7))`);
  const finished = page.evaluate(`(${paneFinished})(${JSON.stringify(stageOf(paneId))})`);
  finished.catch(() => {});
  await page.keyboard.press('Enter');
  const elapsed = await finished;
  await page.keyboard.type('clear');
  await page.keyboard.press('Enter');
  return elapsed;
}

// Feeds the same bytes to an emulator of the pane's size laid over the pane.
async function directRun(page, paneId, url) {
  const settings = { selector: stageOf(paneId), size: chunkBytes, limit: inFlightBytes, options: emulatorOptions };
  return page.evaluate(`(async () => {
    const bytes = new Uint8Array(await (await fetch(${JSON.stringify(url)})).arrayBuffer());
    return (${feedEmulator})({ ...${JSON.stringify(settings)}, bytes });
  })()`);
}

const folder = realpathSync(mkdtempSync(join(tmpdir(), 'kestrine-terminal-bench-')));
const bundle = await buildConversationBundle({ entry: join(repoRoot, 'bench/panel/terminal-entry.js') });
const session = await startPanelPage({ viewport: { width: 1600, height: 1000 } });
try {
  const bytes = writeFiles(folder, 'output', megabytes * 1_000_000);
  writeFiles(folder, 'warm-up', warmUpMegabytes * 1_000_000);
  const { page, harness } = session;
  await bundle.route(page, harness);
  await page.route((url) => url.origin === harness.origin && url.pathname.startsWith(dataPath), (route) => {
    const name = new URL(route.request().url()).pathname.slice(dataPath.length);
    return route.fulfill({ path: join(folder, name), contentType: 'application/octet-stream' });
  });
  await page.addScriptTag({ url: '/__conversation__/entry.js', type: 'module' });
  await page.waitForFunction(() => window.kestrineTerminalBench !== undefined);

  const { sessionId } = await createProjectSession(page, { directory: folder });
  await selectSession(page, sessionId);
  await expandPanel(page);
  const { id } = await openPane(page, 'terminal');
  await page.waitForFunction((paneId) => document.querySelector(`.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-status`)
    ?.textContent.startsWith('Running'), id);
  const size = await page.evaluate((paneId) => {
    const rows = document.querySelector(`.panel-pane-body[data-pane-id="${paneId}"] .xterm-rows`);
    return `${rows.children.length} rows`;
  }, id);

  await paneRun(page, id, 'warm-up.txt');
  await directRun(page, id, `${dataPath}warm-up.crlf`);
  const rate = (elapsed) => `${(bytes / 1e6 / (elapsed / 1000)).toFixed(1)} MB/s`;
  console.log(`terminal output in chromium: ${(bytes / 1e6).toFixed(0)} MB of coloured lines, pane of ${size}`);
  const ratios = [];
  for (let round = 1; round <= rounds; round += 1) {
    const pane = await paneRun(page, id, 'output.txt');
    const direct = await directRun(page, id, `${dataPath}output.crlf`);
    ratios.push(pane / direct);
    console.log(`  round ${round}: pane (shell, host, channel, emulator) ${(pane / 1000).toFixed(2)} s, ${rate(pane)}; `
      + `emulator fed directly in ${chunkBytes}-byte writes ${(direct / 1000).toFixed(2)} s, ${rate(direct)}; ratio ${(pane / direct).toFixed(2)}`);
  }
  console.log(`  ${ratioSummary('ratio pane / direct', ratios)}`);
} finally {
  await session.stop();
  bundle.remove();
  rmSync(folder, { recursive: true, force: true });
}
