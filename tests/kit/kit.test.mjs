// The test kit itself: a browser test file whose set-up fails after starting chromium, esbuild
// (the conversation bundle), a stand-in and the harness ends within its bound, reports the
// failure and leaves no process behind; waits on a start fail with what they waited for and the
// process's last lines.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { repoRoot } from '../e2e/support/harness.mjs';
import { startStandIn } from '../e2e/support/standin.mjs';
import { endLeftovers, markVariable, markedProcesses } from './leftovers.mjs';
import { startLimitMs } from './limits.mjs';
import { OwnedProcess } from './processes.mjs';

const fixture = join(repoRoot, 'tests/kit/fixtures/failing-setup.mjs');

// What the fixture starts, as its command lines show it.
const kinds = {
  chromium: /chrom(e|ium)/,
  esbuild: /esbuild.*--service/,
  'the stand-in': /src\/gateway\/start\.ts/,
  'kestrine-harness': /kestrine-harness/,
};
const kindsIn = (processes) => Object.keys(kinds).filter((kind) => processes.some(({ command }) => kinds[kind].test(command)));

// Runs the fixture under node's test runner with `boundMs` as its file limit and a mark of its
// own; resolves with its output, exit code, how long it took, the kinds of process seen running
// under the mark meanwhile and the marked processes left at its end.
async function runFixture(failure, boundMs) {
  const mark = `kit-${randomUUID()}`;
  const started = Date.now();
  const run = OwnedProcess.spawn('the fixture run', process.execPath, ['--test', '--test-reporter=tap', `--test-timeout=${boundMs}`, fixture], {
    env: { ...process.env, NODE_TEST_CONTEXT: undefined, [markVariable]: mark, SETUP_FAILURE: failure },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = [];
  run.lineListeners.add((line) => output.push(line));
  const seen = new Set();
  const watch = setInterval(() => kindsIn(markedProcesses(mark)).forEach((kind) => seen.add(kind)), 100);
  const { code } = await run.closed;
  clearInterval(watch);
  const tookMs = Date.now() - started;
  const left = markedProcesses(mark);
  await endLeftovers(mark);
  return { output: output.join('\n'), code, tookMs, seen: [...seen], left };
}

const count = (output, name) => Number(new RegExp(`^# ${name} (\\d+)$`, 'm').exec(output)?.[1]);
const counts = (output) => ({ failed: count(output, 'fail'), cancelled: count(output, 'cancelled') });

describe('a set-up that fails part-way', () => {
  const cases = [
    // Without teardown the file would wait for its bound; it must end on its own, failed, with
    // the failure of its before hook.
    {
      failure: 'throws',
      boundMs: 2 * startLimitMs,
      report: /failing-setup\.mjs[\s\S]*failureType: 'hookFailed'[\s\S]*the set-up failed on purpose/,
      counts: { failed: 1, cancelled: 0 },
      started: ['chromium', 'esbuild', 'the stand-in'],
    },
    // The runner stops the file at its bound and names it; teardown still ends everything.
    {
      failure: 'hangs',
      boundMs: 15_000,
      report: /failing-setup\.mjs[\s\S]*test timed out after 15000ms/,
      counts: { failed: 0, cancelled: 1 },
      started: ['chromium', 'the stand-in'],
    },
  ];
  for (const { failure, boundMs, report, counts: expected, started } of cases) {
    test(`that ${failure} ends within its bound, reports it and leaves no process`, { timeout: boundMs + 3 * startLimitMs }, async () => {
      const { output, code, tookMs, seen, left } = await runFixture(failure, boundMs);
      assert.match(output, report);
      assert.deepEqual(counts(output), expected, output);
      assert.notEqual(code, 0, output);
      assert.ok(tookMs < boundMs + startLimitMs, `took ${tookMs} ms`);
      assert.deepEqual(started.filter((kind) => !seen.includes(kind)), [], `seen running: ${seen.join(', ')}\n${output}`);
      assert.deepEqual(left, [], `left running:\n${left.map(({ pid, command }) => `${pid} ${command}`).join('\n')}`);
    });
  }
});

describe('a start that does not get there', () => {
  test('names what it waited for and shows the last lines of output', { timeout: 2 * startLimitMs }, async () => {
    const script = 'console.log("first"); console.error("second"); console.log("started"); setTimeout(() => {}, 60_000)';
    const quiet = OwnedProcess.spawn('a quiet process', process.execPath, ['-e', script], { stdio: ['ignore', 'pipe', 'pipe'] });
    await quiet.waitForLine(/^started$/, 'start');
    await assert.rejects(quiet.waitForLine(/^ready$/, 'print "ready"', 1_500), (error) => {
      assert.match(error.message, /^a quiet process did not print "ready" within 1\.5 s; its last lines of output:\n/);
      assert.match(error.message, /first/);
      assert.match(error.message, /second/);
      return true;
    });
    assert.equal((await quiet.stop()).signal, 'SIGTERM');

    await assert.rejects(startStandIn({ env: { KESTRINE_GATEWAY_PORT: '80a' } }), (error) => {
      assert.match(error.message, /^the stand-in ended \(exit code 1\) before it would print its address; its last lines of output:\n/);
      assert.match(error.message, /KESTRINE_GATEWAY_PORT must be a port number/);
      return true;
    });
  });
});
