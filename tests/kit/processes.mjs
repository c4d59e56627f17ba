// A process a test starts: in a process group of its own, so that it ends with whatever it
// started; registered for teardown the moment it exists; its last lines of output kept for
// failure messages.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { startLimitMs } from './limits.mjs';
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
    const release = registerTeardown(name, { stop: () => this.stop().then(() => this.killGroup()), kill: () => this.killGroup() });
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

  // Sends `signal` and resolves with how it ended. One that outlives the stop limit is killed
  // with its process group.
  async stop(signal = 'SIGTERM') {
    if (this.running) this.child.kill(signal);
    const ended = await Promise.race([this.closed, new Promise((resolve) => setTimeout(resolve, startLimitMs).unref())]);
    if (ended) return ended;
    this.killGroup();
    return withinLimit(this.closed, startLimitMs, `ending ${this.name} after SIGKILL`);
  }

  // Kills the process and whatever else is left in its group, at once.
  killGroup() {
    if (!this.child.pid) return;
    try {
      process.kill(-this.child.pid, 'SIGKILL');
    } catch {
      // The group has ended already.
    }
  }
}
