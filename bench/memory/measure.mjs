// Shared by both settings: the page-side driver as source, its checkpoints, and the printout.

import { driveTurns } from './turns.js';

export const turns = Number(process.env.MEMORY_TURNS ?? 100);
export const runs = Number(process.env.MEMORY_RUNS ?? 3);
// Measured at the idle page (0 turns) and after these; nothing is collected before a reading.
export const checkpoints = [10, turns];
export const readings = [0, ...checkpoints];
// Memory after the last checkpoint against the idle page.
export const goal = 1.3;

export const driverSource = `(${driveTurns})(${JSON.stringify({ turns, checkpoints, turnTimeoutMs: 60_000 })})`;

// Waits through `evaluate` (which gives the JSON value of an expression in the page) until
// the driver stops at `checkpoint`, with an end: a failed turn or a stuck page ends the bench.
export async function reachCheckpoint(evaluate, checkpoint) {
  const deadline = Date.now() + checkpoint * 60_000;
  for (;;) {
    const state = await evaluate('({ done: window.__memoryBench.done, waitingAt: window.__memoryBench.waitingAt, error: window.__memoryBench.error })');
    if (state.error) throw new Error(state.error);
    if (state.waitingAt === checkpoint) return;
    if (Date.now() > deadline) throw new Error(`only ${state.done} turns were done before the time ran out`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const fixed = (value) => (Number.isInteger(value) ? String(value) : value.toFixed(2));
const spread = (values) => `${fixed(Math.min(...values))}/${fixed(median(values))}/${fixed(Math.max(...values))}`;

// `samples` is one { [figure]: [idle, at each checkpoint] } per run.
export function printSummary(setting, reference, samples, headline) {
  console.log(`\n${setting}: idle page -> after ${checkpoints.join(' -> after ')} turns (medians; ratios min/median/max over ${samples.length} runs)`);
  console.log(`reference: ${reference}`);
  for (const figure of Object.keys(samples[0])) {
    const columns = readings.map((_, index) => fixed(median(samples.map((sample) => sample[figure][index]))));
    const ratio = (index) => spread(samples.map((sample) => sample[figure][index] / sample[figure][0]));
    const line = `${figure}: ${columns.join(' -> ')}; after ${checkpoints[0]} / idle ${ratio(1)}, after ${turns} / idle ${ratio(readings.length - 1)}`;
    console.log(figure === headline ? `${line}   (goal <= ${goal})` : line);
  }
}

export const logRun = (setting, run, sample) => console.log(`${setting} run ${run + 1}: ${Object.entries(sample).map(([figure, values]) => `${figure} ${values.map(fixed).join(' -> ')}`).join(', ')}`);
