// Runs a task at once, then at most once per interval: calls that arrive meanwhile fold into
// one run at the end of the interval.

export function coalesce(task, intervalMs, { setTimer = setTimeout, now = () => Date.now() } = {}) {
  let lastRun = -Infinity;
  let timer = null;
  const run = () => {
    timer = null;
    lastRun = now();
    Promise.resolve().then(task).catch((error) => console.error('[Sidebar] Reload failed:', error));
  };
  return () => {
    if (timer) return;
    const wait = lastRun + intervalMs - now();
    if (wait <= 0) run();
    else timer = setTimer(run, wait);
  };
}
