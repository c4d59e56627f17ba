// Memory over scripted turns in the real GTK application under Xvfb.
//
// The application starts with an empty home and its bundled stand-in gateway; the page is
// driven through WebKit's remote inspector (the hook the GTK tests in tests/e2e use): the
// setup wizard is skipped, a conversation is opened and gets the same 100 scripted turns as in
// the harness bench. After turn 10 and turn 100, with WebKit's garbage collected (Heap.gc):
// the private memory (Private_Dirty) of the application and of its WebKit processes, and the
// page's DOM element count. Printed: each figure after 10 and after 100 turns and their
// ratio, min/median/max over the runs.
//
// Run: node bench/memory/gtk.mjs   (MEMORY_RUNS, MEMORY_TURNS, KESTRINE_EXE; needs Xvfb)

import { spawn } from 'node:child_process';
import { linkSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { freePort, repoRoot } from '../../tests/e2e/support/harness.mjs';
import { connectInspector } from './inspector.mjs';
import { checkpoints, driverSource, logRun, printSummary, reachCheckpoint, runs } from './measure.mjs';
import { descendants, privateMib } from '../support/processes.mjs';

const exe = process.env.KESTRINE_EXE ?? join(repoRoot, 'build/kestrine');
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const groupOf = (name) => {
  if (name === 'kestrine') return 'host';
  if (name.startsWith('WebKit')) return 'WebKit';
  return null;
};

async function waitFor(what, seconds, check) {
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

function startDisplay() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      xvfb.kill();
      reject(new Error('Xvfb named no display within 20 s'));
    }, 20_000);
    xvfb.stdio[3].once('data', (data) => {
      clearTimeout(timer);
      resolve({ xvfb, display: `:${data.toString().trim()}` });
    });
    xvfb.once('error', reject);
  });
}

// The application reads kestrine.yaml beside its executable, and the stand-in takes its port
// from KESTRINE_GATEWAY_PORT: a hard link of the executable in a folder of its own lets both
// name a free port, so parallel runs never meet on the default one.
async function startApplication(work, display, inspectorPort) {
  const home = join(work, 'home');
  mkdirSync(join(home, 'run'), { recursive: true, mode: 0o700 });
  const bin = join(work, 'bin');
  mkdirSync(bin);
  linkSync(exe, join(bin, 'kestrine'));
  const gatewayPort = await freePort();
  writeFileSync(join(bin, 'kestrine.yaml'), `remote:\n  host: 127.0.0.1\n  port: ${gatewayPort}\n`);
  const env = {
    KESTRINE_RESOURCE_DIR: join(dirname(exe), 'resources'),
    ...process.env, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'),
    XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache'),
    WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${inspectorPort}`, STANDIN_DELAY_MS: '2', KESTRINE_GATEWAY_PORT: String(gatewayPort),
  };
  delete env.DBUS_SESSION_BUS_ADDRESS;
  return spawn(join(bin, 'kestrine'), [], { env, stdio: 'ignore' });
}

// Skips the first-start wizard and opens a new conversation through the page's own hooks.
async function openConversation(inspector) {
  await waitFor('the setup wizard', 180, () => inspector.evaluate('!!document.getElementById("setup-btn-skip")?.offsetParent'));
  await inspector.evaluate('document.getElementById("setup-btn-skip").click()');
  await waitFor('the gateway connection', 120, () => inspector.evaluate('!!(window.__gatewayClient?.isConnected?.() && window.__kestrinePanel?.reloadEntities)'));
  await inspector.evaluate(`(async () => {
    const { session } = await window.__gatewayClient.request('sessions.create', { title: 'Memory bench', agentId: 'main' });
    await window.__kestrinePanel.reloadEntities();
    document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: session.id } }));
    window.__memoryBenchSession = session.id;
  })(), true`);
  await waitFor('the new conversation', 30, () => inspector.evaluate('!!window.__memoryBenchSession && window.__kestrinePanel.sidePanel.scope() === window.__memoryBenchSession'));
}

async function measure(inspector, appPid) {
  await inspector.send('Heap.gc');
  await pause(500);
  const memory = privateMib([appPid, ...descendants(appPid)], groupOf);
  return {
    'private MiB (host + WebKit)': memory.host + memory.WebKit,
    'host private MiB': memory.host,
    'WebKit private MiB': memory.WebKit,
    'DOM elements': await inspector.evaluate('document.getElementsByTagName("*").length'),
  };
}

// The gateway runs in a process group of its own, so every process of the run is ended by id.
function endProcessTree(root) {
  for (const pid of [root, ...descendants(root)]) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  }
}

async function oneRun() {
  const work = mkdtempSync(join(tmpdir(), 'kestrine-memory-'));
  let xvfb;
  let app;
  let inspector;
  try {
    let display;
    ({ xvfb, display } = await startDisplay());
    const inspectorPort = await freePort();
    app = await startApplication(work, display, inspectorPort);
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
    await openConversation(inspector);
    await inspector.evaluate(driverSource);
    const atCheckpoint = [];
    for (const checkpoint of checkpoints) {
      await reachCheckpoint(inspector.evaluate, checkpoint);
      atCheckpoint.push(await measure(inspector, app.pid));
      await inspector.evaluate('window.__memoryBench.resume()');
    }
    return Object.fromEntries(Object.keys(atCheckpoint[0]).map((figure) => [figure, atCheckpoint.map((at) => at[figure])]));
  } finally {
    inspector?.close();
    if (app) endProcessTree(app.pid);
    xvfb?.kill();
    rmSync(work, { recursive: true, force: true });
  }
}

const samples = [];
for (let run = 0; run < runs; run += 1) {
  const sample = await oneRun();
  logRun('gtk', run, sample);
  samples.push(sample);
}
printSummary('GTK application under Xvfb', samples, 'private MiB (host + WebKit)');
