// Processes that a test run started and that still run. A run marks its environment with
// KESTRINE_TEST_RUN=<mark>; every process it starts inherits the mark, even one that left its
// parent's process group or was handed to init.
//
//   node tests/kit/leftovers.mjs MARK
// waits up to the start limit for the marked processes to end, then prints one line per process
// still running ("PID COMMAND LINE (in FOLDER)"), kills those and exits 1; exits 0 when none is
// left.

import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { setTimeout as delay } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { startLimitMs } from './limits.mjs';

export const markVariable = 'KESTRINE_TEST_RUN';

// [{ pid, command, folder }] of the processes (other than this one) whose environment holds the mark.
export function markedProcesses(mark) {
  const wanted = `${markVariable}=${mark}`;
  const found = [];
  for (const name of readdirSync('/proc')) {
    const pid = Number(name);
    if (!Number.isInteger(pid) || pid === process.pid) continue;
    try {
      if (!readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(wanted)) continue;
      const command = readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').filter(Boolean).join(' ');
      // A zombie has ended; it waits only for its parent to collect it.
      if (command) found.push({ pid, command, folder: readlinkSync(`/proc/${pid}/cwd`) });
    } catch {
      // Ended while listed, or not ours to read.
    }
  }
  return found;
}

// The marked processes still running once those that are ending have had the start limit to
// end; kills them.
export async function endLeftovers(mark) {
  const deadline = Date.now() + startLimitMs;
  let left = markedProcesses(mark);
  while (left.length && Date.now() < deadline) {
    await delay(200);
    left = markedProcesses(mark);
  }
  for (const { pid } of left) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // Ended in the meantime.
    }
  }
  return left;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const left = await endLeftovers(process.argv[2]);
  for (const { pid, command, folder } of left) console.log(`${pid} ${command.slice(0, 300)} (in ${folder})`);
  process.exitCode = left.length ? 1 : 0;
}
