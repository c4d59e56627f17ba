#!/usr/bin/env bash
# File actions that fail, in the real GTK application under Xvfb with a window manager, in Chinese
# and in English (a fresh home each run): a turn writes a note that the artifacts pane lists; a
# double click on it opens the detached preview window; then the note is removed. The pane's
# open, show-in-folder and save-as buttons (the save dialog answered with the keyboard) and the
# preview window's open and show-in-folder buttons each show a toast in the interface's language
# with the host's reason. Input comes through xdotool; page state is read over WebKit's remote
# inspector. Screenshots stay beside the executable (file-actions-*-zh.png, file-actions-*-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

toast_titles='[...document.querySelectorAll(".plugin-toast-error .plugin-toast-title")].map((n) => n.textContent).join("|")'
toast_lines='[...document.querySelectorAll(".plugin-toast-error li")].map((n) => n.textContent).join("|")'
clear_toasts='document.getElementById("plugin-toast-container")?.replaceChildren(), 1'
open_reason='^"xdg-open ended with exit status: [1-9][0-9]*"$'
copy_reason='^"No such file or directory.*"$'

send() {
  click_element '#message-input'
  x xdotool type --delay 10 "$1"
  x xdotool key Return
}
# Hovers the artifact, so that its buttons show, and presses the one for `action`.
press_artifact_button() {
  local at; at=$(centre_of '.artifacts-pane .artifact-item')
  origin "$wid"
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))"
  sleep 0.3
  click_element ".artifacts-pane .artifact-action-btn[data-action=\"$1\"]"
}
# True once the page whose address holds `part` shows the toast `title` with a reason matching `reason`.
toast_in() {
  local part=$1 title=$2
  [ "$(inspect eval "$part" "$toast_titles")" = "\"$title\"" ]
}
reason_in() { inspect eval "$1" "$toast_lines" | grep -Eq -- "$2"; }
# Reports the toast of one failed action in the page `part`.
check_toast() {
  local what=$1 part=$2 title=$3 reason=$4 shot=$5
  if wait_for 20 toast_in "$part" "$title"; then ok "$what is a toast \"$title\" ($locale)"
  else not_ok "$what is a toast \"$title\" ($locale)" "$(inspect eval "$part" "$toast_titles")"; fi
  if reason_in "$part" "$reason"; then ok "with the host's reason: $(inspect eval "$part" "$toast_lines") ($locale)"
  else not_ok "with the host's reason ($locale)" "$(inspect eval "$part" "$toast_lines")"; fi
  sleep 0.4
  x import -window root "$shot"
  ok "screenshot ($locale): $shot"
  inspect eval "$part" "$clear_toasts" >/dev/null
}

