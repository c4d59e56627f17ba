// The page side of the command channel, injected at document start into the
// top frame only. The host wraps this file in a block that binds
// `__kestrineIpcConfig` ({label, nonce}), so the nonce lives in this closure
// and nowhere a frame or a later script can read it.
(() => {
  // Only the application's own pages get a channel.
  if (window.location.protocol !== "kestrine:") return;

  const handler = window.webkit.messageHandlers.kestrine;
  const postMessage = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const { label, nonce } = __kestrineIpcConfig;

  // `text` is the call as JSON text: {"cmd": name, "args": {...}}. The promise
  // resolves with the host's reply text: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  const post = (text) => postMessage(stringify({ nonce, call: String(text) }));
  // `text` is a JSON array of calls, each {"id": n, "cmd": name, "args": {...}}. The
  // promise resolves with a JSON array of the answers given at once, each {"id": n,
  // "ok": true, "value": ...} or {"id": n, "ok": false, "error": "..."}; the other
  // answers come later through `__KESTRINE_DELIVER__`, among the channel messages.
  const postCalls = (text) => postMessage(stringify({ nonce, calls: String(text) }));

  Object.defineProperty(window, "__KESTRINE_IPC__", {
    value: Object.freeze({ label, post, postCalls }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
