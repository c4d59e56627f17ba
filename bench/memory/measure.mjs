// Shared by both settings: the page-side driver as source, its checkpoints, and the printout.

import { driveTurns } from './turns.js';

export const turns = Number(process.env.MEMORY_TURNS ?? 100);
export const runs = Number(process.env.MEMORY_RUNS ?? 3);
export const checkpoints = [10, turns];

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

// `samples` is one { [figure]: [atFirst, atLast] } per run.
export function printSummary(setting, samples, headline) {
  console.log(`\n${setting}: after ${checkpoints[0]} turns -> after ${checkpoints[1]} turns (min/median/max over ${samples.length} runs)`);
  for (const figure of Object.keys(samples[0])) {
    const ratios = samples.map((sample) => sample[figure][1] / sample[figure][0]);
    const firsts = samples.map((sample) => sample[figure][0]);
    const lasts = samples.map((sample) => sample[figure][1]);
    const line = `${figure}: ${fixed(median(firsts))} -> ${fixed(median(lasts))}, ratio ${fixed(Math.min(...ratios))}/${fixed(median(ratios))}/${fixed(Math.max(...ratios))}`;
    console.log(figure === headline ? `${line}   (goal <= 1.2)` : line);
  }
}

export const logRun = (setting, run, sample) => console.log(`${setting} run ${run + 1}: ${Object.entries(sample).map(([figure, [first, last]]) => `${figure} ${fixed(first)} -> ${fixed(last)}`).join(', ')}`);
