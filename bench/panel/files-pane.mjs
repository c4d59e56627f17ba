// Files pane benchmark, in WebKitGTK (a bare WebKitGTK view under Xvfb painting as the
// application does, with a stand-in host bridge in the page answering `dir_list` with a listing
// of the host's shape) or, with BENCH_ENGINE=chromium, in headless chromium against the harness
// and its real `dir_list` on a real folder.
//
// A folder of 2,000 entries (200 folders, 1,800 files of mixed types) is listed. Measured in
// the same page, alternating, BENCH_ROUNDS times (12 by default):
//   pane       mounting the files pane on the folder until its 2,000 rows are drawn
//              (one `dir_list` round trip, the rows, toolbar and split view);
//   reference  one `dir_list` round trip and 2,000 plain <div> rows holding the text each
//              row shows (icon, name, size), in blocks of 64 of the pane's own block class
//              (the same content-visibility), in a scrolling <div>, drawn;
//   dir_list   the round trip alone.
// Drawn counts style and layout and the next frame's rendering (bench/support/settle.mjs).
// Printed: min / median / max over the rounds of the ratios pane / reference (goal <= 1.2) and
// of the rendering part alone ((pane - dir_list) / (reference - dir_list)).
//
// Run: node bench/panel/files-pane.mjs   (needs web/ and tests/e2e/ installed; Xvfb, inside
// `isolated`; with BENCH_ENGINE=chromium, the harness built and chromium; KESTRINE_HARNESS
// picks another harness)

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, pageUrl, repoRoot, startHarness } from '../../tests/e2e/support/harness.mjs';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';
import { benchEngine, startEnginePage } from '../support/engine.mjs';
import { installSettle } from '../support/settle.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 12);
const folderCount = 200;
const fileCount = 1800;
const extensions = ['md', 'js', 'png', 'json', 'txt', 'py', 'pdf', 'css', 'zip', 'html'];
const mainModule = /^\/assets\/main-[\w-]+\.js$/;
const fileName = (index) => `File ${index} notes.${extensions[index % extensions.length]}`;
const fileSize = (index) => index % 97;

function makeFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'kestrine-files-bench-'));
  for (let index = 0; index < folderCount; index += 1) mkdirSync(join(folder, `folder-${index}`));
  for (let index = 0; index < fileCount; index += 1) writeFileSync(join(folder, fileName(index)), 'x'.repeat(fileSize(index)));
  return folder;
}

// The same folder as the host lists it: folders first, then files, each by name.
function standInListing(folder) {
  const entry = (name, isDir, size) => ({ name, path: `${folder}/${name}`, is_dir: isDir, size, modified: 1_700_000_000_000, is_hidden: false });
  const byName = (a, b) => a.name.localeCompare(b.name);
  const folders = Array.from({ length: folderCount }, (_, index) => entry(`folder-${index}`, true, 4096)).sort(byName);
  const files = Array.from({ length: fileCount }, (_, index) => entry(fileName(index), false, fileSize(index))).sort(byName);
  const entries = [...folders, ...files];
  return { path: folder, parent: '/bench', entries, total: entries.length, truncated: false };
}

const stageStyle = 'position:fixed;top:0;left:0;width:760px;height:800px;z-index:100000;background:var(--color-bg);display:flex;flex-direction:column;';

