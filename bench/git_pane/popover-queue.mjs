// Project Git popover status-queue benchmark in headless chromium.
//
// The real popover watches a project of 20 monitored repositories against a stand-in host
// bridge in the page whose `project_git_status` replies are delayed (BENCH_DELAY_MS, 25 by
// default). Each round is one full refresh of the 20 repositories, started by a window focus
// and hit by a burst of further refreshes (focus events and syncs) while it runs. Measured
// against a reference in the same page: the same 20 delayed calls made by a plain two-lane
// loop. Printed: the most host calls ever in flight (the popover allows 2), the calls made,
// the median round of each and the ratio popover / reference.
//
// Run: node bench/git_pane/popover-queue.mjs   (needs web/ and tests/e2e/ installed, chromium)

import { startBenchPage } from '../support/page.mjs';

const repositories = 20;
const delayMs = Number(process.env.BENCH_DELAY_MS ?? 25);
const rounds = 7;

// A bridge as the desktop host injects it, answering after a delay and counting what is open.
function installBridge(delay) {
  const counts = { open: 0, peak: 0, calls: 0, done: 0 };
  window.kestrineBridgeCounts = counts;
  window.__KESTRINE_IPC__ = {
    label: 'main',
    async post(text) {
      const { cmd, args } = JSON.parse(text);
      if (cmd !== 'project_git_status') return JSON.stringify({ ok: true, value: null });
      counts.open += 1;
      counts.calls += 1;
      counts.peak = Math.max(counts.peak, counts.open);
      await new Promise((resolve) => setTimeout(resolve, delay));
      counts.open -= 1;
      counts.done += 1;
      const value = {
        root: args.cwd, branch: 'main', head_branch: 'main', upstream: null, ahead: 0, behind: 0,
        remotes: [], entries: [], stats: { additions: 0, deletions: 0, binary: false },
      };
      return JSON.stringify({ ok: true, value });
    },
  };
}

function measure(page) {
  return page.evaluate(async ({ count, rounds: roundCount }) => {
    const counts = window.kestrineBridgeCounts;
    const directories = Array.from({ length: count }, (_, index) => `/bench/repository-${index}`);
    const project = { id: 'bench', name: 'Bench', workspace: directories[0], extraWorkspaces: directories.slice(1), gitRepositories: [] };
    const host = document.getElementById('project-git-host');
    const popover = window.kestrineBench.createProjectGitPopover({
      host, project: () => project, contextKey: () => 'bench', onOpenChanges() {}, async saveMonitoring() {},
    });
    const untilDone = (target) => new Promise((resolve) => {
      const check = () => (counts.done >= target ? resolve() : setTimeout(check, 1));
      check();
    });
    await untilDone(count);
    if (host.querySelector('.project-git-trigger').dataset.state !== 'clean') throw new Error('the first round did not finish');

    const popoverRounds = [];
    for (let round = 0; round < roundCount; round += 1) {
      await new Promise((resolve) => setTimeout(resolve, 50));
      const target = counts.done + count;
      const start = performance.now();
      window.dispatchEvent(new Event('focus'));
      for (let burst = 0; burst < 5; burst += 1) {
        popover.sync();
        await new Promise((resolve) => setTimeout(resolve, 3));
      }
      await untilDone(target);
      popoverRounds.push(performance.now() - start);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    popover.dispose();
    const popoverCalls = counts.calls;
    const popoverPeak = counts.peak;

    const { invoke } = window.kestrineBench;
    const referenceRounds = [];
    for (let round = 0; round < roundCount; round += 1) {
      const queue = [...directories];
      const start = performance.now();
      const lane = async () => {
        while (queue.length) await invoke('project_git_status', { cwd: queue.shift() });
      };
      await Promise.all([lane(), lane()]);
      referenceRounds.push(performance.now() - start);
    }
    const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
    return { peak: popoverPeak, calls: popoverCalls, refreshes: roundCount + 1, popover: median(popoverRounds), reference: median(referenceRounds) };
  }, { count: repositories, rounds });
}

const { page, close } = await startBenchPage({
  entry: 'bench/git_pane/popover-entry.js',
  viewport: { width: 1200, height: 800 },
  body: '<body><section id="project-git-host"></section></body>',
  init: installBridge,
  initArg: delayMs,
});
try {
  const result = await measure(page);
  console.log(`popover status queue: ${repositories} monitored repositories, host replies delayed ${delayMs} ms`);
  console.log(`  most host calls in flight: ${result.peak} (limit 2); status calls: ${result.calls} for ${result.refreshes} refreshes`);
  console.log(`  full refresh: popover ${result.popover.toFixed(1)} ms, two-lane reference ${result.reference.toFixed(1)} ms`);
  console.log(`  ratio popover / reference: ${(result.popover / result.reference).toFixed(2)}`);
  if (result.peak > 2) process.exitCode = 1;
} finally {
  await close();
}
