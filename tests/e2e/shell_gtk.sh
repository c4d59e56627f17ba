#!/usr/bin/env bash
# The real GTK application's lifecycle under Xvfb with a window manager:
# a minimised main window keeps the gateway, a second launch hands over and
# brings the window back, an exit request stops the gateway and ends
# with status 0, and an unreadable configuration file stops start-up with 101.
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"
start_desktop

# --- an unreadable kestrine.yaml (a folder of that name) beside the executable ---
mkdir -p "$work/badconfig/kestrine.yaml"
cp "$exe" "$work/badconfig/kestrine"
ln -s "$(dirname "$exe")/resources" "$work/badconfig/resources"
start_app badconfig "$work/badconfig/kestrine"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
if wait_for 30 ended; then
  wait "$app_pid"; status=$?
  expected="Failed to setup app: error encountered during setup hook: \"$work/badconfig/kestrine.yaml\": Is a directory"
  if [ "$status" -eq 101 ] && grep -qF "$expected" "$work/badconfig.err"; then
    ok "an unreadable configuration file stops start-up with status 101"
  else
    not_ok "an unreadable configuration file stops start-up with status 101" "status $status; $(tail -n 5 "$work/badconfig.err")"
  fi
else
  not_ok "an unreadable configuration file stops start-up"
fi

# --- the running application ---
start_app main "$exe"
main_pid=$app_pid
home="$work/main-home"
if wait_for "$START_SECONDS" main_page_called main; then ok "the main page calls the host"
else not_ok "the main page calls the host" "$(tail -n 20 "$work/main.err")"; finish; fi

gateway_running() { pgrep -f "node.*$home/.local/share/com.kestrine.app/gateway" >/dev/null; }
main_window_shown() { DISPLAY="$display" wmctrl -lp | awk -v pid="$main_pid" '$3 == pid' | grep -q .; }
if wait_for "$START_SECONDS" gateway_running; then ok "the gateway runs beside the application"
else not_ok "the gateway runs beside the application" "$(grep -E 'Gateway|sidecar' "$work/main.err" | tail -n 5)"; fi
await_start main "the main window is shown" main_window_shown

window_id=$(DISPLAY="$display" wmctrl -lp | awk -v pid="$main_pid" '$3 == pid {print $1; exit}')
# Closing it would quit (no tray host runs here: quit_gtk.sh); minimised, a second launch finds it.
DISPLAY="$display" xdotool windowminimize "$window_id"
main_window_minimised() { DISPLAY="$display" xprop -id "$window_id" _NET_WM_STATE | grep -q _NET_WM_STATE_HIDDEN; }
if wait_for 10 main_window_minimised && main_window_shown && kill -0 "$main_pid" 2>/dev/null && gateway_running; then
  ok "a minimised main window keeps the process and the gateway running"
else
  not_ok "a minimised main window keeps the process and the gateway running"
fi
main_window_restored() { ! main_window_minimised; }

# A second launch with the same user's runtime folder hands over and ends.
APP_RUNTIME_DIR="$home/run" start_app second "$exe"
second_pid=$app_pid
if wait_for 20 ended; then
  wait "$second_pid"; status=$?
  if [ "$status" -eq 0 ] && wait_for 10 main_window_restored; then
    ok "a second launch ends with status 0 and brings the main window back"
  else
    not_ok "a second launch ends with status 0 and brings the main window back" "status $status"
  fi
else
  not_ok "a second launch ends by itself" "$(tail -n 5 "$work/second.err")"
fi
instances=$(pgrep -fc "^$exe\$" || true)
if [ "$instances" -eq 1 ]; then ok "one instance runs"; else not_ok "one instance runs" "$instances instances"; fi

# An exit request (what the tray's quit item sends) stops the gateway and ends with 0.
kill -TERM "$main_pid"
app_pid=$main_pid
if wait_for 15 ended; then
  wait "$main_pid"; status=$?
  gateway_gone() { ! gateway_running; }
  if [ "$status" -eq 0 ] && wait_for 5 gateway_gone; then ok "an exit request stops the gateway and ends with status 0"
  else not_ok "an exit request stops the gateway and ends with status 0" "status $status"; fi
else
  not_ok "an exit request ends the application"
fi

finish
