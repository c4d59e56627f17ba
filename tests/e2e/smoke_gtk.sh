#!/usr/bin/env bash
# Smoke run of the real GTK application under Xvfb: it starts, its main page
# calls the host, the screen shows something, and SIGTERM ends it with status 0.
# Env: KESTRINE_EXE (default build/kestrine). The screenshot stays beside the executable, in smoke-main.png.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
paint_timeout=20   # seconds until the screen is more than blank
exit_timeout=10    # seconds from SIGTERM to exit
min_colours=16

source "$root/tests/e2e/support/gtk_session.sh"
shot=$(dirname "$exe")/smoke-main.png

require_programs "$exe"

start_display
start_app smoke "$exe"

called_host() { main_page_called smoke || ! kill -0 "$app_pid" 2>/dev/null; }
wait_for "$START_SECONDS" called_host
if grep -q '^\[Kestrine\] ipc main ' "$work/smoke.err"; then
  ok "the main page calls the host ($(grep -m1 '^\[Kestrine\] ipc main ' "$work/smoke.err"))"
else
  not_ok "the main page calls the host within ${START_SECONDS}s" "$(tail -n 20 "$work/smoke.err")"
fi

colours=0
painted() {
  DISPLAY="$display" import -window root "$shot" 2>/dev/null || return 1
  colours=$(identify -format %k "$shot" 2>/dev/null || echo 0)
  [ "$colours" -gt "$min_colours" ]
}
if wait_for "$paint_timeout" painted; then
  ok "the screen shows the main window ($colours colours, $shot)"
else
  not_ok "the screen shows more than $min_colours colours" "only $colours colours in $shot"
fi

if kill -0 "$app_pid" 2>/dev/null; then
  kill -TERM "$app_pid"
  exited() { ! kill -0 "$app_pid" 2>/dev/null; }
  if wait_for "$exit_timeout" exited; then
    wait "$app_pid"
    status=$?
    app_pid=
    if [ "$status" -eq 0 ]; then ok "SIGTERM ends the application with status 0"
    else not_ok "SIGTERM ends the application with status 0" "status $status; $(tail -n 10 "$work/smoke.err")"; fi
  else
    not_ok "SIGTERM ends the application within ${exit_timeout}s"
  fi
else
  wait "$app_pid"
  status=$?
  app_pid=
  not_ok "the application keeps running until SIGTERM" "it ended early with status $status; $(tail -n 20 "$work/smoke.err")"
fi

finish
