// Changes-pane rendering benchmark in headless chromium.
//
// The real pane runs against a stand-in host bridge in the page and draws, from the moment
// it is shown until its rows are laid out:
// 1. the diff of one file, 256 KiB of unified diff text (the host's cut), and
// 2. a status of 5,000 changed files.
// Each is measured against a plain reference of the same content in the same page: the diff
// text as one <pre>, and one <div> per file holding the text its row shows (status letter,
// path, line counts). Both count building, style and layout, and the next frame's rendering
// (bench/support/settle.mjs). Printed: the median of the runs for each and the ratio
// pane / reference.
//
// Run: node bench/git_pane/changes-render.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';
import { installSettle } from '../support/settle.mjs';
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

async function referenceRun(page, kind, content) {
  return page.evaluate(async ({ kind, content }) => {
    const host = document.getElementById('host');
    host.replaceChildren();
    const begin = performance.now();
    if (kind === 'pre') {
      const pre = document.createElement('pre');
      pre.style.cssText = 'margin:0;height:100%;overflow:auto;font:11px monospace';
      pre.textContent = content;
      host.append(pre);
    } else {
      const list = document.createElement('div');
      list.style.cssText = 'height:100%;overflow:auto';
      for (const text of content) {
        const row = document.createElement('div');
        row.textContent = text;
        list.append(row);
      }
      host.append(list);
    }
    const built = performance.now() - begin;
    return built + await window.benchSettle(host);
  }, { kind, content });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function measure(page, name, pane, reference) {
  await pane();
  await reference();
  const paneTimes = [];
  const referenceTimes = [];
  for (let run = 0; run < runs; run += 1) {
    paneTimes.push(await pane());
    referenceTimes.push(await reference());
  }
  const paneMs = median(paneTimes);
  const referenceMs = median(referenceTimes);
  console.log(`${name}: pane ${paneMs.toFixed(1)} ms, reference ${referenceMs.toFixed(1)} ms, ratio pane / reference ${(paneMs / Math.max(0.1, referenceMs)).toFixed(2)}`);
}

const { page, close } = await startBenchPage({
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
  console.log(`diff: ${(text.length / 1024).toFixed(0)} KiB, ${lineCount} lines; list: ${fileCount} files; median of ${runs} runs`);
  await measure(page, 'diff of 256 KiB',
    () => paneRun(page, { project_git_status: statusReply([fileEntry('src/big.js')]), project_git_diff: { text, truncated: false } }, ['.changes-diff-line', lineCount]),
    () => referenceRun(page, 'pre', text));

  const paths = Array.from({ length: fileCount }, (_, index) => `src/module-${Math.floor(index / 50)}/file-${index}.js`);
  await measure(page, `list of ${fileCount} files`,
    () => paneRun(page, { project_git_status: statusReply(paths.map(fileEntry)), project_git_diff: { text: '', truncated: false } }, ['.changes-file-row', fileCount]),
    () => referenceRun(page, 'rows', paths.map((path) => `M${path}+3\u22121`)));
} finally {
  await close();
}
