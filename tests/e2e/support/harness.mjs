// Starts kestrine-harness and headless chromium for the browser tests.

import { spawn } from 'node:child_process';
import { accessSync, constants, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

const addressLine = /^kestrine-harness listening on (http:\/\/127\.0\.0\.1:(\d+))\/\?token=([0-9A-Za-z]+)$/;
const keptLogLines = 200;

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
// output is read to the end so it never blocks.
export async function startHarness({ args = [], env = {} } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'kestrine-e2e-'));
  const gatewayPort = await freePort();
  const configDir = join(home, 'config');
  mkdirSync(configDir);
  writeGatewayConfig(configDir, { port: gatewayPort });
  const configArgs = args.includes('--config-dir') ? [] : ['--config-dir', configDir];
  const child = spawn(harnessPath(), ['--port', '0', ...configArgs, ...args], {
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
  const log = [];
  const keep = (line) => {
    log.push(line);
    if (log.length > keptLogLines) log.shift();
  };
  createInterface({ input: child.stderr }).on('line', keep);
  const exited = new Promise((resolveExit) => child.once('exit', (code, signal) => resolveExit({ code, signal })));

  const harness = {
    process: child,
    home,
    gatewayPort,
    log,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };

  return new Promise((resolveStart, rejectStart) => {
    child.once('error', (error) => {
      rmSync(home, { recursive: true, force: true });
      rejectStart(new Error(`cannot start ${harnessPath()}: ${error.message}`));
    });
    exited.then(({ code, signal }) => {
      rejectStart(new Error(`kestrine-harness ended (${signal ?? code}) before its address line:\n${log.join('\n')}`));
    });
    createInterface({ input: child.stdout }).on('line', (line) => {
      const match = harness.origin ? null : addressLine.exec(line);
      if (!match) return keep(line);
      Object.assign(harness, { url: line.slice(line.indexOf('http')), origin: match[1], port: Number(match[2]), token: match[3] });
      resolveStart(harness);
    });
  });
}

// The address of a page of the harness, as a window `label` of the application opens it.
export function pageUrl(harness, path = '/', { window, query = {} } = {}) {
  const url = new URL(path, harness.origin);
  url.searchParams.set('token', harness.token);
  if (window) url.searchParams.set('window', window);
  for (const [key, value] of Object.entries(query)) url.searchParams.set(key, value);
  return url.href;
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

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: [
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      '--disable-quic',
    ],
  });
}
