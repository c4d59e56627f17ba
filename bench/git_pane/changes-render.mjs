// Changes-pane rendering benchmark, in WebKitGTK (a bare WebKitGTK view under Xvfb painting as
// the application does) or, with BENCH_ENGINE=chromium, in headless chromium.
//
// The real pane runs against a stand-in host bridge in the page and draws, from the moment
// it is shown until its rows are laid out:
// 1. the diff of one file, 256 KiB of unified diff text (the host's cut), and
// 2. a status of 5,000 changed files.
// Each is measured against a plain reference of the same content in the same containment: the
// same replies fetched through the same host module (status, then diff), then one <div> per
// diff line holding the texts its row shows (both line numbers and the line), and one <div> per
// file holding the text its row shows (status letter, path, line counts), in blocks of 64 rows
// of the pane's own block classes, so that out-of-view blocks skip their work as the pane's do.
// Both count building, style and layout, and the next frame's rendering
// (bench/support/settle.mjs). Runs alternate; printed: min / median / max of the per-run ratio
// pane / reference (goal <= 1.5).
//
// Run: node bench/git_pane/changes-render.mjs   (needs web/ and tests/e2e/ installed; Xvfb, or
// chromium with BENCH_ENGINE=chromium; inside `isolated`)

import { startEnginePage } from '../support/engine.mjs';
import { installSettle } from '../support/settle.mjs';
import { classifyDiffLines } from '../../web/src/git/changes-pane/diff-lines.js';
import { diffText, fileEntry, statusReply } from './changes-data.mjs';

const diffBytes = 256 * 1024;
const fileCount = 5000;
const runs = 7;

// One run of the pane: shown with a target until `ready` holds, then laid out.
async function paneRun(page, replies, ready) {
  return page.evaluate(async ({ replies, ready }) => {
    window.benchReplies = replies;
    const host = document.getElementById('host');
    host.replaceChildren();
    const workspace = { scopeKey: 'bench', projectId: 'p', directory: '/bench/repo', directories: ['/bench/repo'] };
    const controller = window.kestrineBench.createChangesPane({ workspace: () => workspace });
    const body = document.createElement('div');
    body.style.height = '100%';
    const pane = { id: 'changes-bench', kind: 'changes' };
    const begin = performance.now();
    controller.provider.mount(body, pane);
    host.append(body);
    controller.provider.onVisibilityChange(true, pane);
    controller.show({ projectId: 'p', directory: '/bench/repo' });
    const [selector, count] = ready;
    const shown = () => body.querySelectorAll(selector).length >= count;
    if (!shown()) {
      await new Promise((resolve) => {
        const observer = new MutationObserver(() => {
          if (!shown()) return;
          observer.disconnect();
          resolve();
        });
        observer.observe(body, { childList: true, subtree: true });
      });
    }
    const built = performance.now() - begin;
    const elapsed = built + await window.benchSettle(host);
    controller.dispose();
    return elapsed;
  }, { replies, ready });
}

async function referenceRun(page, kind, content, replies) {
  return page.evaluate(async ({ kind, content, replies }) => {
    window.benchReplies = replies;
    const host = document.getElementById('host');
    host.replaceChildren();
    const begin = performance.now();
    const { rowBlock, BLOCK_ROWS, invoke } = window.kestrineBench;
    await invoke('project_git_status', { cwd: '/bench/repo' });
    if (kind === 'lines') await invoke('project_git_diff', { cwd: '/bench/repo', path: 'src/big.js', staged: false });
    const list = document.createElement('div');
    list.style.cssText = kind === 'lines' ? 'height:100%;overflow:auto;font:11px monospace;white-space:pre' : 'height:100%;overflow:auto';
    const blockClass = kind === 'lines' ? 'changes-diff-block' : 'changes-row-block';
    for (let start = 0; start < content.length; start += BLOCK_ROWS) {
      const block = rowBlock(blockClass, Math.min(BLOCK_ROWS, content.length - start));
      for (const text of content.slice(start, start + BLOCK_ROWS)) {
        const row = document.createElement('div');
        row.textContent = text;
        block.append(row);
      }
      list.append(block);
    }
    host.append(list);
    const built = performance.now() - begin;
    return built + await window.benchSettle(host);
  }, { kind, content, replies });
}

const spread = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `${sorted[0].toFixed(2)} / ${sorted[Math.floor(sorted.length / 2)].toFixed(2)} / ${sorted.at(-1).toFixed(2)}`;
};

async function measure(page, name, pane, reference) {
  await pane();
  await reference();
  const results = [];
  for (let run = 0; run < runs; run += 1) {
    // The sides take turns going first.
    const first = run % 2 === 0 ? await pane() : await reference();
    const second = run % 2 === 0 ? await reference() : await pane();
    results.push(run % 2 === 0 ? { pane: first, reference: second } : { pane: second, reference: first });
  }
  console.log(`  ${name}: pane ${spread(results.map((r) => r.pane))} ms, reference ${spread(results.map((r) => r.reference))} ms, ratio pane / reference ${spread(results.map((r) => r.pane / Math.max(0.1, r.reference)))} (goal <= 1.5)`);
}

const { page, engine, close } = await startEnginePage({
  entry: 'bench/git_pane/changes-entry.js',
  viewport: { width: 1200, height: 900 },
  body: '<body style="margin:0"><div id="host" style="width:900px;height:860px"></div></body>',
  init: () => {
    window.__KESTRINE_IPC__ = {
      label: 'main',
      async post(text) {
        const { cmd } = JSON.parse(text);
        return JSON.stringify({ ok: true, value: window.benchReplies?.[cmd] ?? null });
      },
    };
  },
});
try {
  await installSettle(page);
  const text = diffText(diffBytes);
  const lineCount = text.split('\n').filter(Boolean).length;
  console.log(`${engine}: diff: ${(text.length / 1024).toFixed(0)} KiB, ${lineCount} lines; list: ${fileCount} files; ${runs} alternating runs (min / median / max)`);
  console.log('reference: the same replies through the same host module, then the same texts as plain <div> rows in blocks of 64 of the pane\'s block classes (the same content-visibility), in a scrolling <div>');
  const diffReplies = { project_git_status: statusReply([fileEntry('src/big.js')]), project_git_diff: { text, truncated: false } };
  const lineTexts = classifyDiffLines(text, false).map(({ oldLine, newLine, content }) => `${oldLine ?? ''} ${newLine ?? ''} ${content}`);
  await measure(page, 'diff of 256 KiB',
    () => paneRun(page, diffReplies, ['.changes-diff-line', lineCount]),
    () => referenceRun(page, 'lines', lineTexts, diffReplies));

  const paths = Array.from({ length: fileCount }, (_, index) => `src/module-${Math.floor(index / 50)}/file-${index}.js`);
  const listReplies = { project_git_status: statusReply(paths.map(fileEntry)), project_git_diff: { text: '', truncated: false } };
  await measure(page, `list of ${fileCount} files`,
    () => paneRun(page, listReplies, ['.changes-file-row', fileCount]),
    () => referenceRun(page, 'rows', paths.map((path) => `M${path}+3\u22121`), listReplies));
} finally {
  await close();
}
