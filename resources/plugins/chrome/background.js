// Keeps one WebSocket to the relay of the local Kestrine plug-in server: its
// HTTPS port first, the plain HTTP port when the desktop runs without a
// development certificate. The toolbar button shows whether it is connected.

const relayUrls = ["wss://localhost:18803/ws", "ws://127.0.0.1:18802/ws"];
const firstRetryDelay = 1000;
const longestRetryDelay = 30000;
let nextUrl = 0;
let retryDelay = firstRetryDelay;

function showConnected(connected) {
  chrome.action.setTitle({ title: connected ? "Kestrine：已连接" : "Kestrine：未连接，稍后自动重试" });
  chrome.action.setBadgeText({ text: connected ? "" : "!" });
  chrome.action.setBadgeBackgroundColor({ color: "#9b1c1c" });
}

function connect() {
  const url = relayUrls[nextUrl];
  nextUrl = (nextUrl + 1) % relayUrls.length;
  const socket = new WebSocket(url);
  socket.addEventListener("open", () => {
    retryDelay = firstRetryDelay;
    showConnected(true);
  });
  socket.addEventListener("close", () => {
    showConnected(false);
    // Both ports are tried in turn; the wait comes before each new round.
    if (nextUrl !== 0) return connect();
    setTimeout(connect, retryDelay);
    retryDelay = Math.min(retryDelay * 2, longestRetryDelay);
  });
}

connect();
