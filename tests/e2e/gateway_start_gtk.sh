#!/usr/bin/env bash
# The real GTK application started ten times (three first starts that unpack the gateway,
# seven repeat starts on one home): each time the main page's gateway client connects on
# its own WebSocket once the bundled gateway listens, never on the host bridge. Then the
# gateway refuses pages while it keeps listening, and drops the page's socket: the page
# falls back to the bridge and is connected again.
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
first_starts=3
repeat_starts=7
exit_timeout=15
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"
# The gateway the application starts inherits its environment: test control on.
export STANDIN_CONTROL=1

transport() { page "window.__gatewayClient?.isConnected?.() ? window.__gatewayClient.transport : null"; }
connected() { local now; now=$(transport); [ -n "$now" ] && [ "$now" != null ]; }

stop_run() {
  kill -TERM "$app_pid" 2>/dev/null
  ended() { ! kill -0 "$app_pid" 2>/dev/null; }
  if ! wait_for "$exit_timeout" ended; then
    not_ok "the application ends on SIGTERM" "$(tail -n 5 "$work/$1.err")"
    kill -KILL "$app_pid" 2>/dev/null
  fi
  wait "$app_pid" 2>/dev/null
}

# Starts run `name` on a display of its own and checks the transport its page connected on.
# (An Xvfb that served a killed application now and then leaves the next one's
# connection unread, so no display serves two runs.)
check_start() {
  local name=$1 what=$2
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -f "$work/display"
  start_display
  start_inspected_app "$name" "$exe"
  if wait_for "$START_SECONDS" connected; then
    local now; now=$(transport)
    if [ "$now" = '"ws"' ]; then ok "$what: the page connects on its own socket"
    else not_ok "$what: the page connects on its own socket" "it is on $now; $(grep -E 'Init|GatewayClient|Bridge' "$work/$name.err" | tail -n 8)"; fi
  else
    not_ok "$what: the page connects to the gateway" "$(tail -n 15 "$work/$name.err")"
  fi
}

for run in $(seq 1 "$first_starts"); do
  check_start "first$run" "first start $run"
  stop_run "first$run"
done
for run in $(seq 1 "$repeat_starts"); do
  check_start repeat "repeat start $run"
  [ "$run" -lt "$repeat_starts" ] && stop_run repeat
done

# The last run stays: its gateway refuses pages from now on and drops their sockets.
control=$(cd "$root/tests/e2e" && node -e '
  const WebSocket = require("ws");
  const socket = new WebSocket("ws://127.0.0.1:18801");
  const limit = setTimeout(() => { console.log("no answer"); process.exit(1); }, 15000);
  socket.on("message", (data) => {
    const frame = JSON.parse(data);
    if (frame.type === "welcome") socket.send(JSON.stringify({ type: "standin.control", id: "c1", payload: { fault: "refuse-browsers", dropOthers: true } }));
    else if (frame.id === "c1") { console.log(frame.type); clearTimeout(limit); socket.close(); }
  });
  socket.on("error", (error) => { console.log(error.message); process.exit(1); });
' 2>&1)
if [ "$control" = standin.control.result ]; then ok "the gateway refuses pages and drops their sockets, still listening"
else not_ok "the gateway refuses pages and drops their sockets, still listening" "$control"; fi

on_bridge() { [ "$(transport)" = '"bridge"' ]; }
if wait_for 60 on_bridge; then ok "with its own socket refused the page connects through the host bridge"
else not_ok "with its own socket refused the page connects through the host bridge" "it is on $(transport); $(grep -E 'GatewayClient|Bridge' "$work/repeat.err" | tail -n 8)"; fi
page "(window.__bridgeAsk = 'pending', window.__gatewayClient.request('sessions.list').then(() => { window.__bridgeAsk = 'answered'; }, (error) => { window.__bridgeAsk = String(error); }), 1)" >/dev/null
if wait_for 20 page_gives "window.__bridgeAsk" '"answered"'; then ok "requests are answered through the bridge"
else not_ok "requests are answered through the bridge" "$(page "window.__bridgeAsk")"; fi
stop_run repeat

finish
