// Headless chromium on a bare page of its own origin with a bench entry (bundled by the
// pages' own Vite) mounted on it, for the page benchmarks that need no harness.

import { join } from 'node:path';
import { launchBrowser, repoRoot } from '../../tests/e2e/support/harness.mjs';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';

const origin = 'http://bench.localhost';

// `entry` is relative to the repository; `init` (with `initArg`) runs in the page before
// anything else, sent there as source, so a function or an arrow, not a method shorthand.
// Resolves once the entry has set `window.kestrineBench`.
export async function startBenchPage({ entry, body, viewport, init, initArg }) {
  const bundle = await buildConversationBundle({ entry: join(repoRoot, entry) });
  const browser = await launchBrowser();
  const close = async () => {
    await browser.close();
    bundle.remove();
  };
  try {
    const page = await browser.newPage({ viewport });
    if (init) await page.addInitScript(init, initArg);
    await page.route(`${origin}/`, (route) => route.fulfill({ contentType: 'text/html', body: `<!doctype html><html>${body}</html>` }));
    await bundle.route(page, { origin });
    await page.goto(`${origin}/`);
    await bundle.mount(page, 'kestrineBench');
    return { page, close };
  } catch (error) {
    await close();
    throw error;
  }
}

// The main thread's busy time so far, in ms: CDP TaskDuration, every task of the page's main
// thread, rendering included. `read()` gives it; `detach()` ends the session it reads through.
export async function mainThreadBusy(page) {
  const session = await page.context().newCDPSession(page);
  await session.send('Performance.enable');
  return {
    read: async () => (await session.send('Performance.getMetrics')).metrics.find((entry) => entry.name === 'TaskDuration').value * 1000,
    detach: () => session.detach(),
  };
}
