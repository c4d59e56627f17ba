# Shared by the tests of the real GTK application: TAP-like results, bounded
# waits, a private Xvfb display and a private home for each application run.
# Sourcing scripts set `root` first and call `finish` at the end.

passed=0
failed=0
# The application under test; screenshots stay beside it.
exe=${KESTRINE_EXE:-$root/build/kestrine}
out_dir=$(dirname "$exe")
# START_SECONDS bounds the waits on a start: the display's, the application's, its main page's.
source "$root/tests/kit/time-limits.env"
ok() { passed=$((passed + 1)); echo "ok $((passed + failed)) - $1"; }
not_ok() {
  failed=$((failed + 1))
  echo "not ok $((passed + failed)) - $1"
  if [ -n "${2:-}" ]; then printf '%s\n' "$2" | sed 's/^/# /'; fi
}

work=$(mktemp -d)
xvfb_pid=
app_pids=()
# The run name of each application process, by process id.
declare -A app_names
cleanup() {
  for pid in "${app_pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  # The gateways started by the application runs of this script.
  pkill -KILL -f "$work/" 2>/dev/null
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

# Page conditions the scripts wait on: the start-up animation has ended, the first-start
# wizard is shown, no run is active.
overlay_gone='document.getElementById("app-loading-overlay")?.classList.contains("hidden") !== false'
wizard_shown='!!document.getElementById("setup-btn-skip")?.offsetParent'
finished='!document.querySelector("#send-btn.is-stop") && !document.getElementById("typing-indicator")'

# Ends the script with one failure when a program it drives is missing.
require_programs() {
  local program
  for program in "$@"; do
    [ -x "$program" ] || { not_ok "the test programs exist" "missing: $program"; finish; }
  done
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

# Starts Xvfb on a free display and sets `display`.
start_display() {
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  display_ready() { [ -s "$work/display" ]; }
  if ! wait_for "$START_SECONDS" display_ready; then
    not_ok "Xvfb starts" "$(cat "$work/xvfb.log")"
    finish
  fi
  display=":$(head -n1 "$work/display")"
}

# Xvfb with a window manager on it, for tests that need decorations, focus and stacking.
start_desktop() {
  start_display
  x openbox >"$work/openbox.log" 2>&1 &
  app_pids+=("$!")
}

# Runs `exe` in the background as a user whose home is `$work/$name`; its
# output goes to `$work/$name.out` and `$work/$name.err`. Sets `app_pid`.
start_app() {
  local name=$1 exe=$2
  local home="$work/$name-home"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  : >"$work/$name.out"
  : >"$work/$name.err"
  env -u DBUS_SESSION_BUS_ADDRESS \
    DISPLAY="$display" HOME="$home" XDG_RUNTIME_DIR="${APP_RUNTIME_DIR:-$home/run}" \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache" \
    KESTRINE_IPC_LOG=1 "$exe" >"$work/$name.out" 2>"$work/$name.err" &
  app_pid=$!
  app_pids+=("$app_pid")
  app_names[$app_pid]=$name
}

# The last lines of run `name`'s error output (where the application logs), for a failure.
run_output() { [ -n "$1" ] && tail -n 20 "$work/$1.err"; }

# Waits within the start limit until `condition` holds, for a start of run `name` (its window,
# its page's load, its gateway's connection). On expiry it reports what it waited for, with the
# run's last lines of output, and ends the script: nothing after it can pass.
await_start() {
  local name=$1 what=$2; shift 2
  wait_for "$START_SECONDS" "$@" && return
  not_ok "$what (waited $START_SECONDS s)" "$(run_output "$name")"
  finish
}

# True once run `name` logged a call from its main page.
main_page_called() { grep -q '^\[Kestrine\] ipc main ' "$work/$1.err"; }

# WebKit's remote inspector on a free port, for reading page state.
inspector_port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close();})")
# Runs `exe` as run `name` (as start_app does) with the remote inspector on
# `inspector_port`, and waits for its main page's first call; a page that never
# calls ends the script.
start_inspected_app() {
  local name=$1 exe=$2
  export WEBKIT_INSPECTOR_HTTP_SERVER="127.0.0.1:$inspector_port"
  start_app "$name" "$exe"
  unset WEBKIT_INSPECTOR_HTTP_SERVER
  await_start "$name" "the main page calls the host" main_page_called "$name"
  ok "the main page calls the host"
}
inspect() { node "$root/tests/e2e/support/webkit-inspector.mjs" "$inspector_port" "$@" 2>>"$work/inspector.log"; }
# Evaluates `expression` in the main page and prints its JSON value.
page() { inspect eval index.html "$1"; }
# True once `expression` gives `expected`.
page_gives() { [ "$(page "$1")" = "$2" ]; }

# Real pointer and window, on the private display; `wid` is the window clicked in.
x() { DISPLAY="$display" "$@"; }
window_of() { x wmctrl -lp | awk -v pid="$1" '$3 == pid {print $1; exit}'; }
has_window() { [ -n "$(window_of "$1")" ]; }
# Waits for the window of application process `pid` and sets `wid`.
await_window() {
  await_start "${app_names[$1]:-}" "the application shows its window" has_window "$1"
  wid=$(window_of "$1")
}
# Starts the inspected application run `name` with its interface in `locale` (zh, the
# default, or en, which a brand file asks for) and waits for its window: sets `pid` and `wid`.
start_app_in() {
  local name=$1 locale=$2
  if [ "$locale" = en ]; then
    echo '{"language":{"default":"en"}}' >"$work/brand-en.json"
    KESTRINE_BRAND_FILE="$work/brand-en.json" start_inspected_app "$name" "$exe"
  else
    start_inspected_app "$name" "$exe"
  fi
  pid=$app_pid
  await_window "$pid"
}
# Starts the Chinese application run "main" on a desktop, sized 1280 by 800, and skips its
# first-start wizard.
start_main_past_wizard() {
  start_desktop
  start_app_in main zh
  x xdotool windowsize "$wid" 1280 800
  await_start main "an empty home opens the setup wizard" page_gives "$wizard_shown" true
  click_element '#setup-btn-skip'
  wait_for 10 page_gives "$wizard_shown" false
}
# Sets left and top of window $1.
origin() { eval "$(x xdotool getwindowgeometry --shell "$1" | sed -n 's/^X=/left=/p; s/^Y=/top=/p')"; }
# Prints "x y" of the centre of the shown element `selector`, relative to the page.
centre_of() {
  page "(() => { const r = document.querySelector('$1')?.getBoundingClientRect(); return r && r.width ? Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2) : null; })()" | tr -d '"'
}
# Clicks the element `selector` with the real pointer.
click_element() {
  local at; at=$(centre_of "$1")
  [ -n "$at" ] && [ "$at" != null ] || return 1
  origin "$wid"
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))" click 1
}
shoot() { x import -window root "$1"; }
