// Keeps one WebSocket to the relay of the plug-in server that serves this
// pane, so the agent can reach the document; reconnects with growing delays.

const statusLine = document.getElementById("status");
const statusTexts = {
  connecting: "正在连接 Kestrine…",
  connected: "已连接 Kestrine",
  disconnected: "未连接：请确认 Kestrine 正在运行，稍后自动重试",
};
const firstRetryDelay = 1000;
const longestRetryDelay = 30000;
let retryDelay = firstRetryDelay;

function relayUrl() {
  const scheme = window.location.protocol === "https:" ? "wss:" : "ws:";
  return `${scheme}//${window.location.host}/ws`;
}

function showStatus(state) {
  statusLine.dataset.state = state;
  statusLine.textContent = statusTexts[state];
}

function connect() {
  showStatus("connecting");
  const socket = new WebSocket(relayUrl());
  socket.addEventListener("open", () => {
    retryDelay = firstRetryDelay;
    showStatus("connected");
  });
  socket.addEventListener("close", () => {
    showStatus("disconnected");
    window.setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, longestRetryDelay);
  });
}

Office.onReady(() => connect());
