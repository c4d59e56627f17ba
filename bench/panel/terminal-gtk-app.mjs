// The real GTK application under a private Xvfb display with a window manager, driven for the
// terminal benches: page state is read and scripts run over WebKit's remote inspector (which
// the application's WebKit opens when WEBKIT_INSPECTOR_HTTP_SERVER is set), keys come through
// xdotool, memory is read from /proc.
//
//   startTerminalApp({ directory, home })  starts Xvfb, openbox and a private copy of the
//       application (free gateway and plug-in ports, bench/support/private-app.mjs) on `home`,
//       skips the first-start wizard, opens a project session whose workspace is `directory`
//       with a terminal pane, and waits until its shell runs. Resolves with
//       { evaluate(expression), waitFor(expression, seconds), typeInPane(command), stage, pid, stop() };
//       typeInPane types the command and resolves with a function that presses Enter.
//   privateMemory(pid)  Private_Dirty in MiB of the process and of each WebKit web process below it.
//   memoryReading(pid)  { ui, web, gateway } in MiB: web summed over the web processes, gateway
//       over the gateway child and its children.
//   memoryPeakDuring(pid, work)  runs work() while sampling memoryReading every 100 ms; resolves
//       with { result, peak: { ui, web, gateway } }.

import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { createRequire } from 'node:module';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';
import { descendants, gatewayProcesses, privateKib, processName } from '../support/processes.mjs';
import { startDisplay, startPrivateApp } from '../support/private-app.mjs';

const require = createRequire(join(repoRoot, 'tests/e2e/package.json'));
const WebSocket = require('ws');

// One inspector connection to the main page, kept open for the whole run.
async function connectInspector(port) {
  const base = `127.0.0.1:${port}`;
  const pattern = /class="targeturl">([^<]*)<\/div>.*?ws=' \+ window\.location\.host \+ '([^']+)'/g;
  const html = await (await fetch(`http://${base}/`)).text();
  const target = [...html.matchAll(pattern)].find((match) => match[1].includes('index.html'));
  if (!target) throw new Error('the main page is not among the inspector targets');
  const socket = new WebSocket(`ws://${base}${target[2]}`);
  const replies = new Map();
  let targetId = null;
  let nextId = 1;
  const ready = new Promise((resolve, reject) => {
    socket.on('error', reject);
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.method === 'Target.targetCreated' && targetId === null) {
        targetId = message.params.targetInfo.targetId;
        resolve();
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(message.params.message);
        replies.get(reply.id)?.(reply);
        replies.delete(reply.id);
      }
    });
  });
  await ready;
  const evaluate = (expression) => new Promise((resolve, reject) => {
    const id = nextId++;
    const timer = setTimeout(() => reject(new Error(`no answer within 60 s to ${expression.slice(0, 80)}`)), 60_000);
    replies.set(id, (reply) => {
      clearTimeout(timer);
      const { result, wasThrown } = reply.result ?? {};
      if (reply.error || wasThrown) reject(new Error(JSON.stringify(reply.error ?? result)));
      else resolve(result?.value);
    });
    const inner = { id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } };
    socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId, message: JSON.stringify(inner) } }));
  });
  return { evaluate, close: () => socket.close() };
}