run_locale() {
  locale=$1
  local request=$2 open_title=$3 reveal_title=$4 save_title=$5
  start_app_in "$locale" "$locale"
  main_wid=$wid
  await_start "$locale" "an empty home opens the setup wizard" page_gives "$wizard_shown" true
  click_element '#setup-btn-skip'
  await_start "$locale" "the start-up overlay is removed" page_gives "$overlay_gone" true
  await_start "$locale" "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true

  # A turn writes a note; once it has finished the artifacts pane lists it.
  send "$request"
  wait_for 10 page_gives '!!document.querySelector("#send-btn.is-stop")' true
  wait_for 60 page_gives "$finished" true
  click_element '#artifacts-toggle'
  if wait_for 20 page_gives '!!document.querySelector(".artifacts-pane .artifact-item")' true; then
    ok "the artifacts pane lists the note the turn wrote ($locale)"
  else
    not_ok "the artifacts pane lists the note the turn wrote ($locale)" "$(page 'document.querySelector(".artifacts-panel")?.innerText')"
    kill -KILL "$pid"; return
  fi
  local note; note=$(page 'document.querySelector(".artifacts-pane .artifact-path").textContent' | tr -d '"')
  local name; name=$(basename "$note")

  # Its preview window, opened with a double click, shows the note; then the note goes.
  local at; at=$(centre_of '.artifacts-pane .artifact-item'); origin "$wid"
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))" click --repeat 2 --delay 80 1
  preview_window() { x wmctrl -l | grep -F -- "📄 $name" | awk '{print $1}'; }
  preview_shown() { [ -n "$(preview_window)" ] && [ "$(inspect eval preview.html "document.getElementById('p-name').textContent")" = "\"$name\"" ]; }
  if wait_for 20 preview_shown; then ok "a double click opens the note's preview window ($locale)"
  else not_ok "a double click opens the note's preview window ($locale)" "$(x wmctrl -l)"; kill -KILL "$pid"; return; fi
  preview_wid=$(preview_window)
  rm -f "$note"

  # The artifacts pane's buttons, in the main window.
  x wmctrl -i -a "$main_wid"; sleep 0.5
  wid=$main_wid
  page "$clear_toasts" >/dev/null
  press_artifact_button open
  check_toast "opening the removed note from the artifacts pane" index.html "$open_title" "$open_reason" "$out_dir/file-actions-open-$locale.png"
  press_artifact_button reveal
  check_toast "showing the removed note in its folder from the artifacts pane" index.html "$reveal_title" "^\"文件不存在: $note\"$" "$out_dir/file-actions-reveal-$locale.png"
  press_artifact_button save-as
  # Fails until the application shows a third window.
  save_dialog() { x wmctrl -lp | awk -v pid="$pid" -v main="$main_wid" -v preview="$preview_wid" '$3 == pid && $1 != main && $1 != preview {print $1; found = 1; exit} END {exit !found}'; }
  # A file chooser's first opening loads its modules: on a loaded machine that is a start.
  if wait_for "$START_SECONDS" save_dialog >/dev/null; then
    local dialog; dialog=$(save_dialog)
    ok "save-as opens the save dialog: $(x wmctrl -l | awk -v id="$dialog" '$1 == id {$1=$2=$3=""; print}' | sed 's/^ *//') ($locale)"
    x import -window root "$out_dir/file-actions-save-dialog-$locale.png"
    x wmctrl -i -a "$dialog"; sleep 0.5
    # The name field has the focus; a whole path typed there picks the folder too.
    x xdotool key ctrl+a
    x xdotool type --delay 10 "$work/copy-$locale.md"
    x xdotool key Return
    check_toast "saving a copy of the removed note" index.html "$save_title" "$copy_reason" "$out_dir/file-actions-save-as-$locale.png"
  else
    not_ok "save-as opens the save dialog ($locale)" "$(x wmctrl -lp)"
  fi
  if [ ! -e "$work/copy-$locale.md" ]; then ok "no copy is left where the dialog pointed ($locale)"
  else not_ok "no copy is left where the dialog pointed ($locale)"; fi

  # The preview window's buttons.
  x wmctrl -i -a "$preview_wid"; sleep 0.5
  wid=$preview_wid
  click_in_preview() {
    local rect; rect=$(inspect eval preview.html "(() => { const r = document.getElementById('$1').getBoundingClientRect(); return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()" | tr -d '"')
    origin "$preview_wid"
    x xdotool mousemove "$((left + ${rect% *}))" "$((top + ${rect#* }))" click 1
  }
  click_in_preview p-open
  check_toast "opening the removed note from its preview window" preview.html "$open_title" "$open_reason" "$out_dir/file-actions-preview-open-$locale.png"
  click_in_preview p-reveal
  check_toast "showing the removed note in its folder from its preview window" preview.html "$reveal_title" "^\"文件不存在: $note\"$" "$out_dir/file-actions-preview-reveal-$locale.png"

  kill "$pid"
  wait "$pid" 2>/dev/null
}

start_desktop
run_locale zh 写一份笔记 无法打开文件 无法在文件夹中显示文件 无法另存文件
run_locale en 'Write a note' 'Could not open the file' 'Could not show the file in its folder' 'Could not save a copy of the file'
finish
