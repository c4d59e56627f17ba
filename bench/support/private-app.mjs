// A private copy of the real GTK application for the GTK benches: a hard link of the
// executable in a folder of its own, whose kestrine.yaml (and the app data folder's) put its
// gateway on a free port, its plug-in server on free ports (a test-only switch), its own home
// and runtime folder (so it never hands over to another running copy), and WebKit's remote
// inspector on a free port.
//
//   startDisplay()  Xvfb on a free display: { xvfb, display }
//   startPrivateApp({ exe, work, display, home, env })  { process, pid, startedAt (epoch ms
//       just before the spawn), gatewayPort, gatewayUrl, inspectorPort, home, stop() }; `env`
//       adds to the application's environment; stop() ends the application and every process
//       below it.

import { spawn } from 'node:child_process';
import { copyFileSync, linkSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort, repoRoot } from '../../tests/e2e/support/harness.mjs';
import { descendants } from './processes.mjs';

export const defaultExecutable = process.env.KESTRINE_EXE ?? join(repoRoot, 'build/kestrine');

export function startDisplay({ screen = '1280x800x24' } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      xvfb.kill();
      reject(new Error('Xvfb named no display within 20 s'));
    }, 20_000);
    xvfb.stdio[3].once('data', (data) => {
      clearTimeout(timer);
      resolve({ xvfb, display: `:${String(data).trim()}` });
    });
    xvfb.once('error', reject);
  });
}

function signal(pids, name) {
  for (const pid of pids) {
    try {
      process.kill(pid, name);
    } catch {
      // already gone
    }
  }
}

// `home` may be given to start again on the same home (a repeat start).
export async function startPrivateApp({ exe = defaultExecutable, work, display, home = join(work, 'home'), env = {}, stdio = 'ignore' }) {
  const bin = join(work, 'bin');
  const copy = join(bin, 'kestrine');
  mkdirSync(bin, { recursive: true });
  try {
    linkSync(exe, copy);
  } catch (error) {
    if (error.code === 'EXDEV') copyFileSync(exe, copy);
    else if (error.code !== 'EEXIST') throw error;
  }
  const [gatewayPort, httpsPort, httpPort, inspectorPort] = [await freePort(), await freePort(), await freePort(), await freePort()];
  const dataDir = join(home, '.local/share/com.kestrine.app');
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(join(home, 'run'), { recursive: true, mode: 0o700 });
  writeFileSync(join(bin, 'kestrine.yaml'), `remote:\n  host: 127.0.0.1\n  port: ${gatewayPort}\n`);
  writeFileSync(join(dataDir, 'kestrine.yaml'), `gateway:\n  host: 127.0.0.1\n  port: ${gatewayPort}\n`);
  const appEnv = {
    KESTRINE_RESOURCE_DIR: join(dirname(exe), 'resources'),
    ...process.env,
    DISPLAY: display,
    HOME: home,
    XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_CACHE_HOME: join(home, '.cache'),
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`,
    KESTRINE_GATEWAY_PORT: String(gatewayPort),
    KESTRINE_TEST_PLUGIN_PORTS: `${httpsPort},${httpPort}`,
    ...env,
  };
  for (const name of ['DBUS_SESSION_BUS_ADDRESS', 'KESTRINE_IPC_LOG', 'KESTRINE_FRAME_LOG']) if (!(name in env)) delete appEnv[name];
  const startedAt = Date.now();
  const child = spawn(copy, [], { env: appEnv, stdio });
  // The application ends its gateway and WebKit helpers itself; what is left after 10 s is
  // killed (taken before, since the helpers of an ended process have no parent to be found by).
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    const tree = [child.pid, ...descendants(child.pid)];
    signal([child.pid], 'SIGTERM');
    for (let waited = 0; waited < 10_000 && child.exitCode === null && child.signalCode === null; waited += 100) await sleep(100);
    signal(tree, 'SIGKILL');
  };
  return {
    process: child, pid: child.pid, startedAt, gatewayPort, gatewayUrl: `ws://127.0.0.1:${gatewayPort}`, inspectorPort, home, stop,
  };
}
