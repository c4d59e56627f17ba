#!/usr/bin/env bash
# The real GTK application's one title bar under Xvfb with a window manager:
# the window manager draws no frame, and the page's own bar moves the window,
# its edges resize it, and its buttons maximise, restore, minimise and close
# it. With no tray host (none runs here) closing the main window quits.
# Screenshots of the title bar in Chinese and English stay beside the
# executable (titlebar-zh.png, titlebar-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"
start_desktop

# Sets left, top, width and height of window $1.
geometry() { eval "$(x xdotool getwindowgeometry --shell "$1" | sed -n 's/^X=/left=/p; s/^Y=/top=/p; s/^WIDTH=/width=/p; s/^HEIGHT=/height=/p')"; }
net_state() { x xprop -id "$1" _NET_WM_STATE; }
minimised() { net_state "$1" | grep -q _NET_WM_STATE_HIDDEN; }
maximised() { net_state "$1" | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
restored() { ! minimised "$1" && ! maximised "$1"; }
# Presses at ($1, $2), moves by ($3, $4) in steps, releases.
drag() {
  local from_x=$1 from_y=$2 by_x=$3 by_y=$4
  x xdotool mousemove "$from_x" "$from_y"; sleep 0.3
  x xdotool mousedown 1; sleep 0.5
  # A hand's first motion is a pixel or two: the page starts the move there.
  x xdotool mousemove "$((from_x + 2))" "$((from_y + 1))"; sleep 0.3
  for step in 1 2 3 4 5; do
    x xdotool mousemove "$((from_x + by_x * step / 5))" "$((from_y + by_y * step / 5))"; sleep 0.1
  done
  sleep 0.3; x xdotool mouseup 1; sleep 0.5
}
click_at() { x xdotool mousemove "$1" "$2"; sleep 0.2; x xdotool click 1; }
# The page's window buttons sit at the right end of the 40 px bar, 46 px each.
click_control() {
  geometry "$wid"
  local from_right=$(( $1 == 0 ? 23 : ($1 == 1 ? 69 : 115) ))
  click_at "$((left + width - from_right))" "$((top + 20))"
}
close_button=0; maximise_button=1; minimise_button=2

start_app zh "$exe"
pid=$app_pid
if wait_for "$START_SECONDS" main_page_called zh; then ok "the main page calls the host"
else not_ok "the main page calls the host" "$(tail -n 20 "$work/zh.err")"; finish; fi
await_window "$pid"
loaded() { grep -q '^\[Kestrine\] ipc main get_gateway_config' "$work/zh.err"; }
await_start zh "the main page asks for the gateway's configuration" loaded; sleep 3

extents=$(x xprop -id "$wid" _NET_FRAME_EXTENTS)
if [[ "$extents" == *"= 0, 0, 0, 0" ]]; then ok "the window manager draws no frame or title bar of its own"
else not_ok "the window manager draws no frame or title bar of its own" "$extents"; fi

geometry "$wid"
x import -window root -crop "${width}x120+${left}+${top}" "$out_dir/titlebar-zh.png"
ok "screenshot of the title bar in Chinese: $out_dir/titlebar-zh.png"

geometry "$wid"; before_left=$left; before_top=$top
drag "$((left + 260))" "$((top + 20))" 120 70
geometry "$wid"
if [ "$((left - before_left))" -ge 100 ] && [ "$((top - before_top))" -ge 50 ]; then
  ok "dragging the page's title bar moves the window"
else not_ok "dragging the page's title bar moves the window" "from $before_left,$before_top to $left,$top"; fi

geometry "$wid"; before_width=$width; before_height=$height
# Inwards, so that the screen's edge never stops the pointer.
drag "$((left + width - 2))" "$((top + height - 2))" -100 -60
geometry "$wid"
if [ "$((before_width - width))" -ge 80 ] && [ "$((before_height - height))" -ge 40 ]; then
  ok "dragging the window's bottom-right corner resizes it"
else not_ok "dragging the window's bottom-right corner resizes it" "from ${before_width}x$before_height to ${width}x$height"; fi

click_control "$maximise_button"
if wait_for 5 maximised "$wid"; then ok "the maximise button maximises the window"
else not_ok "the maximise button maximises the window" "$(net_state "$wid")"; fi
click_control "$maximise_button"
if wait_for 5 restored "$wid"; then ok "the same button restores it"
else not_ok "the same button restores it" "$(net_state "$wid")"; fi

click_control "$minimise_button"
if wait_for 5 minimised "$wid"; then ok "the minimise button minimises the window"
else not_ok "the minimise button minimises the window" "$(net_state "$wid")"; fi
x wmctrl -i -a "$wid"; wait_for 5 restored "$wid"; sleep 0.5

# With no tray host a hidden window could not be found again: closing it quits (quit_gtk.sh
# has the question asked while a run is going).
click_control "$close_button"
exited() { ! kill -0 "$pid" 2>/dev/null; }
if wait_for 5 exited; then ok "without a tray host the close button quits the application"
else not_ok "without a tray host the close button quits the application" "$(net_state "$wid")"; kill -TERM "$pid"; fi
wait "$pid" 2>/dev/null

# The same bar in English: a brand whose default language is English.
echo '{"language":{"default":"en"}}' >"$work/brand-en.json"
KESTRINE_BRAND_FILE="$work/brand-en.json" start_app en "$exe"
pid=$app_pid
if wait_for "$START_SECONDS" main_page_called en; then
  await_window "$pid"
  loaded_en() { grep -q '^\[Kestrine\] ipc main get_gateway_config' "$work/en.err"; }
  # A fresh home: the gateway unpacks first, so the start-up overlay stays longer.
  await_start en "the main page asks for the gateway's configuration" loaded_en; sleep 12
  geometry "$wid"
  x import -window root -crop "${width}x120+${left}+${top}" "$out_dir/titlebar-en.png"
  ok "screenshot of the title bar in English: $out_dir/titlebar-en.png"
else
  not_ok "the English run's main page calls the host" "$(tail -n 20 "$work/en.err")"
fi
kill -TERM "$pid"; wait "$pid" 2>/dev/null

finish
