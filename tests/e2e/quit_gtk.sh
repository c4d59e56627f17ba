#!/usr/bin/env bash
# Quitting the real GTK application under Xvfb with a window manager and no tray host, as a
# person would, in Chinese and in English (a fresh home each run): Ctrl+Q in the main window and
# in the feedback window ends it; the title bar's close button and the window manager's close
# end it at once while nothing runs, and after the confirmation while a run is going (Cancel
# keeps it running, also once the host's bound for an answer has passed). A main page that cannot
# answer does not keep it either: the window manager's close ends it while the page is stuck in a
# long script, after its web process was killed, and during the start-up animation. Each time the
# process, its gateway and its terminal's shell are gone within 3 s. Input comes through xdotool;
# page state is read over WebKit's remote inspector.
# Screenshots of the confirmation stay beside the executable (quit-confirm-zh.png, quit-confirm-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
exit_limit_ms=3000
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

confirm_shown='!document.getElementById("confirm-dialog-overlay").classList.contains("hidden")'
prompt_shown='!!document.querySelector("#messages .agent-activity-approval-prompt .agent-activity-approval-button.allow")'
now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
descendants() { local child; for child in $(pgrep -P "$1"); do echo "$child"; descendants "$child"; done; }
running() { local stat; stat=$(ps -o stat= -p "$1" 2>/dev/null); [ -n "$stat" ] && [ "${stat#Z}" = "$stat" ]; }

# A fresh run with the wizard skipped, a terminal's shell open and the gateway's processes noted.
start_run() {
  local name=$1 locale=$2
  start_app_in "$name" "$locale"
  await_start "$name" "an empty home opens the setup wizard" page_gives "$wizard_shown" true
  click_element '#setup-btn-skip'
  await_start "$name" "the start-up overlay is removed" page_gives "$overlay_gone" true
  await_start "$name" "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true
  page "(window.__KESTRINE_IPC__.post(JSON.stringify({cmd: 'terminal_create', args: {id: 'quit', cols: 80, rows: 24, onEvent: {__channel: 9001}}})), 1)" >/dev/null
  shell_up() { pgrep -P "$pid" -x sh >/dev/null || pgrep -P "$pid" -x bash >/dev/null; }
  wait_for 20 shell_up
  children=$(descendants "$pid" | tr '\n' ' ')
  gateway=$(for child in $children; do ps -o args= -p "$child"; done | grep -c 'com.kestrine.app/gateway')
  if [ "$gateway" -ge 1 ]; then ok "run $name: the gateway and a terminal's shell run beside the application"
  else not_ok "run $name: the gateway and a terminal's shell run beside the application" "$children"; fi
}
send() {
  click_element '#message-input'
  x xdotool type --delay 10 "$1"
  x xdotool key Return
}
# Reports whether run `name` ended within the limit after `sent`, with everything it started.
ended_in_time() {
  local what=$1 sent=$2
  exited() { ! kill -0 "$pid" 2>/dev/null; }
  wait_for 10 exited
  local took=$(( $(now_ms) - sent ))
  local left=()
  for child in $children; do running "$child" && left+=("$child"); done
  if exited && [ "$took" -le "$exit_limit_ms" ] && [ "${#left[@]}" -eq 0 ]; then
    wait "$pid" 2>/dev/null
    ok "$what ends the application, its gateway and its shell in ${took} ms"
  else
    not_ok "$what ends the application, its gateway and its shell within ${exit_limit_ms} ms" "took ${took} ms; left: ${left[*]:-none} $(ps -o pid,stat,cmd -p "${left[*]:-1}" 2>/dev/null | tail -n +2)"
    kill -KILL "$pid" "${left[@]}" 2>/dev/null
  fi
}
click_close_button() {
  click_element '#btn-close'
}
# Longer than the host's bound for the page to take a close request.
past_bound=2.5
# True when run `name` logged that the host quit without its page.
host_quit() {
  if grep -q '^\[Kestrine\] the main page did not take the close request: quitting' "$work/$1.err"; then
    ok "the host quit by itself, the page not answering ($1)"
  else not_ok "the host quit by itself, the page not answering ($1)" "$(tail -n 8 "$work/$1.err")"; fi
}

