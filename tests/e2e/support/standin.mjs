// The stand-in gateway as a real process on a free port, a configuration folder that
// points the harness at it, and its frame log.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { StandInProcess, temporaryDirectory } from '../../../gateway/testkit/standin.js';
import { writeGatewayConfig } from './harness.mjs';

// `env` adds to the stand-in's environment (a token, faults). Setup counts as done unless
// `setupRequired` is set, so the first-start wizard covers the page only in its own tests.
export async function startStandIn({ env = {}, setupRequired = false } = {}) {
  const standIn = await StandInProcess.start({ env: { STANDIN_SETUP_DONE: setupRequired ? '0' : '1', ...env } });
  const port = Number(new URL(standIn.url).port);
  return {
    name: 'the stand-in',
    // Its last lines of output.
    log: standIn.owned.lines,
    url: standIn.url,
    port,
    cwd: standIn.cwd,
    // Every frame the stand-in received, in order: {at, client, frame}.
    frames() {
      let text;
      try {
        text = readFileSync(join(standIn.cwd, 'stand-in-frames.jsonl'), 'utf8');
      } catch {
        return [];
      }
      return text.split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    stop: () => standIn.stop(),
  };
}

// A folder holding kestrine.yaml for `kestrine-harness --config-dir`.
export function gatewayConfigDir({ port, token }) {
  const dir = temporaryDirectory();
  writeGatewayConfig(dir, { port, token });
  return dir;
}
