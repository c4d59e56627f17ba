// Raw calls on the harness command channel, without a page.

import WebSocket from 'ws';

// Opens `url`, sends `call` once open and settles with the first answer:
// { opened, answer } where answer is null when the socket closed or failed first.
export function rawCall(url, call) {
  return new Promise((resolve) => {
    const socket = new WebSocket(url);
    let opened = false;
    const finish = (answer) => {
      socket.removeAllListeners();
      socket.on('error', () => {});
      socket.terminate();
      resolve({ opened, answer });
    };
    socket.on('open', () => {
      opened = true;
      socket.send(JSON.stringify(call));
    });
    socket.on('message', (data) => finish(JSON.parse(data.toString())));
    socket.on('unexpected-response', () => finish(null));
    socket.on('error', () => finish(null));
    socket.on('close', () => finish(null));
  });
}