async function until(check, seconds, what) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const value = await check().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen within ${seconds} s`);
    await sleep(200);
  }
}

function run(display, command, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'ignore'] });
    let output = '';
    child.stdout.on('data', (data) => { output += data; });
    child.once('error', reject);
    child.once('exit', (code) => (code === 0 ? resolve(output) : reject(new Error(`${command} ${args.join(' ')} failed`))));
  });
}

export async function startTerminalApp({ directory, home }) {
  const started = [];
  const stop = async () => {
    for (const child of started.reverse()) await child.kill('SIGKILL');
    await sleep(200);
  };
  try {
    const { xvfb, display } = await startDisplay({ screen: '1600x1000x24' });
    started.push(xvfb);
    started.push(spawn('openbox', [], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' }));
    // A private copy on free gateway and plug-in ports, so that it never meets another run.
    const app = await startPrivateApp({ work: dirname(home), home, display, env: { SHELL: '/bin/bash' } });
    started.push({ kill: () => app.stop() });
    const port = app.inspectorPort;

    const first = await until(() => connectInspector(port), 60, 'the main page opening to the inspector');
    // The page's test hooks exist only with their switch stored: store it and load the page again.
    await first.evaluate("localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), true");
    first.close();
    const inspector = await until(async () => {
      const reloaded = await connectInspector(port);
      if (await reloaded.evaluate("document.readyState === 'complete' && !!window.__kestrineMainArea").catch(() => false)) return reloaded;
      reloaded.close();
      return null;
    }, 60, 'the main page loaded again with its test hooks');
    const { evaluate } = inspector;
    const waitFor = (expression, seconds) => until(() => evaluate(expression), seconds, expression.slice(0, 80));
    await waitFor('!!window.__gatewayClient?.isConnected?.()', 60);
    await waitFor(`(() => { const skip = document.getElementById('setup-btn-skip');
      if (skip?.offsetParent) { skip.click(); return false; } return !!window.__kestrinePanel?.reloadEntities; })()`, 60);
    await waitFor(`document.getElementById('app-loading-overlay')?.classList.contains('hidden') !== false`, 30);
    const sessionId = await evaluate(`(async () => {
      const client = window.__gatewayClient;
      const { agent } = await client.request('agents.create', { kind: 'project', name: 'Terminal bench', workspace: ${JSON.stringify(directory)} });
      const { session } = await client.request('sessions.create', { title: 'Terminal bench', agentId: agent.id });
      await window.__kestrinePanel.reloadEntities();
      window.__terminalBenchSession = session.id;
    })(), 1`).then(() => waitFor('window.__terminalBenchSession', 20));
    await evaluate(`document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: ${JSON.stringify(sessionId)} } })), 1`);
    await waitFor(`window.__kestrinePanel.sidePanel.scope() === ${JSON.stringify(sessionId)}`, 20);
    await waitFor(`(() => { const panel = document.getElementById('artifacts-panel');
      if (panel.classList.contains('collapsed')) { document.getElementById('artifacts-toggle').click(); return false; }
      return !panel.getAnimations().length; })()`, 20);
    const paneId = await evaluate(`window.__kestrinePanel.sidePanel.open('terminal').id`);
    const stage = `.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-stage`;
    const status = `document.querySelector('.panel-pane-body[data-pane-id="${paneId}"] .terminal-pane-status')?.textContent ?? ''`;
    // "Running · folder" in either language.
    await waitFor(`(${status}).endsWith(' · ' + ${JSON.stringify(directory)})`, 30).catch(async (error) => {
      throw new Error(`${error.message}; the pane says: ${await evaluate(status)}`);
    });

    const window = (await run(display, 'xdotool', ['search', '--pid', String(app.pid), '--onlyvisible', '--name', '.'])).trim().split('\n')[0];
    const geometry = await run(display, 'xdotool', ['getwindowgeometry', '--shell', window]);
    const origin = Object.fromEntries(geometry.trim().split('\n').map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    const centre = await evaluate(`(() => { const r = document.querySelector('${stage}').getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]; })()`);
    await run(display, 'xdotool', ['mousemove', String(origin.X + centre[0]), String(origin.Y + centre[1]), 'click', '1']);

    // Enter is pressed apart, so that a watcher can be set between.
    const typeInPane = async (command) => {
      await run(display, 'xdotool', ['type', '--delay', '5', command]);
      return () => run(display, 'xdotool', ['key', 'Return']);
    };
    return { evaluate, waitFor, typeInPane, stage, pid: app.pid, stop: async () => { inspector.close(); await stop(); } };
  } catch (error) {
    await stop();
    throw error;
  }
}

const isWebProcess = (pid) => processName(pid).startsWith('WebKitWebProces');

export function privateMemory(pid) {
  return { ui: privateKib(pid) / 1024, web: descendants(pid).filter(isWebProcess).map((child) => privateKib(child) / 1024) };
}

// The UI process, the sum over its web processes, and the gateway with its children.
export function memoryReading(pid) {
  const { ui, web } = privateMemory(pid);
  const gateway = gatewayProcesses(pid).reduce((sum, child) => sum + privateKib(child) / 1024, 0);
  return { ui, web: web.reduce((sum, value) => sum + value, 0), gateway };
}

export async function memoryPeakDuring(pid, work) {
  const peak = { ui: 0, web: 0, gateway: 0 };
  const sample = () => {
    const now = memoryReading(pid);
    for (const part of Object.keys(peak)) peak[part] = Math.max(peak[part], now[part]);
  };
  sample();
  const sampler = setInterval(sample, 100);
  try {
    return { result: await work(), peak };
  } finally {
    clearInterval(sampler);
  }
}
