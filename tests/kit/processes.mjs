// A process a test starts: in a process group of its own, so that it ends with whatever it
// started; registered for teardown the moment it exists; its last lines of output kept for
// failure messages.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { setTimeout as delay } from 'node:timers/promises';
import { startLimitMs, stopLimitMs } from './limits.mjs';
import { registerTeardown, withinLimit } from './teardown.mjs';

const keptLines = 200;
const tailLines = 40;

// "its last lines of output: ..." of a process's kept `lines`, for a failure message.
export function outputTail(lines) {
  return lines.length ? `its last lines of output:\n${lines.slice(-tailLines).join('\n')}` : 'it printed nothing';
}

export class OwnedProcess {
  // `name` says what it is in failure messages ("the stand-in", "kestrine-harness").
  static spawn(name, command, args, options = {}) {
    return new OwnedProcess(name, spawn(command, args, { ...options, detached: true }));
  }

  constructor(name, child) {
    this.name = name;
    this.child = child;
    // The last lines of its standard output and error, as they came.
    this.lines = [];
    this.lineListeners = new Set();
    for (const stream of [child.stdout, child.stderr]) {
      if (stream) createInterface({ input: stream, crlfDelay: Infinity }).on('line', (line) => this.keep(line));
    }
    child.once('error', (error) => { this.startError = error; });
    // Once it and everything holding its output have ended.
    this.closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
    const release = registerTeardown(name, { stop: () => this.end().finally(() => this.killGroup()), kill: () => this.killGroup() });
    this.closed.then(release);
  }

  get running() {
    return this.child.exitCode === null && this.child.signalCode === null && !this.startError;
  }

  keep(line) {
    this.lines.push(line);
    if (this.lines.length > keptLines) this.lines.shift();
    for (const listener of this.lineListeners) listener(line);
  }

  // Resolves with the match of the first line of output that matches `pattern`, and takes that
  // line out of `lines`. Rejects when the process ends first or `limitMs` passes, with a message
  // saying what it waited for (`what`, as in "print its address") and the last lines of output.
  waitForLine(pattern, what, limitMs = startLimitMs) {
    const take = (index) => pattern.exec(this.lines.splice(index, 1)[0]);
    const known = this.lines.findIndex((line) => pattern.test(line));
    if (known >= 0) return Promise.resolve(take(known));
    return new Promise((resolve, reject) => {
      const settle = (finish, value) => {
        clearTimeout(timer);
        this.lineListeners.delete(listener);
        finish(value);
      };
      const listener = (line) => {
        if (pattern.test(line)) settle(resolve, take(this.lines.lastIndexOf(line)));
      };
      const timer = setTimeout(() => {
        settle(reject, new Error(`${this.name} did not ${what} within ${limitMs / 1000} s; ${outputTail(this.lines)}`));
      }, limitMs);
      this.lineListeners.add(listener);
      this.closed.then(({ code, signal }) => {
        const how = this.startError ? `could not start: ${this.startError.message}` : `ended (${signal ?? `exit code ${code}`})`;
        settle(reject, new Error(`${this.name} ${how} before it would ${what}; ${outputTail(this.lines)}`));
      });
    });
  }

  // Sends `signal` to the process itself and resolves with how it ended. One that outlives the
  // stop limit is killed with its process group, and the stop fails saying so.
  async stop(signal = 'SIGTERM') {
    if (this.running) this.child.kill(signal);
    return this.settle(signal);
  }

  // Ends the process and its group: SIGTERM to all of them, as an interrupt reaches a terminal's
  // job, so that a wrapper (tsx) that has not yet set up its relay cannot leave its child
  // behind; SIGKILL once the stop limit has passed, which fails the stop.
  async end() {
    this.signalGroup('SIGTERM');
    return this.settle('SIGTERM');
  }

  async settle(signal) {
    const ended = await Promise.race([this.closed, delay(stopLimitMs, null, { ref: false })]);
    if (ended) return ended;
    this.killGroup();
    await withinLimit(this.closed, stopLimitMs, `ending ${this.name} after SIGKILL`);
    throw new Error(`${this.name} did not end within ${stopLimitMs / 1000} s of ${signal}: its process group was killed; ${outputTail(this.lines)}`);
  }

  // Kills the process and whatever else is left in its group, at once.
  killGroup() {
    this.signalGroup('SIGKILL');
  }

  signalGroup(signal) {
    if (!this.child.pid) return;
    try {
      process.kill(-this.child.pid, signal);
    } catch {
      // The group has ended already.
    }
  }
}
