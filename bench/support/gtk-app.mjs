// The real GTK application under a private Xvfb display, for the page benches in the engine we
// ship (WebKitGTK). The page is driven through WebKit's remote inspector, which the
// application's WebKit opens when it starts with WEBKIT_INSPECTOR_HTTP_SERVER.
//
//   startGtkApp({ width, height })  starts Xvfb and the application on a fresh home with its
//       bundled stand-in gateway on a free port, skips the first-start wizard and waits for the
//       gateway connection. Resolves with { inspector, pid, gatewayPid(), stop() }.
//   startWebKitBenchPage({ entry, body })  a bare WebKitGTK view under Xvfb, painting as the
//       application does, with a bench entry mounted in `body`. Resolves with { page, stop() }:
//       `page.evaluate(fn, arg)` runs fn(arg) in the page and resolves with its JSON value, as
//       Playwright's does.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join, resolve, sep } from 'node:path';
import { buildConversationBundle } from '../../tests/e2e/support/conversation-bundle.mjs';
import { freePort, repoRoot } from '../../tests/e2e/support/harness.mjs';
import { connectInspector } from '../memory/inspector.mjs';
import { startDisplay, startPrivateApp } from './private-app.mjs';
import { descendants } from './processes.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, seconds, check) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`${what}: ${error.message}`);
    }
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${seconds} s`);
    await pause(200);
  }
}

// The gateway and WebKit's helpers may run in process groups of their own, so every process of
// the run is ended by id.
function endProcessTree(root) {
  for (const pid of [root, ...descendants(root)]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

export async function startGtkApp({ width = 1280, height = 900, env = {} } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'kestrine-gtk-bench-'));
  let xvfb;
  let app;
  let inspector;
  const stop = () => {
    inspector?.close();
    if (app) endProcessTree(app.pid);
    xvfb?.kill();
    rmSync(work, { recursive: true, force: true });
  };
  try {
    let display;
    ({ xvfb, display } = await startDisplay({ screen: `${width}x${height}x24` }));
    app = await startPrivateApp({ work, display, env });
    const { inspectorPort } = app;
    inspector = await waitFor('the inspectable main page', 60, () => connectInspector(inspectorPort, 'index.html'));
    // The page's test hooks exist only with their switch stored: store it and load the page again.
    await inspector.evaluate("localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), true");
    inspector.close();
    inspector = await waitFor('the reloaded main page', 60, async () => {
      const reloaded = await connectInspector(inspectorPort, 'index.html');
      if (await reloaded.evaluate("document.readyState === 'complete' && !!window.__kestrineMainArea").catch(() => false)) return reloaded;
      reloaded.close();
      return null;
    });
    await waitFor('the setup wizard', 180, () => inspector.evaluate('!!document.getElementById("setup-btn-skip")?.offsetParent'));
    await inspector.evaluate('document.getElementById("setup-btn-skip").click()');
    await waitFor('the gateway connection', 120, () => inspector.evaluate('!!(window.__gatewayClient?.isConnected?.() && window.__kestrinePanel?.reloadEntities)'));
    await waitFor('the loading overlay to go', 30, () => inspector.evaluate('document.getElementById("app-loading-overlay")?.classList.contains("hidden") !== false'));
    return { inspector, pid: app.pid, display, stop };
  } catch (error) {
    stop();
    throw error;
  }
}

// A bench's page function may run for many minutes (a 1 MB answer streamed at 200 tokens/s).
const pageCallTimeoutMs = 60 * 60_000;

// `evaluate(fn, arg)` over the inspector, awaiting a promise the function returns.
export function inspectorPage(inspector) {
  const evaluate = async (fn, arg) => {
    const expression = typeof fn === 'function' ? `(${fn})(${arg === undefined ? '' : JSON.stringify(arg)})` : fn;
    const evaluated = await inspector.send('Runtime.evaluate', { expression, returnByValue: false }, pageCallTimeoutMs);
    if (evaluated.wasThrown) throw new Error(`${expression.slice(0, 120)}: ${evaluated.result.description}`);
    const { result } = evaluated;
    if (result.objectId && result.className === 'Promise') {
      const awaited = await inspector.send('Runtime.awaitPromise', { promiseObjectId: result.objectId, returnByValue: true }, pageCallTimeoutMs);
      if (awaited.wasThrown) throw new Error(`${expression.slice(0, 120)}: ${awaited.result.description}`);
      return awaited.result.value;
    }
    if (result.objectId) {
      const value = await inspector.send('Runtime.callFunctionOn', { objectId: result.objectId, functionDeclaration: 'function () { return this; }', returnByValue: true });
      await inspector.send('Runtime.releaseObject', { objectId: result.objectId }).catch(() => {});
      return value.result.value;
    }
    return result.value;
  };
  return { evaluate };
}

const miniBrowser = process.env.KESTRINE_MINIBROWSER ?? '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

// Serves the bench page and its bundle on a free loopback port.
function serveBenchPage(body, bundle, init) {
  const initScript = init ? `<script>${init}</script>` : '';
  const page = `<!doctype html><html><head><meta charset="utf-8">${initScript}<link rel="stylesheet" href="/__conversation__/entry.css"></head>${body}`
    + '<script type="module" src="/__conversation__/entry.js"></script></html>';
  const server = createServer((request, response) => {
    const path = new URL(request.url, 'http://bench').pathname;
    if (path === '/') {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(page);
      return;
    }
    const file = resolve(bundle.outDir, path.replace(/^\/__conversation__\//, ''));
    if (!file.startsWith(bundle.outDir + sep) || !existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': file.endsWith('.css') ? 'text/css' : 'text/javascript; charset=utf-8' }).end(readFileSync(file));
  });
  return new Promise((resolveServer) => server.listen(0, '127.0.0.1', () => resolveServer(server)));
}

// A bare WebKitGTK view (WebKit's own MiniBrowser) under Xvfb, painting as the application's
// views do (no GL compositing), on a page with the bench entry, bundled by the pages' own Vite,
// mounted in `body`; `init`, a script, runs before anything else. Resolves with
// { page, inspector, stop() } once the entry has set `window.kestrineBench`;
// `page.evaluate(fn, arg)` runs fn(arg) in the page.
export async function startWebKitBenchPage({ entry, body, init, width = 1280, height = 900 }) {
  const bundle = await buildConversationBundle({ entry: join(repoRoot, entry) });
  let server;
  let xvfb;
  let browser;
  let inspector;
  const stop = () => {
    inspector?.close();
    if (browser) endProcessTree(browser.pid);
    xvfb?.kill();
    server?.close();
    bundle.remove();
  };
  try {
    server = await serveBenchPage(body, bundle, init);
    let display;
    ({ xvfb, display } = await startDisplay({ screen: `${width}x${height}x24` }));
    const inspectorPort = await freePort();
    const url = `http://127.0.0.1:${server.address().port}/`;
    browser = spawn(miniBrowser, ['--enable-developer-extras=true', url], {
      env: { ...process.env, DISPLAY: display, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`, WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: 'ignore',
    });
    inspector = await waitFor('the inspectable bench page', 60, () => connectInspector(inspectorPort, url));
    const page = inspectorPage(inspector);
    await waitFor('the bench entry', 60, () => page.evaluate('window.kestrineBench !== undefined'));
    return { page, inspector, stop };
  } catch (error) {
    stop();
    throw error;
  }
}
