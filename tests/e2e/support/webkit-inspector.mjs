// Reaches into the web views of the real GTK application through WebKit's remote inspector,
// which the application's WebKit opens when started with WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT.
//
//   node webkit-inspector.mjs PORT targets             prints one "URL<TAB>socket path" line per page
//   node webkit-inspector.mjs PORT eval URLPART EXPR   evaluates EXPR in the first page whose address
//                                                      contains URLPART and prints its JSON value
// Exits 1 when no page matches, the script throws, or nothing answers within 10 s.

import WebSocket from 'ws';

const [port, command, urlPart, expression] = process.argv.slice(2);
const base = `127.0.0.1:${port}`;

async function targets() {
  const html = await (await fetch(`http://${base}/`)).text();
  const found = [];
  const pattern = /class="targeturl">([^<]*)<\/div>.*?ws=' \+ window\.location\.host \+ '([^']+)'/g;
  for (const match of html.matchAll(pattern)) found.push({ url: match[1].replace(/&amp;/g, '&'), socket: match[2] });
  return found;
}

function evaluate(socketPath, source) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://${base}${socketPath}`);
    let sent = false;
    socket.on('error', reject);
    socket.on('message', (data) => {
      const message = JSON.parse(data.toString());
      if (message.method === 'Target.targetCreated' && !sent) {
        sent = true;
        const inner = { id: 1, method: 'Runtime.evaluate', params: { expression: source, returnByValue: true } };
        socket.send(JSON.stringify({ id: 1, method: 'Target.sendMessageToTarget', params: { targetId: message.params.targetInfo.targetId, message: JSON.stringify(inner) } }));
      } else if (message.method === 'Target.dispatchMessageFromTarget') {
        const reply = JSON.parse(message.params.message);
        if (reply.id !== 1) return;
        socket.close();
        const { result, wasThrown } = reply.result ?? {};
        if (reply.error || wasThrown) reject(new Error(JSON.stringify(reply.error ?? result)));
        else resolve(result?.value);
      }
    });
  });
}

async function main() {
  const pages = await targets();
  if (command === 'targets') {
    for (const page of pages) console.log(`${page.url}\t${page.socket}`);
    return;
  }
  const page = pages.find(({ url }) => url.includes(urlPart));
  if (!page) throw new Error(`no page with ${urlPart} among: ${pages.map(({ url }) => url).join(', ')}`);
  console.log(JSON.stringify(await evaluate(page.socket, expression) ?? null));
}

const timer = setTimeout(() => {
  console.error('the inspector did not answer within 10 s');
  process.exit(1);
}, 10_000);
main().then(() => clearTimeout(timer), (error) => {
  console.error(error.message);
  process.exit(1);
});
