// Files pane benchmark in headless chromium against the harness.
//
// A folder of 2,000 entries (200 folders, 1,800 files of mixed types) is listed through the
// real host command `dir_list`. Measured in the same page, alternating, BENCH_ROUNDS times
// (12 by default), medians printed:
//   pane       mounting the files pane on the folder until its 2,000 rows are drawn
//              (one `dir_list` round trip, the rows, toolbar and split view);
//   reference  one `dir_list` round trip and a bare <ul> of 2,000 items holding the text
//              each row shows (icon, name, size), drawn;
//   dir_list   the round trip alone.
// Drawn counts style and layout and the next frame's rendering (bench/support/settle.mjs).
// Printed ratios: pane / reference, and the rendering part alone ((pane - dir_list) /
// (reference - dir_list)).
//
// Run: node bench/panel/files-pane.mjs   (after building the harness; needs web/ and tests/e2e/
// installed and chromium; KESTRINE_HARNESS picks another harness)

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, pageUrl, repoRoot, startHarness } from '../../tests/e2e/support/harness.mjs';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';
import { installSettle } from '../support/settle.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 12);
const folderCount = 200;
const fileCount = 1800;
const extensions = ['md', 'js', 'png', 'json', 'txt', 'py', 'pdf', 'css', 'zip', 'html'];
const mainModule = /^\/assets\/main-[\w-]+\.js$/;

function makeFolder() {
  const folder = mkdtempSync(join(tmpdir(), 'kestrine-files-bench-'));
  for (let index = 0; index < folderCount; index += 1) mkdirSync(join(folder, `folder-${index}`));
  for (let index = 0; index < fileCount; index += 1) {
    writeFileSync(join(folder, `File ${index} notes.${extensions[index % extensions.length]}`), 'x'.repeat(index % 97));
  }
  return folder;
}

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
    const list = document.createElement('ul');
    list.style.cssText = 'height:100%;overflow-y:auto;margin:0;padding:0;list-style:none;font-size:.75rem;';
    for (const entry of listing.entries) {
      const item = document.createElement('li');
      item.textContent = `${entry.is_dir ? '📁' : getFileEmoji(entry.name)}${entry.name}${entry.is_dir ? '' : formatOptionalFileSize(entry.size)}`;
      list.appendChild(item);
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

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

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
  await installSettle(page);
  await page.evaluate(() => {
    const stage = document.createElement('div');
    stage.id = 'bench-stage';
    stage.style.cssText = 'position:fixed;top:0;left:0;width:760px;height:800px;z-index:100000;background:var(--color-bg);display:flex;flex-direction:column;';
    document.body.appendChild(stage);
  });

  await measureRound(page, folder);
  const results = [];
  for (let round = 0; round < rounds; round += 1) results.push(await measureRound(page, folder));
  const [first] = results;
  const dirList = median(results.map((result) => result.dirList));
  const reference = median(results.map((result) => result.reference));
  const pane = median(results.map((result) => result.pane));
  console.log(`files pane: ${first.entries} of ${first.total} entries, ${rounds} rounds, medians`);
  console.log(`  dir_list round trip   ${dirList.toFixed(1)} ms`);
  console.log(`  reference (bare list) ${reference.toFixed(1)} ms`);
  console.log(`  files pane            ${pane.toFixed(1)} ms`);
  console.log(`  ratio pane / reference: ${(pane / reference).toFixed(2)}`);
  console.log(`  rendering only, ratio (pane - dir_list) / (reference - dir_list): ${((pane - dirList) / Math.max(0.1, reference - dirList)).toFixed(2)}`);
} finally {
  await browser.close();
  await harness.stop();
  bundle.remove();
  rmSync(folder, { recursive: true, force: true });
}
