// Memory over scripted turns in the real GTK application under Xvfb.
//
// The application starts with an empty home and its bundled stand-in gateway; the page is
// driven through WebKit's remote inspector (the hook the GTK tests in tests/e2e use): the
// setup wizard is skipped, a conversation is opened and gets the same 100 scripted turns as in
// the harness bench. At the idle page (started, connected, the conversation open) and after
// turn 10 and turn 100, each after the same 3 s of settling and with nothing collected first
// (the web process gives freed memory back once it has gone quiet): the private memory (Private_Dirty) of
// the application, of its WebKit processes and of the gateway child (counted in the headline
// and printed apart), and the page's DOM element count. Printed: each figure at each reading
// and its ratio to the idle page, min/median/max over the runs.
//
// Run: node bench/memory/gtk.mjs   (MEMORY_RUNS, MEMORY_TURNS, KESTRINE_EXE; needs Xvfb)

import { startGtkApp, waitFor } from '../support/gtk-app.mjs';
import { checkpoints, driverSource, logRun, printSummary, reachCheckpoint, runs } from './measure.mjs';
import { descendants, gatewayProcesses, privateMib } from '../support/processes.mjs';

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Opens a new conversation through the page's own hooks.
async function openConversation(inspector) {
  await inspector.evaluate(`(async () => {
    const { session } = await window.__gatewayClient.request('sessions.create', { title: 'Memory bench', agentId: 'main' });
    await window.__kestrinePanel.reloadEntities();
    document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: session.id } }));
    window.__memoryBenchSession = session.id;
  })(), true`);
  await waitFor('the new conversation', 30, () => inspector.evaluate('!!window.__memoryBenchSession && window.__kestrinePanel.sidePanel.scope() === window.__memoryBenchSession'));
}

// Every process the run started: the application, its WebKit processes and the gateway child
// with its own children. Nothing is collected first: this is what the machine holds once the
// page has been left alone as long at every reading.
async function measure(inspector, appPid) {
  await pause(3000);
  const gateway = new Set(gatewayProcesses(appPid));
  const memory = privateMib([appPid, ...descendants(appPid)], (name, pid) => {
    if (gateway.has(pid)) return 'gateway';
    if (name === 'kestrine') return 'host';
    if (name.startsWith('WebKit')) return 'WebKit';
    return 'other';
  });
  const appMib = memory.host + memory.WebKit;
  return {
    'private MiB (host + WebKit + gateway)': appMib + (memory.gateway ?? 0),
    'private MiB (host + WebKit)': appMib,
    'host private MiB': memory.host,
    'WebKit private MiB': memory.WebKit,
    'gateway private MiB': memory.gateway ?? 0,
    'DOM elements': await inspector.evaluate('document.getElementsByTagName("*").length'),
  };
}

async function oneRun() {
  const app = await startGtkApp({ env: { STANDIN_DELAY_MS: '2' } });
  try {
    const { inspector } = app;
    await openConversation(inspector);
    // The idle page: started, connected, the new conversation open, nothing sent yet.
    const atReading = [await measure(inspector, app.pid)];
    await inspector.evaluate(driverSource);
    for (const checkpoint of checkpoints) {
      await reachCheckpoint(inspector.evaluate, checkpoint);
      atReading.push(await measure(inspector, app.pid));
      await inspector.evaluate('window.__memoryBench.resume()');
    }
    return Object.fromEntries(Object.keys(atReading[0]).map((figure) => [figure, atReading.map((at) => at[figure])]));
  } finally {
    app.stop();
  }
}

const samples = [];
for (let run = 0; run < runs; run += 1) {
  const sample = await oneRun();
  logRun('gtk', run, sample);
  samples.push(sample);
}
printSummary('GTK application under Xvfb', 'the same application idle after start, its new conversation open, nothing collected, every reading after the same 3 s, every process it started counted', samples, 'private MiB (host + WebKit + gateway)');