start_desktop

# Chinese: Ctrl+Q in the main window, with a run going.
start_run ctrl-q zh
send "长任务 [slow]"
wait_for 20 page_gives '!!document.querySelector("#send-btn.is-stop")' true
click_element '#message-input'
sent=$(now_ms); x xdotool key ctrl+q
ended_in_time "Ctrl+Q in the main window during a run (zh)" "$sent"

# Chinese: the close button during a run asks; Cancel keeps it; asked again, OK quits. The run
# waits on its approval, so it is still going however long the questions take.
start_run close-zh zh
send "长任务 [approval]"
wait_for 40 page_gives "$prompt_shown" true
click_close_button
if wait_for 10 page_gives "$confirm_shown" true; then
  ok "the close button during a run asks first (zh): $(page 'document.getElementById("confirm-dialog-message").textContent')"
else not_ok "the close button during a run asks first (zh)"; fi
shoot "$out_dir/quit-confirm-zh.png"
ok "screenshot of the question (zh): $out_dir/quit-confirm-zh.png"
# The page took the request: the host leaves the question to it, however long it stays open.
sleep "$past_bound"
if kill -0 "$pid" 2>/dev/null && page_gives "$confirm_shown" true; then ok "the question stays while the person thinks, past the host's bound (zh)"
else not_ok "the question stays while the person thinks, past the host's bound (zh)" "$(tail -n 5 "$work/close-zh.err")"; fi
click_element '#confirm-dialog-cancel'
sleep "$past_bound"
if kill -0 "$pid" 2>/dev/null && page_gives "$confirm_shown" false && page_gives '!!document.querySelector("#send-btn.is-stop")' true; then
  ok "Cancel keeps the application and its run (zh)"
else not_ok "Cancel keeps the application and its run (zh)"; fi
click_close_button
wait_for 10 page_gives "$confirm_shown" true
sent=$(now_ms); click_element '#confirm-dialog-ok'
ended_in_time "OK to the close button's question (zh)" "$sent"

# Chinese: with nothing running the close button quits at once.
start_run idle-zh zh
sent=$(now_ms); click_close_button
ended_in_time "the close button with nothing running (zh)" "$sent"

# English: the window manager's close during a run asks in English; OK quits.
start_run close-en en
send "Long task [approval]"
wait_for 40 page_gives "$prompt_shown" true
x wmctrl -i -c "$wid"
if wait_for 10 page_gives "$confirm_shown" true; then
  ok "the window manager's close during a run asks first (en): $(page 'document.getElementById("confirm-dialog-message").textContent')"
else not_ok "the window manager's close during a run asks first (en)"; fi
shoot "$out_dir/quit-confirm-en.png"
ok "screenshot of the question (en): $out_dir/quit-confirm-en.png"
sleep "$past_bound"
if kill -0 "$pid" 2>/dev/null && page_gives "$confirm_shown" true; then ok "the question stays past the host's bound (en)"
else not_ok "the question stays past the host's bound (en)" "$(tail -n 5 "$work/close-en.err")"; fi
sent=$(now_ms); click_element '#confirm-dialog-ok'
ended_in_time "OK to the window manager's close (en)" "$sent"

# Chinese: a main page stuck in a long script cannot answer; the window manager's close still ends
# the application, the host quitting by itself.
start_run stuck-zh zh
send "长任务 [approval]"
wait_for 40 page_gives "$prompt_shown" true
page 'setTimeout(() => { const end = Date.now() + 60000; while (Date.now() < end); }, 0), 1' >/dev/null
sleep 0.5
shoot "$out_dir/quit-stuck-zh.png"
sent=$(now_ms); x wmctrl -i -c "$wid"
ended_in_time "the window manager's close with the main page stuck in a script (zh)" "$sent"
host_quit stuck-zh

