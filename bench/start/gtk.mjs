// Start-up in the GTK window, as a person waits for it: the application's conversation list
// drawn, against a bare WebKitGTK window's first host call (`build/bench_ipc --bare-window`,
// the reference of bench/ipc). Each start gets a display of its own; the two take turns,
// each going first in every other round. The application is a private copy on free gateway
// and plug-in ports; its first start (fresh home: the gateway is unpacked, the add-ins
// copied, the certificate made) comes first, then BENCH_ROUNDS (default 5) repeat starts on
// that home. The setup wizard is off (STANDIN_SETUP_DONE=1), so the list is what shows.
//
// Beside it, when the application's gateway first takes a connection (a loopback connect every
// 10 ms from here, as the host's own readiness probe does): the page cannot draw the list
// before that, so it is the floor under the list's time.
//
// "Drawn" is the page's own user-timing mark "kestrine:conversation-list-drawn", set in the
// frame after the first full list rendered; its time (the page's time origin plus the mark)
// is read over WebKit's inspector once the start is over, so reading it costs the start
// nothing. Both clocks are the wall clock of this machine.
//
// Run: node bench/start/gtk.mjs   (after scripts/build; needs Xvfb; KESTRINE_EXE picks the
// application, BENCH_IPC the reference program)

import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { connectInspector } from '../memory/inspector.mjs';
import { ratioSummary } from '../panel/terminal-bench-parts.mjs';
import { startDisplay, startPrivateApp } from '../support/private-app.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? 5);
const bareProgram = process.env.BENCH_IPC ?? join(repoRoot, 'build/bench_ipc');
const limitMs = 120_000;
const quietMs = 4000;  // the inspector is first asked after this, so that it does not load the start

async function withDisplay(run) {
  const { xvfb, display } = await startDisplay();
  try {
    return await run(display);
  } finally {
    xvfb.kill();
  }
}

// Milliseconds from the spawn to the bare window's first host call (its line on stderr).
function bareStart(work) {
  return withDisplay((display) => new Promise((resolve, reject) => {
    const home = join(work, `bare-${Date.now()}`);
    const env = { ...process.env, DISPLAY: display, HOME: home, XDG_RUNTIME_DIR: join(home, 'run'),
      XDG_DATA_HOME: join(home, '.local/share'), XDG_CONFIG_HOME: join(home, '.config'), XDG_CACHE_HOME: join(home, '.cache') };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const startedAt = Date.now();
    const bare = spawn(bareProgram, ['--bare-window'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    const timer = setTimeout(() => { bare.kill('SIGKILL'); reject(new Error('the bare window made no host call')); }, limitMs);
    let seen = '';
    bare.stderr.on('data', (data) => {
      seen += data;
      if (!seen.includes('bare: posted')) return;
      clearTimeout(timer);
      const elapsed = Date.now() - startedAt;
      bare.once('exit', () => resolve(elapsed));
      bare.kill('SIGTERM');
    });
    bare.once('error', reject);
  }));
}

async function listDrawnAt(app) {
  const deadline = Date.now() + limitMs;
  await sleep(quietMs);
  for (;;) {
    let inspector;
    try {
      inspector = await connectInspector(app.inspectorPort, 'index.html');
      const drawnAt = await inspector.evaluate(`(() => {
        const mark = performance.getEntriesByName('kestrine:conversation-list-drawn')[0];
        return mark ? performance.timeOrigin + mark.startTime : null;
      })()`);
      if (drawnAt) return drawnAt;
    } catch {
      // the page is not there yet
    } finally {
      inspector?.close();
    }
    if (Date.now() > deadline) throw new Error('the conversation list was not drawn');
    await sleep(500);
  }
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = connect(port, '127.0.0.1');
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

// Epoch ms of the first accepted connection, or null once `stopped()` says so.
async function listeningAt(port, stopped) {
  while (!stopped()) {
    if (await accepts(port)) return Date.now();
    await sleep(10);
  }
  return null;
}

// Milliseconds from the spawn to the conversation list drawn and to the gateway listening.
function appStart(work, home) {
  return withDisplay(async (display) => {
    const app = await startPrivateApp({ work, display, home, env: { STANDIN_SETUP_DONE: '1' } });
    let over = false;
    const listening = listeningAt(app.gatewayPort, () => over);
    try {
      const drawn = (await listDrawnAt(app)) - app.startedAt;
      return { drawn, listening: (await listening) - app.startedAt };
    } finally {
      over = true;
      await app.stop();
    }
  });
}

const work = mkdtempSync(join(tmpdir(), 'kestrine-start-bench-'));
try {
  console.log('reference: a bare WebKitGTK window\'s first host call (build/bench_ipc --bare-window), each start on its own display, the two taking turns at going first');
  const home = join(work, 'home');
  const first = await appStart(work, home);
  const firstBare = await bareStart(work);
  console.log(`first start: conversation list drawn ${first.drawn.toFixed(0)} ms (gateway listening ${first.listening.toFixed(0)} ms); bare window's first host call ${firstBare.toFixed(0)} ms; ratio ${(first.drawn / firstBare).toFixed(2)}`);
  const ratios = [];
  const floors = [];
  for (let round = 1; round <= rounds; round += 1) {
    const order = round % 2 ? ['app', 'bare'] : ['bare', 'app'];
    const times = {};
    for (const side of order) times[side] = side === 'app' ? await appStart(work, home) : await bareStart(work);
    ratios.push(times.app.drawn / times.bare);
    floors.push(times.app.listening / times.bare);
    console.log(`  repeat start ${round}: list drawn ${times.app.drawn.toFixed(0)} ms (gateway listening ${times.app.listening.toFixed(0)} ms); bare window's first host call ${times.bare.toFixed(0)} ms; ratio ${(times.app.drawn / times.bare).toFixed(2)}`);
  }
  console.log(`  ${ratioSummary('ratio list drawn / bare first call', ratios)}`);
  console.log(`  ${ratioSummary('ratio gateway listening / bare first call', floors)}`);
} finally {
  rmSync(work, { recursive: true, force: true, maxRetries: 5 });
}
