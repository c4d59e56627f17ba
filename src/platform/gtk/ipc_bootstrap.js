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
  const parse = JSON.parse;
  const { label, nonce } = __kestrineIpcConfig;

  // `text` is the call as JSON text: {"cmd": name, "args": {...}}. The promise
  // resolves with the host's reply text: {"ok":true,"value":...} or {"ok":false,"error":"..."}.
  const post = (text) => postMessage(stringify({ nonce, call: String(text) }));
  // `text` is a JSON array of calls, each {"id": n, "cmd": name, "args": {...}}; it goes as
  // it is, beside the nonce, not escaped into a second JSON text. The promise resolves with
  // a JSON array of the answers given at once, each {"id": n, "ok": true, "value": ...} or
  // {"id": n, "ok": false, "error": "..."}; the other answers come later through
  // `__KESTRINE_DELIVER__`, among the channel messages.
  const postCalls = (text) => postMessage({ nonce, calls: String(text) });

  Object.defineProperty(window, "__KESTRINE_IPC__", {
    value: Object.freeze({ label, post, postCalls }),
    writable: false,
    enumerable: false,
    configurable: false,
  });

  // The host labels its right-click menu in the page's language. WebKit asks for that menu only
  // after this event, so the language arrives first.
  window.addEventListener("contextmenu", () => {
    post(stringify({ cmd: "context_menu.language", args: { language: document.documentElement.lang } })).catch(() => {});
  }, true);

  // WebKitGTK gives the page no item for an image pasted from another application. When a
  // paste carries neither a file nor text, the host reads the clipboard's image, and the
  // element pasted into hears a second paste event that carries it as a file.
  const imageNames = { "image/png": "pasted.png", "image/jpeg": "pasted.jpg" };
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
  const pasteImage = (target, image) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytesOf(image.base64)], imageNames[image.type] ?? "pasted.png", { type: image.type }));
    target.dispatchEvent(new ClipboardEvent("paste", { clipboardData: transfer, bubbles: true, cancelable: true, composed: true }));
  };
  window.addEventListener("paste", (event) => {
    const data = event.clipboardData;
    if (!event.isTrusted || !data || data.files.length > 0 || data.getData("text/plain") !== "") return;
    const target = event.target;
    post(stringify({ cmd: "clipboard.read_image", args: {} })).then((text) => {
      const answer = parse(text);
      if (answer.ok && answer.value && target.isConnected) pasteImage(target, answer.value);
    }, () => {});
  }, true);
})();
