#!/usr/bin/env bash
# Smoke run of the real GTK application under Xvfb: it starts, its main page
# calls the host, the screen shows something, and SIGTERM ends it with status 0.
# Env: KESTRINE_EXE (default build/kestrine). The screenshot stays in build/smoke-main.png.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
exe=${KESTRINE_EXE:-$root/build/kestrine}
shot=$root/build/smoke-main.png
start_timeout=60   # seconds until the main page's first host call
paint_timeout=20   # seconds until the screen is more than blank
exit_timeout=10    # seconds from SIGTERM to exit
min_colours=16

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "ok $((passed + failed)) - $1"; }
not_ok() {
  failed=$((failed + 1))
  echo "not ok $((passed + failed)) - $1"
  if [ -n "${2:-}" ]; then printf '%s\n' "$2" | sed 's/^/# /'; fi
}

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then kill -KILL "$app_pid" 2>/dev/null; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# Polls `condition` every 0.2 s for at most `seconds`; true when it held.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

if [ ! -x "$exe" ]; then
  not_ok "the application executable exists" "missing: $exe"
  finish
fi

# Xvfb picks a free display itself and writes its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
display_ready() { [ -s "$work/display" ]; }
if ! wait_for 20 display_ready; then
  not_ok "Xvfb starts" "$(cat "$work/xvfb.log")"
  finish
fi
display=":$(head -n1 "$work/display")"

mkdir -p "$work/home"
: >"$work/stdout"
: >"$work/stderr"  # exists before the first poll; the job's own redirection opens it later
env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR \
  DISPLAY="$display" HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache" \
  KESTRINE_IPC_LOG=1 "$exe" >"$work/stdout" 2>"$work/stderr" &
app_pid=$!

called_host() { grep -q '^\[Kestrine\] ipc main ' "$work/stderr" || ! kill -0 "$app_pid" 2>/dev/null; }
wait_for "$start_timeout" called_host
if grep -q '^\[Kestrine\] ipc main ' "$work/stderr"; then
  ok "the main page calls the host ($(grep -m1 '^\[Kestrine\] ipc main ' "$work/stderr"))"
else
  not_ok "the main page calls the host within ${start_timeout}s" "$(tail -n 20 "$work/stderr")"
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
    else not_ok "SIGTERM ends the application with status 0" "status $status; $(tail -n 10 "$work/stderr")"; fi
  else
    not_ok "SIGTERM ends the application within ${exit_timeout}s"
  fi
else
  wait "$app_pid"
  status=$?
  app_pid=
  not_ok "the application keeps running until SIGTERM" "it ended early with status $status; $(tail -n 20 "$work/stderr")"
fi

finish