# English: the main page's web process is killed; closing the window with the window manager's
# key still ends the application.
start_run crashed-en en
web=$(pgrep -P "$pid" -f WebKitWebProcess | tr '\n' ' ')
kill -KILL $web
crashed() { grep -q '^\[Kestrine\] web process of window main' "$work/crashed-en.err"; }
if wait_for 10 crashed; then ok "the main page's web process is gone (en): $(grep -m1 '^\[Kestrine\] web process' "$work/crashed-en.err")"
else not_ok "the main page's web process is gone (en)" "killed: $web"; fi
shoot "$out_dir/quit-crashed-en.png"
x wmctrl -i -a "$wid"; sleep 0.5
sent=$(now_ms); x xdotool key alt+F4
ended_in_time "Alt+F4 with the main page's web process gone (en)" "$sent"
host_quit crashed-en

# Chinese: closed while the start-up animation still plays; nothing of the run is left, the
# gateway it was starting included.
start_inspected_app starting "$exe"
pid=$app_pid
await_window "$pid"
if page_gives "$overlay_gone" false; then ok "the start-up animation still plays (zh)"
else not_ok "the start-up animation still plays (zh)"; fi
children=$(descendants "$pid" | tr '\n' ' ')
sent=$(now_ms); x wmctrl -i -c "$wid"
ended_in_time "the window manager's close during the start-up animation (zh)" "$sent"
sleep 1
if [ -z "$(pgrep -f "$work/starting-home/")" ]; then ok "no gateway of the run is left (zh)"
else not_ok "no gateway of the run is left (zh)" "$(pgrep -af "$work/starting-home/")"; fi

# English: Ctrl+Q in the feedback window.
start_run feedback-en en
main_wid=$wid
click_element '#feedback-btn'
feedback_window() { x wmctrl -lp | awk -v pid="$pid" -v main="$main_wid" '$3 == pid && $1 != main {print $1; exit}'; }
if wait_for 20 feedback_window >/dev/null && [ -n "$(feedback_window)" ]; then
  feedback=$(feedback_window)
  x wmctrl -i -a "$feedback"; sleep 1
  sent=$(now_ms); x xdotool key ctrl+q
  ended_in_time "Ctrl+Q in the feedback window (en)" "$sent"
else
  not_ok "the feedback window opens (en)" "$(x wmctrl -lp)"
  kill -KILL "$pid" 2>/dev/null
fi

# Chinese, without the inspector (no developer tools): a right-click in the wizard's name field
# offers the editing items in Chinese and no inspecting item; Ctrl+Q there quits.
start_app plain "$exe"
pid=$app_pid
await_start plain "the main page calls the host" main_page_called plain
await_window "$pid"
connected() { grep -q '^\[Kestrine\] ipc main get_gateway_config' "$work/plain.err"; }
await_start plain "the main page asks for the gateway's configuration" connected; sleep 12
children=$(descendants "$pid" | tr '\n' ' ')
origin "$wid"
# The wizard's name field, 400 px from the left and 341 px from the top of an 800 x 600 window.
x xdotool mousemove "$((left + 400))" "$((top + 341))" click 1; sleep 0.3
x xdotool click 3; sleep 1.5
shoot "$out_dir/quit-menu-plain-zh.png"
x xdotool key Escape
menu=$(grep '^\[Kestrine\] context menu main:' "$work/plain.err" | tail -n1)
if [[ "$menu" == *"剪切 | 复制 | 粘贴"* ]] && [[ "$menu" != *检查元素* ]]; then
  ok "without the inspector a field's menu has no developer item: ${menu#*: }"
else not_ok "without the inspector a field's menu has no developer item" "${menu:-no menu}"; fi
sent=$(now_ms); x xdotool key ctrl+q
ended_in_time "Ctrl+Q in the wizard (zh)" "$sent"

finish