// One round of each measurement inside the page; times in milliseconds.
function measureRound(page, folder) {
  return page.evaluate(async (dirPath) => {
    const { invoke, createFilesPaneProvider, getFileEmoji, formatOptionalFileSize } = window.kestrineBench;
    const stage = document.getElementById('bench-stage');

    const listStart = performance.now();
    await invoke('dir_list', { dirPath, showHidden: false });
    const dirList = performance.now() - listStart;

    stage.replaceChildren();
    const referenceStart = performance.now();
    const listing = await invoke('dir_list', { dirPath, showHidden: false });
    const { rowBlock, BLOCK_ROWS } = window.kestrineBench;
    const list = document.createElement('div');
    list.style.cssText = 'height:100%;overflow-y:auto;font-size:.75rem;';
    for (let start = 0; start < listing.entries.length; start += BLOCK_ROWS) {
      const block = rowBlock('file-pane-row-block', Math.min(BLOCK_ROWS, listing.entries.length - start));
      for (const entry of listing.entries.slice(start, start + BLOCK_ROWS)) {
        const item = document.createElement('div');
        item.textContent = `${entry.is_dir ? '📁' : getFileEmoji(entry.name)}${entry.name}${entry.is_dir ? '' : formatOptionalFileSize(entry.size)}`;
        block.appendChild(item);
      }
      list.appendChild(block);
    }
    stage.appendChild(list);
    const reference = performance.now() - referenceStart + await window.benchSettle(stage);
    stage.replaceChildren();

    const workspace = { scopeKey: 'bench', directory: dirPath, directories: [dirPath] };
    const provider = createFilesPaneProvider({ workspace: () => workspace });
    const pane = { id: `files-bench-${Math.random().toString(36).slice(2)}`, kind: 'files' };
    const body = document.createElement('div');
    body.style.height = '100%';
    stage.appendChild(body);
    const rowsShown = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (body.querySelectorAll('.file-pane-list .file-pane-row').length >= listing.entries.length) {
          observer.disconnect();
          resolve();
        }
      });
      observer.observe(body, { childList: true, subtree: true });
    });
    const paneStart = performance.now();
    provider.mount(body, pane);
    await rowsShown;
    const paneTime = performance.now() - paneStart + await window.benchSettle(stage);
    provider.unmount(body, pane, 'closed');
    stage.replaceChildren();
    return { dirList, reference, pane: paneTime, entries: listing.entries.length, total: listing.total };
  }, folder);
}

async function measureRounds(page, folder) {
  await installSettle(page);
  await measureRound(page, folder);
  const results = [];
  for (let round = 0; round < rounds; round += 1) results.push(await measureRound(page, folder));
  const [first] = results;
  const spread = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
  };
  console.log(`files pane (${benchEngine}): ${first.entries} of ${first.total} entries, ${rounds} rounds (min / median / max)`);
  console.log('reference: one dir_list round trip and the rows\' texts as plain <div> rows in blocks of 64 of the pane\'s block class');
  console.log(`  dir_list round trip   ${spread(results.map((result) => result.dirList))} ms`);
  console.log(`  reference             ${spread(results.map((result) => result.reference))} ms`);
  console.log(`  files pane            ${spread(results.map((result) => result.pane))} ms`);
  console.log(`  ratio pane / reference: ${spread(results.map((result) => result.pane / result.reference))} (goal <= 1.2)`);
  console.log(`  rendering only, ratio (pane - dir_list) / (reference - dir_list): ${spread(results.map((result) => (result.pane - result.dirList) / Math.max(0.1, result.reference - result.dirList)))}`);
}

async function inWebKit() {
  const folder = '/bench/folder';
  const { page, close } = await startEnginePage({
    entry: 'bench/panel/files-pane-entry.js',
    body: `<body style="margin:0"><div id="bench-stage" style="${stageStyle}"></div></body>`,
    init: () => {
      window.__KESTRINE_IPC__ = {
        label: 'main',
        async post(text) {
          const { cmd } = JSON.parse(text);
          return JSON.stringify({ ok: true, value: cmd === 'dir_list' ? window.benchListing : null });
        },
      };
    },
  });
  try {
    await page.evaluate((listing) => { window.benchListing = listing; }, standInListing(folder));
    await measureRounds(page, folder);
  } finally {
    await close();
  }
}

async function inChromium() {
  const folder = makeFolder();
  const bundle = await buildConversationBundle({ entry: join(repoRoot, 'bench/panel/files-pane-entry.js') });
  const harness = await startHarness();
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    // The main page's markup and styles, with the bench entry in place of its own module.
    await page.route((url) => url.origin === harness.origin && mainModule.test(url.pathname),
      (route) => route.fulfill({ contentType: 'text/javascript; charset=utf-8', body: "import '/__conversation__/entry.js';" }));
    await bundle.route(page, harness);
    await page.goto(pageUrl(harness, '/'));
    await page.addStyleTag({ url: `${harness.origin}/__conversation__/entry.css` }).catch(() => {});
    await page.waitForFunction(() => window.kestrineBench !== undefined);
    await page.evaluate((style) => {
      const stage = document.createElement('div');
      stage.id = 'bench-stage';
      stage.style.cssText = style;
      document.body.appendChild(stage);
    }, stageStyle);
    await measureRounds(page, folder);
  } finally {
    await browser.close();
    await harness.stop();
    bundle.remove();
    rmSync(folder, { recursive: true, force: true });
  }
}

await (benchEngine === 'chromium' ? inChromium() : inWebKit());
