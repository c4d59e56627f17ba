#!/usr/bin/env bash
# The real GTK application under Xvfb ends soon after SIGTERM even with work
# pending: a paste into a shell that reads nothing and ignores the hang-up.
# The process is gone within 3 s, and no shell of it stays behind.
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
exit_limit_ms=3000
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

# Sends one host call from the main page; its outcome lands in window.__exitTest[key].
host_call() {
  local key=$1 cmd=$2 args=$3
  inspect eval index.html "(window.__exitTest = window.__exitTest || {}, window.__KESTRINE_IPC__.post(JSON.stringify({cmd: '$cmd', args: $args})).then((a) => { window.__exitTest['$key'] = JSON.parse(a).ok ? 'ok' : 'failed: ' + a; }, (e) => { window.__exitTest['$key'] = 'failed: ' + e; }), 1)" >/dev/null
}
outcome() { inspect eval index.html "(window.__exitTest || {})['$1'] ?? null"; }
answered_ok() { [ "$(outcome "$1")" = '"ok"' ]; }
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

start_display
export SHELL=/bin/sh
start_inspected_app exit "$exe"

host_call create terminal_create "{id: 'stuck', cols: 80, rows: 24, onEvent: {__channel: 9001}}"
if wait_for 20 answered_ok create; then ok "a terminal starts"
else not_ok "a terminal starts" "$(outcome create)"; finish; fi
host_call setup terminal_write "{id: 'stuck', data: \"trap '' HUP; stty raw -echo; sleep 600\\n\"}"
wait_for 10 answered_ok setup
shell_pid=$(pgrep -P "$app_pid" -x sh | head -n1)
in_sleep() { pgrep -P "$shell_pid" -x sleep >/dev/null; }
if [ -n "$shell_pid" ] && wait_for 10 in_sleep; then ok "the shell runs a command that reads nothing"
else not_ok "the shell runs a command that reads nothing" "shell: ${shell_pid:-none}"; finish; fi
sleep_pid=$(pgrep -P "$shell_pid" -x sleep)

host_call paste terminal_write "{id: 'stuck', data: 'p'.repeat(1048576)}"
sleep 1
if [ "$(outcome paste)" = "null" ]; then ok "the paste is still pending"
else not_ok "the paste is still pending" "$(outcome paste)"; fi

kill -TERM "$app_pid"
sent=$(now_ms)
exited() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_for 10 exited
took=$(( $(now_ms) - sent ))
if exited && [ "$took" -le "$exit_limit_ms" ]; then
  wait "$app_pid"
  status=$?
  app_pid=
  ok "SIGTERM with pending work ends the application in ${took} ms (status $status)"
else
  not_ok "SIGTERM with pending work ends the application within ${exit_limit_ms} ms" "took ${took} ms; $(tail -n 10 "$work/exit.err")"
fi

# A zombie has ended; only its reaping is left to whoever adopted it.
running() { local stat; stat=$(ps -o stat= -p "$1" 2>/dev/null); [ -n "$stat" ] && [ "${stat#Z}" = "$stat" ]; }
gone() { ! running "$shell_pid" && ! running "$sleep_pid"; }
if wait_for 2 gone; then ok "no shell of the application stays behind"
else not_ok "no shell of the application stays behind" "$(ps -o pid,pgid,stat,cmd -p "$shell_pid,$sleep_pid")"; fi
kill -KILL "$shell_pid" "$sleep_pid" 2>/dev/null

finish
