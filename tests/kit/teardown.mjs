// Everything a test starts (a process, a browser, a temporary folder) is registered here the
// moment it exists, so that it ends however the test file ends: in the root `after` hook this
// module adds under node's test runner, when the runner stops the file at its time limit
// (SIGTERM), on an interrupt, or at the process's exit.

import { after } from 'node:test';
import { startLimitMs } from './limits.mjs';

const running = new Set();
// Set once the file's teardown has begun: what registers after it (a start still under way when
// its set-up failed) is ended at once.
let ending = false;

// `stop` ends it in order (it may be async); `kill` ends it at once and synchronously, for the
// process's exit. Returns the function that takes it off the list once it has ended otherwise.
export function registerTeardown(name, { stop, kill = () => {} }) {
  const entry = { name, stop, kill };
  running.add(entry);
  if (ending) setImmediate(() => stopStarted().catch((error) => console.error(error.message)));
  return () => running.delete(entry);
}

// A listening `net` or `http` server: teardown closes it with its open connections.
export function registerServer(name, server) {
  const release = registerTeardown(name, {
    stop: () => new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections?.();
    }),
  });
  server.once('close', release);
  return server;
}

// Ends everything still registered, newest first. Each stop has the stop limit; one that fails
// or overruns is killed, and the failures are reported together at the end.
export async function stopStarted() {
  const failures = [];
  for (const entry of [...running].reverse()) {
    running.delete(entry);
    try {
      await withinLimit(Promise.resolve().then(entry.stop), startLimitMs, `stopping ${entry.name}`);
    } catch (error) {
      failures.push(error.message);
      entry.kill();
    }
  }
  if (failures.length) throw new Error(`teardown: ${failures.join('\n')}`);
}

// Starts several things at once, as `{ name: promise }`, and resolves with `{ name: value }`
// once all have started. When one fails it still waits for the others (each registered itself,
// so teardown ends them), then rejects with the first failure.
export async function startAll(starts) {
  const names = Object.keys(starts);
  const outcomes = await Promise.allSettled(Object.values(starts));
  const failed = outcomes.find((outcome) => outcome.status === 'rejected');
  if (failed) throw failed.reason;
  return Object.fromEntries(names.map((name, index) => [name, outcomes[index].value]));
}

// Settles like `promise`, or rejects with "`what` took longer than N s" once `ms` have passed.
export function withinLimit(promise, ms, what) {
  let timer;
  const expired = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took longer than ${ms / 1000} s`)), ms);
  });
  return Promise.race([promise, expired]).finally(() => clearTimeout(timer));
}

async function endOfFile() {
  ending = true;
  await stopStarted();
}

function killAll() {
  for (const entry of running) entry.kill();
  running.clear();
}

const signalNumbers = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };
for (const [signal, number] of Object.entries(signalNumbers)) {
  process.once(signal, () => {
    if (running.size) console.error(`${signal}: ending ${[...running].map((entry) => entry.name).join(', ')}`);
    endOfFile()
      .catch((error) => console.error(error.message))
      .finally(() => process.exit(128 + number));
  });
}
process.once('exit', killAll);

// Under node's test runner the file ends what it started even when a set-up failed part-way.
if (process.env.NODE_TEST_CONTEXT || /\.test\.m?js$/.test(process.argv[1] ?? '')) after(endOfFile);
