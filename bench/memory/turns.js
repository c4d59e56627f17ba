// Runs in the main page: scripted turns sent through the composer, one after another, each
// waited out until the page is idle again. It stops at each checkpoint (a turn count) until
// the bench has measured and calls `window.__memoryBench.resume()`.
//
// The stand-in picks its script from words in the text: most turns plan, call a tool and
// stream Markdown with a table and code; every tenth asks for an approval, which is allowed.

export function driveTurns({ turns, checkpoints, turnTimeoutMs }) {
  const state = { done: 0, waitingAt: null, error: null, finished: false };
  let resumeCheckpoint = () => {};
  state.resume = () => resumeCheckpoint();
  window.__memoryBench = state;

  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const byId = (id) => document.getElementById(id);
  // Turns far out of view leave the list, so a new answer is told by the last one's id, not by a count.
  const lastAnswer = () => [...document.querySelectorAll('#messages > .message.assistant:not(.streaming)')].at(-1)?.dataset.messageId;
  const idle = () => byId('send-btn')?.dataset.mode !== 'stop' && !byId('typing-indicator');

  async function until(condition, what) {
    const deadline = performance.now() + turnTimeoutMs;
    while (!condition()) {
      if (performance.now() > deadline) throw new Error(`turn ${state.done + 1}: ${what} did not happen within ${turnTimeoutMs} ms`);
      await pause(20);
    }
  }

  const textOf = (n) => {
    if (n % 10 === 5) return `Turn ${n}: write the release note after I approve [approval]`;
    if (n % 4 === 3) return `Turn ${n}: write a short note about the build`;
    return `Turn ${n}: inspect the workspace and show the steps in code [timeline]`;
  };

  async function sendTurn(n) {
    const before = lastAnswer();
    const input = byId('message-input');
    input.value = textOf(n);
    input.dispatchEvent(new Event('input', { bubbles: true }));
    byId('send-btn').click();
    if (n % 10 === 5) {
      await until(() => document.querySelector('.agent-activity-approval-button.allow'), 'the approval prompt');
      document.querySelector('.agent-activity-approval-button.allow').click();
    }
    await until(() => lastAnswer() !== before && idle(), 'the answer');
  }

  (async () => {
    for (let n = 1; n <= turns; n += 1) {
      // Enter within half a second of the previous submit counts as a repeat.
      await pause(550);
      await sendTurn(n);
      state.done = n;
      if (checkpoints.includes(n)) {
        const resumed = new Promise((resolve) => { resumeCheckpoint = resolve; });
        state.waitingAt = n;
        await resumed;
        state.waitingAt = null;
      }
    }
    state.finished = true;
  })().catch((error) => { state.error = error.message; });
  return true;
}
