#!/usr/bin/env bash
# The completion sound in the real GTK application under Xvfb: a run that completes while
# the window has no focus starts its tones on WebKit's audio nodes (GStreamer underneath), and
# a run that fails starts none. Page state is read over WebKit's remote inspector. Whether the
# tones are heard is not checked: without a sound device the audio context stays suspended.
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"


start_display
export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port"
start_app main "$exe"
unset WEBKIT_INSPECTOR_HTTP_SERVER
pid=$app_pid

if ! wait_for "$START_SECONDS" main_page_called main; then not_ok "the main page calls the host" "$(tail -n 20 "$work/main.err")"; finish; fi
# The page's test hooks exist only with their switch stored: store it and load the page again.
await_start main "the main page loads" page_gives "document.readyState" '"complete"'
page "localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), 1" >/dev/null
await_start main "the main page loads again with its test hooks" page_gives '!!window.__kestrineMainArea' true
await_start main "an empty home opens the setup wizard" page_gives '!!document.getElementById("setup-btn-skip")?.offsetParent' true
page 'document.getElementById("setup-btn-skip")?.click(), 1' >/dev/null
await_start main "a conversation is open with the gateway connected" page_gives '!!document.querySelector(".agent-session-item.active") && !!window.__kestrineRunControls && window.__gatewayClient?.isConnected?.() === true' true

# Counts the tones started on the web view's real audio nodes.
page '(() => {
  window.__tones = 0;
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) { window.__tones += 1; return start.apply(this, args); };
  document.hasFocus = () => false;
  return 1;
})()' >/dev/null
send() { page "(() => { const input = document.getElementById('message-input'); input.value = '$1'; input.dispatchEvent(new Event('input')); document.getElementById('send-btn').click(); return 1; })()" >/dev/null; }

send 'Tell me when done'
if wait_for 90 page_gives 'window.__tones >= 3' true; then ok "a completed run in an unfocused window starts the completion tones"
else not_ok "a completed run in an unfocused window starts the completion tones" "$(page 'window.__tones') $(tail -n 4 "$work/main.err")"; fi
page 'window.__tones = 0, 1' >/dev/null
send 'This one fails [fail]'
run_state='window.__kestrineRunControls.runtime.runtimeState(window.__kestrinePanel.conversationState.currentSession)?.state'
if wait_for 60 page_gives "$run_state" '"error"' && sleep 1 && page_gives 'window.__tones' 0; then ok "a failed run plays no sound"
else not_ok "a failed run plays no sound" "$(page "$run_state") $(page 'window.__tones')"; fi

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
