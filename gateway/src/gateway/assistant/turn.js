import { setTimeout as sleep } from "node:timers/promises";
import { newId } from "../frames.js";
import { appendEvent, appendLog } from "../records.js";

const GUIDANCE_PREFIX = "New user guidance received; it will be applied after the current step:";

// One run of the agent: the ids it is known by, its abort switch and the guidance steered into it.
export class Run {
  constructor(sessionId, submission) {
    this.sessionId = sessionId;
    this.turnId = `turn-${newId()}`;
    this.runId = `run-${newId()}`;
    this.submissionId = submission.submissionId;
    this.frameId = submission.frameId ?? submission.submissionId;
    this.submission = submission;
    this.startedAt = Date.now();
    this.controller = new AbortController();
    this.steering = [];
  }

  get signal() {
    return this.controller.signal;
  }

  ids() {
    return { sessionId: this.sessionId, turnId: this.turnId, runId: this.runId, submissionId: this.submissionId };
  }

  // A reference matches unless it names a different turn, run or submission.
  matches(reference) {
    return ["turnId", "runId", "submissionId"].every((key) => !reference[key] || reference[key] === this[key]);
  }

  activeTurn() {
    return { turnId: this.turnId, runId: this.runId, submissionId: this.submissionId, startedAt: this.startedAt };
  }
}

// The frames one run emits: numbered agent events, progress events, and paced pauses.
export class Turn {
  constructor(run, services) {
    this.run = run;
    this.services = services;
    this.seq = 0;
    this.items = 0;
  }

  get flags() {
    return this.run.submission.flags;
  }

  agentEvent(type, fields = {}) {
    const event = {
      version: 1,
      eventId: newId(),
      ...this.run.ids(),
      seq: this.seq++,
      timestamp: Date.now(),
      type,
      ...fields,
    };
    appendEvent(this.services.store, this.run.sessionId, event);
    this.services.hub.broadcast("agent.event", event);
  }

  item(type, item) {
    this.agentEvent(type, { item });
  }

  nextItemId(prefix) {
    this.items += 1;
    return `${prefix}-${this.items}`;
  }

  progress(type, fields) {
    this.services.hub.broadcast("chat.progress", { type, ...this.run.ids(), ...fields }, this.run.frameId);
  }

  log(tool, args, resultSummary) {
    appendLog(this.services.store, this.run.sessionId, { tool, args, resultSummary, turnId: this.run.turnId });
  }

  // Every pause is a step boundary: the run can be stopped there and takes in steered guidance.
  async pause(factor = 1) {
    const base = this.flags.slow ? this.services.timing.slowMs : this.services.timing.delayMs;
    await sleep(base * factor, undefined, { signal: this.run.signal });
    this.applySteering();
  }

  // Waits for something outside the run, giving up when the run is stopped.
  wait(promise) {
    const { signal } = this.run;
    if (signal.aborted) return Promise.reject(signal.reason);
    return new Promise((resolve, reject) => {
      const abort = () => reject(signal.reason);
      signal.addEventListener("abort", abort, { once: true });
      promise.then((value) => {
        signal.removeEventListener("abort", abort);
        resolve(value);
      }, reject);
    });
  }

  applySteering() {
    for (const text of this.run.steering.splice(0)) {
      const now = Date.now();
      this.item("item.completed", {
        id: this.nextItemId("guidance"),
        kind: "commentary",
        status: "completed",
        title: `${GUIDANCE_PREFIX} ${text}`,
        startedAt: now,
        completedAt: now,
      });
    }
  }
}
