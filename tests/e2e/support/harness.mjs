// Starts kestrine-harness and headless chromium for the browser tests.

import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { startLimitMs } from '../../kit/limits.mjs';
import { OwnedProcess, outputTail } from '../../kit/processes.mjs';
import { registerTeardown } from '../../kit/teardown.mjs';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

const addressLine = /^kestrine-harness listening on (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9A-Za-z]+)$/;

export function harnessPath() {
  return process.env.KESTRINE_HARNESS || join(repoRoot, 'build/kestrine-harness');
}

// A port nobody listens on right now.
export function freePort() {
  return new Promise((resolvePort, rejectPort) => {
    const server = createServer();
    server.once('error', rejectPort);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Writes kestrine.yaml into `dir`, naming the gateway on a loopback `port`.
export function writeGatewayConfig(dir, { port, token }) {
  const tokenLine = token ? `  token: ${JSON.stringify(token)}\n` : '';
  writeFileSync(join(dir, 'kestrine.yaml'), `remote:\n  host: 127.0.0.1\n  port: ${port}\n${tokenLine}`);
}

// Runs the harness on a free port with its own empty home folder. The gateway
// it starts (the bundled stand-in) listens on a free port of its own, which the
// harness's configuration names. Resolves once it printed its address; its
// output is read to the end so it never blocks. The home folder and the process
// are registered for teardown as soon as they exist; a start that fails or
// outlasts the start limit stops the harness and says why, with its last lines.
export async function startHarness({ args = [], env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'kestrine-e2e-'));
  const removeHome = () => rmSync(home, { recursive: true, force: true });
  registerTeardown('the harness home folder', { stop: removeHome, kill: removeHome });
  const gatewayPort = await freePort();
  const configDir = join(home, 'config');
  mkdirSync(configDir);
  writeGatewayConfig(configDir, { port: gatewayPort });
  const configArgs = args.includes('--config-dir') ? [] : ['--config-dir', configDir];
  const owned = OwnedProcess.spawn('kestrine-harness', harnessPath(), ['--port', '0', ...configArgs, ...args], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      KESTRINE_GATEWAY_PORT: String(gatewayPort),
      ...env,
    },
  });

  const harness = {
    name: 'kestrine-harness',
    process: owned.child,
    home,
    gatewayPort,
    // Its last lines of output, other than the first address line.
    log: owned.lines,
    async stop() {
      await owned.end();
      removeHome();
    },
  };
  try {
    const [line, origin, port, token] = await owned.waitForLine(addressLine, 'print its address line');
    return Object.assign(harness, { url: line.slice(line.indexOf('http')), origin, port: Number(port), token });
  } catch (error) {
    await harness.stop().catch(() => {});
    throw error;
  }
}

// The address of a page of the harness, as a window `label` of the application opens it.
export function pageUrl(harness, path = '/', { window, query = {} } = {}) {
  const url = new URL(path, harness.origin);
  url.searchParams.set('token', harness.token);
  if (window) url.searchParams.set('window', window);
  for (const [key, value] of Object.entries(query)) url.searchParams.set(key, value);
  return url.href;
}

// Opens `url` in `page` and, when `ready` is given, waits until `ready(arg)` holds in the page,
// each within the start limit. A failure says what it waited for and adds the last lines of
// output of each of `watched` (things with a `name` and a `log`: the harness, a stand-in).
export async function loadPage(page, url, { ready, arg, watched = [] } = {}) {
  let awaited = `loading ${url}`;
  try {
    await page.goto(url, { timeout: startLimitMs });
    if (ready) {
      awaited = `waiting in ${url} for ${ready}`;
      await page.waitForFunction(ready, arg, { timeout: startLimitMs });
    }
  } catch (error) {
    const outputs = watched.map(({ name, log }) => `${name}: ${outputTail(log)}`);
    throw new Error([`${awaited} failed: ${error.message.split('\n')[0]}`, ...outputs].join('\n'));
  }
}

// The command-channel address, for raw calls.
export function ipcUrl(harness, { token = harness.token, window } = {}) {
  const url = new URL('/ipc', harness.origin.replace(/^http/, 'ws'));
  if (token !== null) url.searchParams.set('token', token);
  if (window) url.searchParams.set('window', window);
  return url.href;
}

export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(folder, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not there or not executable: the next folder may have it.
    }
  }
  throw new Error('chromium not found: install it or set CHROMIUM');
}

// Chromium, registered for teardown from the moment its launch begins (playwright itself kills
// it at the process's exit, and ends a launch that fails or outlasts the start limit). Its page
// loads (goto, reload) have the start limit in place of playwright's 30 s.
export function launchBrowser() {
  const launching = chromium.launch({
    executablePath: chromiumPath(),
    timeout: startLimitMs,
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
  const release = registerTeardown('chromium', { stop: () => launching.then((browser) => browser.close(), () => {}) });
  launching.then((browser) => {
    browser.once('disconnected', release);
    // On a loaded machine a page answers late, not wrongly: loads, actions and waits get the
    // start limit instead of playwright's 30 s.
    browser.on('context', (context) => {
      context.setDefaultTimeout(startLimitMs);
      context.setDefaultNavigationTimeout(startLimitMs);
    });
  }, release);
  return launching;
}
