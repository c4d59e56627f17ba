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
// Printed: both times and rates, and the ratio pane / direct.
//
// Run: node bench/panel/terminal-output.mjs   (after /work/build.sh or scripts/build;
// needs web/, tests/e2e/ and gateway/ installed, and chromium; KESTRINE_HARNESS picks the harness)

import { mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';
import { createProjectSession, expandPanel, openPane, selectSession, startPanelPage } from '../../tests/e2e/support/panel.mjs';

const megabytes = Number(process.env.BENCH_TERMINAL_MB ?? 50);
const warmUpMegabytes = 2;
const chunkBytes = 8192;
const inFlightBytes = 4_000_000;
const dataPath = '/__terminal-bench__/';

// Whole lines only, so that no escape sequence is cut at the end.
function outputText(bytes) {
  const lines = [];
  let size = 0;
  for (let index = 0; size < bytes; index += 1) {
    const line = `\x1b[32m${String(index).padStart(8, '0')}\x1b[0m ${'output of a long running build step '.repeat(2)}\x1b[1mok\x1b[0m\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join('');
}

function writeFiles(folder, name, bytes) {
  const text = outputText(bytes);
  writeFileSync(join(folder, `${name}.txt`), text);
  writeFileSync(join(folder, `${name}.crlf`), text.replace(/\n/g, '\r\n'));
  return text.length;
}

// Types the command into the pane and waits, frame by frame, for the marker line.
async function paneRun(page, paneId, file) {
  const stage = `.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-stage`;
  await page.click(stage);
  await page.keyboard.type(`cat ${file}; echo END-$((6*7))`);
  const finished = page.evaluate((selector) => new Promise((resolve) => {
    const rows = document.querySelector(`${selector} .xterm-rows`);
    const start = performance.now();
    const check = () => {
      if ([...rows.children].some((row) => row.textContent.trim() === 'END-42')) resolve(performance.now() - start);
      else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  }), stage);
  finished.catch(() => {});
  await page.keyboard.press('Enter');
  const elapsed = await finished;
  await page.keyboard.type('clear');
  await page.keyboard.press('Enter');
  return elapsed;
}

// Feeds the same bytes to an emulator of the pane's size laid over the pane.
async function directRun(page, paneId, url) {
  return page.evaluate(async ({ selector, address, size, limit }) => {
    const { Terminal, FitAddon, emulatorOptions } = window.kestrineTerminalBench;
    const bytes = new Uint8Array(await (await fetch(address)).arrayBuffer());
    const stage = document.querySelector(selector);
    const box = stage.getBoundingClientRect();
    const host = document.createElement('div');
    Object.assign(host.style, {
      position: 'fixed', left: `${box.left}px`, top: `${box.top}px`, width: `${box.width}px`, height: `${box.height}px`,
      padding: getComputedStyle(stage).padding, boxSizing: 'border-box', background: '#16181d', zIndex: 1000,
    });
    document.body.appendChild(host);
    const terminal = new Terminal(emulatorOptions);
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(host);
    fit.fit();
    // The emulator drops input once 50 MB wait unparsed: keep at most `limit` bytes in flight.
    let pending = 0;
    let drained = null;
    const start = performance.now();
    for (let offset = 0; offset < bytes.length; offset += size) {
      const chunk = bytes.subarray(offset, offset + size);
      pending += chunk.length;
      terminal.write(chunk, () => {
        pending -= chunk.length;
        if (pending <= limit / 2) drained?.();
      });
      if (pending > limit) await new Promise((resolve) => { drained = resolve; });
    }
    await new Promise((resolve) => terminal.write(new Uint8Array(0), resolve));
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const elapsed = performance.now() - start;
    terminal.dispose();
    host.remove();
    return elapsed;
  }, { selector: `.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-stage`, address: url, size: chunkBytes, limit: inFlightBytes });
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
  const pane = await paneRun(page, id, 'output.txt');
  const direct = await directRun(page, id, `${dataPath}output.crlf`);
  const rate = (elapsed) => `${(bytes / 1e6 / (elapsed / 1000)).toFixed(1)} MB/s`;
  console.log(`terminal output: ${(bytes / 1e6).toFixed(0)} MB of coloured lines, pane of ${size}`);
  console.log(`  terminal pane (shell, host, channel, emulator): ${(pane / 1000).toFixed(2)} s, ${rate(pane)}`);
  console.log(`  emulator fed directly in ${chunkBytes}-byte writes:   ${(direct / 1000).toFixed(2)} s, ${rate(direct)}`);
  console.log(`  ratio pane / direct: ${(pane / direct).toFixed(2)}`);
} finally {
  await session.stop();
  bundle.remove();
  rmSync(folder, { recursive: true, force: true });
}
