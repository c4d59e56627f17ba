// Changes-pane poll benchmark in headless chromium.
//
// The real pane runs against a stand-in host bridge in the page, showing a status of 5,000
// changed files with the first file's 256 KiB diff. Its 5 s poll timer is captured and fired
// by the bench (no waiting). Measured, BENCH_ROUNDS times (7 by default):
//   unchanged poll  the same status and diff come back;
//   one file        one file's line counts changed;
//   reference       mounting the pane on the same status and diff, drawn once.
// Each counts the host replies, the drawing and the next frame's rendering
// (bench/support/settle.mjs). A MutationObserver on the pane counts the records of each
// poll and the file rows and diff lines they touch (a row counts when a record's target lies
// in it, or when it is or lies in an added or removed node). Printed: medians, and the ratio
// of each poll to the reference.
//
// Run: node bench/git_pane/changes-poll.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';
import { installSettle } from '../support/settle.mjs';
import { diffText, fileEntry, statusReply, stats } from './changes-data.mjs';

const fileCount = 5000;
const diffBytes = 256 * 1024;
const rounds = Number(process.env.BENCH_ROUNDS ?? 7);

// The bridge answers from `window.benchReplies` and counts the replies given; the pane's
// 5 s timers are kept in `window.benchPolls` instead of running.
function installBridge() {
  window.benchReplyCount = 0;
  window.__KESTRINE_IPC__ = {
    label: 'main',
    async post(text) {
      const { cmd } = JSON.parse(text);
      window.benchReplyCount += 1;
      return JSON.stringify({ ok: true, value: window.benchReplies?.[cmd] ?? null });
    },
  };
  window.benchPolls = new Set();
  const nativeSetInterval = window.setInterval;
  const nativeClearInterval = window.clearInterval;
  window.setInterval = (handler, delay, ...rest) => {
    if (delay !== 5000) return nativeSetInterval(handler, delay, ...rest);
    window.benchPolls.add(handler);
    return { benchPoll: handler };
  };
  window.clearInterval = (id) => (id?.benchPoll ? window.benchPolls.delete(id.benchPoll) : nativeClearInterval(id));
}

function measure(page, replies, lineCount) {
  return page.evaluate(async ({ replies, fileCount, lineCount }) => {
    const host = document.getElementById('host');
    host.replaceChildren();
    window.benchReplies = replies.unchanged;
    const workspace = { scopeKey: 'bench', projectId: 'p', directory: '/bench/repo', directories: ['/bench/repo'] };
    const controller = window.kestrineBench.createChangesPane({ workspace: () => workspace });
    const body = document.createElement('div');
    body.style.height = '100%';
    const pane = { id: 'changes-bench', kind: 'changes' };
    const repliesIn = (count) => new Promise((resolve) => {
      const check = () => (window.benchReplyCount >= count ? resolve() : setTimeout(check, 0));
      check();
    });
    const drawn = () => body.querySelectorAll('.changes-file-row').length >= fileCount
      && body.querySelectorAll('.changes-diff-line').length >= lineCount;

    window.benchReplyCount = 0;
    const mountStart = performance.now();
    controller.provider.mount(body, pane);
    host.append(body);
    controller.provider.onVisibilityChange(true, pane);
    controller.show({ projectId: 'p', directory: '/bench/repo' });
    while (!drawn()) await new Promise((resolve) => setTimeout(resolve, 0));
    const reference = performance.now() - mountStart + await window.benchSettle(host);

    const rowOf = (node) => (node?.nodeType === 1 ? node : node?.parentElement)?.closest?.('.changes-file-row, .changes-diff-line') ?? null;
    async function poll(reply) {
      window.benchReplies = reply;
      const records = [];
      const observer = new MutationObserver((batch) => records.push(...batch));
      observer.observe(body, { subtree: true, childList: true, attributes: true, characterData: true });
      window.benchReplyCount = 0;
      const start = performance.now();
      for (const tick of window.benchPolls) tick();
      await repliesIn(2);
      const elapsed = performance.now() - start + await window.benchSettle(host);
      records.push(...observer.takeRecords());
      observer.disconnect();
      const touched = new Set();
      for (const record of records) {
        const target = rowOf(record.target);
        if (target) touched.add(target);
        for (const node of [...record.addedNodes, ...record.removedNodes]) {
          const row = rowOf(node);
          if (row) touched.add(row);
          if (node.nodeType === 1) for (const inner of node.querySelectorAll('.changes-file-row, .changes-diff-line')) touched.add(inner);
        }
      }
      return { elapsed, records: records.length, rows: touched.size };
    }

    const unchanged = await poll(replies.unchanged);
    const oneFile = await poll(replies.oneFile);
    window.benchReplies = replies.unchanged;
    await poll(replies.unchanged);
    controller.dispose();
    return { reference, unchanged, oneFile };
  }, { replies, fileCount, lineCount });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { page, close } = await startBenchPage({
  entry: 'bench/git_pane/changes-entry.js',
  viewport: { width: 1200, height: 900 },
  body: '<body style="margin:0"><div id="host" style="width:900px;height:860px"></div></body>',
  init: installBridge,
});
try {
  await installSettle(page);
  const text = diffText(diffBytes);
  const lineCount = text.split('\n').filter(Boolean).length;
  const paths = Array.from({ length: fileCount }, (_, index) => `src/module-${Math.floor(index / 50)}/file-${index}.js`);
  const entries = paths.map((path) => fileEntry(path));
  const changed = [...entries];
  changed[fileCount / 2] = fileEntry(paths[fileCount / 2], stats(9, 4));
  const diff = { text, truncated: false };
  const replies = {
    unchanged: { project_git_status: statusReply(entries), project_git_diff: diff },
    oneFile: { project_git_status: statusReply(changed), project_git_diff: diff },
  };
  await measure(page, replies, lineCount);
  const results = [];
  for (let round = 0; round < rounds; round += 1) results.push(await measure(page, replies, lineCount));
  const reference = median(results.map((result) => result.reference));
  console.log(`changes-pane poll: ${fileCount} files, ${(text.length / 1024).toFixed(0)} KiB diff of ${lineCount} lines, ${rounds} rounds, medians`);
  console.log(`  reference (drawn once)  ${reference.toFixed(1)} ms`);
  for (const name of ['unchanged', 'oneFile']) {
    const label = name === 'unchanged' ? 'unchanged poll' : 'one file changed';
    const elapsed = median(results.map((result) => result[name].elapsed));
    const records = median(results.map((result) => result[name].records));
    const rows = median(results.map((result) => result[name].rows));
    console.log(`  ${label.padEnd(22)} ${elapsed.toFixed(1)} ms, ${records} mutation records, ${rows} rows touched, ratio poll / reference ${(elapsed / Math.max(0.1, reference)).toFixed(2)}`);
  }
} finally {
  await close();
}
