// One lasting connection to a page of the GTK application through WebKit's remote inspector
// (opened when the application starts with WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:PORT).
// The target list is read the way tests/e2e/support/webkit-inspector.mjs reads it.

import { createRequire } from 'node:module';
import { join } from 'node:path';
import { repoRoot } from '../../tests/e2e/support/harness.mjs';

// The browser tests' own copy of the package.
const WebSocket = createRequire(join(repoRoot, 'tests/e2e/package.json'))('ws');

const callTimeoutMs = 30_000;

async function targets(base) {
  const html = await (await fetch(`http://${base}/`)).text();
  const pattern = /class="targeturl">([^<]*)<\/div>.*?ws=' \+ window\.location\.host \+ '([^']+)'/g;
  return [...html.matchAll(pattern)].map((match) => ({ url: match[1].replace(/&amp;/g, '&'), socket: match[2] }));
}

// Resolves with { evaluate(expression), send(method, params, timeoutMs), on(event, listener),
// close() } for the first page whose address contains `urlPart`; every call ends with its answer
// or a time-out (30 s unless given).
export async function connectInspector(port, urlPart) {
  const base = `127.0.0.1:${port}`;
  const page = (await targets(base)).find(({ url }) => url.includes(urlPart));
  if (!page) throw new Error(`no inspectable page with ${urlPart}`);
  const socket = new WebSocket(`ws://${base}${page.socket}`);
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;
  const targetId = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('the inspector named no target')), callTimeoutMs);
    socket.once('error', reject);
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.method === 'Target.targetCreated') {
        clearTimeout(timer);
        resolve(message.params.targetInfo.targetId);
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(message.params.message);
        if (reply.method) listeners.get(reply.method)?.(reply.params);
        else pending.get(reply.id)?.(reply);
      }
    });
  });

  const send = (method, params = {}, timeoutMs = callTimeoutMs) => new Promise((resolve, reject) => {
    const id = nextId++;
    const timer = setTimeout(() => {
      pending.delete(id);
      reject(new Error(`${method} had no answer within ${timeoutMs} ms`));
    }, timeoutMs);
    pending.set(id, (reply) => {
      clearTimeout(timer);
      pending.delete(id);
      if (reply.error) reject(new Error(`${method}: ${JSON.stringify(reply.error)}`));
      else resolve(reply.result);
    });
    socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId, message: JSON.stringify({ id, method, params }) } }));
  });

  const evaluate = async (expression) => {
    const { result, wasThrown } = await send('Runtime.evaluate', { expression, returnByValue: true });
    if (wasThrown) throw new Error(`${expression.slice(0, 80)}: ${JSON.stringify(result)}`);
    return result.value;
  };
  const on = (method, listener) => listeners.set(method, listener);
  return { send, evaluate, on, close: () => socket.close() };
}
