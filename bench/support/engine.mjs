// A bench page in the engine BENCH_ENGINE names: "webkit" (the default: a bare WebKitGTK view
// under Xvfb painting as the application does) or "chromium" (headless, with CDP TaskDuration
// as the main thread's busy time). Resolves with { page, clock, engine, close() }: `page` has
// Playwright's `evaluate(fn, arg)`; `clock` is null in WebKit, which has no such counter.

import { startWebKitBenchPage } from './gtk-app.mjs';
import { mainThreadBusy, startBenchPage } from './page.mjs';

export const benchEngine = process.env.BENCH_ENGINE ?? 'webkit';

export async function startEnginePage({ entry, body, viewport, init, initArg }) {
  if (benchEngine === 'chromium') {
    const { page, close } = await startBenchPage({ entry, body, viewport, init, initArg });
    const clock = await mainThreadBusy(page);
    return { page, clock, engine: benchEngine, close: async () => { await clock.detach(); await close(); } };
  }
  const { page, stop } = await startWebKitBenchPage({ entry, body, init: init && `(${init})(${JSON.stringify(initArg ?? null)})`, width: viewport?.width, height: viewport?.height });
  return { page, clock: null, engine: benchEngine, close: async () => stop() };
}
