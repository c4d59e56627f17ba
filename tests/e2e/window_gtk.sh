#!/usr/bin/env bash
# The desktop window in a person's hands, in the real GTK application under Xvfb with a window
# manager, in Chinese (window_en_gtk.sh runs it in English, each with a fresh home): the wizard's buttons
# stay in view and in place at 800 x 600; a PNG and a JPEG copied from another X client (xclip)
# and pasted with Ctrl+V become chips and reach the gateway as attachments; every drop-down is
# painted in the dark and the light scheme (settings, composer, scheduler form); a double click
# on the title bar maximises and restores, and the maximise button says "restore" meanwhile;
# right-clicks show no navigation or reload item, and the editing items in the interface's
# language (read from the host's log); nothing leaves the window from 480 x 360 up, the side
# panel filling the window after a restart keeps its right edge inside; the sidebar's run dot,
# the image-model key field and a long unbroken tool path keep their places; failures (debug
# browser, a refused message, file actions) are shown as toasts in the interface's language.
# Input comes through xdotool; page state is read over WebKit's remote inspector.
# Screenshots stay beside the executable (window-*-zh.png, window-*-en.png).
# Env: KESTRINE_EXE (default build/kestrine), WINDOW_GTK_LOCALES (default zh).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

# The window's inner size is set through the window manager, as a person's resize would be.
resize_to() {
  x xdotool windowsize "$wid" "$1" "$2"
  local expected="[$1,$2]"
  wait_for 10 page_gives '[innerWidth, innerHeight]' "$expected"
  sleep 0.6
}
# The page's elements that a person must reach, with any that leave the window or overlap.
misplaced='(() => {
  const W = innerWidth, H = innerHeight, bad = [];
  const shown = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden" ? r : null; };
  for (const selector of [".title-bar-left", ".status-indicator", ".title-bar-right > button", ".title-bar-right .window-control", "#send-btn", "#message-input", ".input-container", "#settings-btn", "#new-chat-btn", ".artifacts-panel:not(.collapsed)", ".artifacts-panel:not(.collapsed) button", ".setup-card button"]) {
    for (const el of document.querySelectorAll(selector)) {
      const r = shown(el);
      if (r && (r.left < -0.5 || r.top < -0.5 || r.right > W + 0.5 || r.bottom > H + 0.5)) bad.push(selector + " at " + [r.left, r.top, r.right, r.bottom].map(Math.round));
    }
  }
  const overlap = (a, b) => a && b && a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
  const status = document.querySelector(".status-indicator");
  const statusRect = status && shown(status);
  for (const other of document.querySelectorAll(".topbar-app-name, .title-bar-right > button, .title-bar-right .window-control"))
    if (overlap(statusRect, shown(other))) bad.push("the status overlaps " + (other.id || other.className));
  const composer = document.querySelector(".input-container");
  const box = composer && shown(composer);
  for (const control of box ? composer.querySelectorAll(".input-row select, .input-row button") : []) {
    const r = shown(control);
    if (r && (r.left < box.left - 0.5 || r.right > box.right + 0.5 || r.bottom > box.bottom + 0.5)) bad.push("a composer control reaches past its edge: " + (control.id || control.className));
  }
  if (document.documentElement.scrollWidth > W + 0.5) bad.push("the page scrolls sideways");
  return bad.join("; ");
})()'
# The centre of the shown element `selector` on the screen, as "x y".
screen_at() {
  local at; at=$(centre_of "$1")
  [ -n "$at" ] && [ "$at" != null ] || return 1
  origin "$wid"
  echo "$((left + ${at% *})) $((top + ${at#* }))"
}
right_click_element() {
  local at; at=$(screen_at "$1") || return 1
  x xdotool mousemove ${at% *} ${at#* } click 3
}
last_menu() { grep '^\[Kestrine\] context menu main:' "$work/$1.err" | tail -n1 | sed 's/^\[Kestrine\] context menu main: *//'; }
# The mean colour of a screen area as the luminance of its pixels, 0 (black) to 100 (white).
luminance_of() {
  local r; r=$(page "(() => { const r = document.querySelector('$1').getBoundingClientRect(); return [r.x, r.y, r.width, r.height].map(Math.round).join(' '); })()" | tr -d '"')
  read -r rx ry rw rh <<<"$r"
  origin "$wid"
  x import -window root -crop "$((rw - 24))x$((rh - 8))+$((left + rx + 4))+$((top + ry + 4))" "$work/crop.png"
  convert "$work/crop.png" -colorspace Gray -resize 1x1 -format '%[fx:round(100*u)]' info:
}
toast_titles='[...document.querySelectorAll(".plugin-toast-error .plugin-toast-title")].map((n) => n.textContent).join("|")'
toast_lines='[...document.querySelectorAll(".plugin-toast-error li")].map((n) => n.textContent).join("|")'
clear_toasts() { page 'document.getElementById("plugin-toast-container")?.replaceChildren(), 1' >/dev/null; }
send() {
  click_element '#message-input'
  x xdotool type --delay 10 "$1"
  x xdotool key Return
}

# ---- the wizard at 800 x 600: its buttons in view and in the same place on every step
check_wizard() {
  local locale=$1
  resize_to 800 600
  # Where the button ends: its label grows to the left on the last step.
  local next='(() => { const r = document.getElementById("setup-btn-next").getBoundingClientRect(); return [Math.round(r.right), Math.round(r.bottom), r.bottom <= innerHeight && r.right <= innerWidth]; })()'
  local first; first=$(page "$next")
  local places="$first"
  click_element '#setup-btn-next'; sleep 0.5
  places="$places $(page "$next")"
  shoot "$out_dir/window-wizard-$locale.png"
  ok "screenshot of the wizard's second step ($locale): $out_dir/window-wizard-$locale.png"
  click_element '#setup-apikey'; x xdotool type 'sk-test'
  click_element '#setup-btn-next'; sleep 0.5; places="$places $(page "$next")"
  click_element '#setup-btn-next'; sleep 0.5; places="$places $(page "$next")"
  local step4; step4=$(page 'document.querySelector(".setup-page.active")?.dataset.page')
  local stray; stray=$(page "$misplaced")
  if [ "$step4" = '"4"' ] && [ "$(echo "$places" | tr ' ' '\n' | sort -u | wc -l)" -eq 1 ] && [[ "$first" == *",true]" ]]; then
    ok "the wizard's Next button stays in view and in place through its four steps ($locale)"
  else not_ok "the wizard's Next button stays in view and in place through its four steps ($locale)" "step $step4: $places"; fi
  resize_to 480 360
  if [ -z "$(page "$misplaced" | tr -d '"')" ]; then ok "at 480 x 360 the wizard's buttons stay in the window ($locale)"
  else not_ok "at 480 x 360 the wizard's buttons stay in the window ($locale)" "$(page "$misplaced")"; fi
  shoot "$out_dir/window-wizard-small-$locale.png"
  resize_to 800 600
  click_element '#setup-btn-skip'
  wait_for 10 page_gives "$wizard_shown" false
}

# ---- sizes: nothing leaves the window or overlaps
check_sizes() {
  local locale=$1
  for size in 480x360 560x420 640x480 800x600 1024x700; do
    resize_to "${size%x*}" "${size#*x}"
    local stray; stray=$(page "$misplaced" | tr -d '"')
    if [ -z "$stray" ]; then ok "at $size nothing leaves the window or overlaps ($locale)"
    else not_ok "at $size nothing leaves the window or overlaps ($locale)" "$stray"; fi
    [ "$size" = 480x360 ] && shoot "$out_dir/window-480x360-$locale.png"
  done
  ok "screenshot at 480 x 360 ($locale): $out_dir/window-480x360-$locale.png"
}

# ---- the side panel in fill mode after a restart at 800 px, with a terminal pane
check_fill_after_restart() {
  local locale=$1
  resize_to 800 600
  # A width dragged in a wider window: beside the sidebar it leaves the conversation no room.
  page 'localStorage.setItem("artifacts-panel-width", "580"), localStorage.setItem("artifacts-panel-fill", "0"), location.reload(), 1' >/dev/null
  sleep 2
  await_start "$locale" "the start-up overlay is removed" page_gives "$overlay_gone" true
  await_start "$locale" "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true
  click_element '#artifacts-toggle'
  wait_for 5 page_gives 'document.getElementById("artifacts-panel").classList.contains("fill")' true
  click_element '#panel-add-btn'; sleep 0.5
  click_element '.panel-add-item[data-kind="terminal"]'
  wait_for 15 page_gives '!!document.querySelector(".artifacts-panel .terminal-pane button")' true
  sleep 1
  local edge; edge=$(page 'Math.round(document.getElementById("artifacts-panel").getBoundingClientRect().right) + " of " + innerWidth')
  local stray; stray=$(page "$misplaced" | tr -d '"')
  if [ "$edge" = '"800 of 800"' ] && [ -z "$stray" ]; then ok "after a restart the filling side panel ends at the window's edge, its buttons inside ($locale)"
  else not_ok "after a restart the filling side panel ends at the window's edge, its buttons inside ($locale)" "$edge; $stray"; fi
  shoot "$out_dir/window-panel-fill-$locale.png"
  ok "screenshot of the filling side panel ($locale): $out_dir/window-panel-fill-$locale.png"
  click_element '#artifacts-toggle'
  wait_for 5 page_gives 'document.getElementById("artifacts-panel").classList.contains("collapsed")' true
}

# ---- dark and light: drop-downs are painted in the page's scheme
check_themes() {
  local locale=$1
  resize_to 1024 700
  clear_toasts
  for theme in dark light; do
    page "(document.getElementById('settings-theme-select').value = '$theme', document.getElementById('settings-theme-select').dispatchEvent(new Event('change')), 1)" >/dev/null
    sleep 0.5
    local expect_dark=$([ "$theme" = dark ] && echo 1 || echo 0)
    # The composer's work-mode drop-down.
    local mode; mode=$(luminance_of '.input-mode-controls select')
    shoot "$out_dir/window-composer-$theme-$locale.png"
    # Settings: appearance (language and theme) and models (providers).
    click_element '#settings-btn'; sleep 0.5
    click_element '.settings-tab[data-tab="appearance"]'; sleep 0.5
    local language; language=$(luminance_of '#locale-select')
    shoot "$out_dir/window-settings-$theme-$locale.png"
    click_element '.settings-tab[data-tab="models"]'; sleep 1
    local provider; provider=$(luminance_of '#server-orch-provider')
    local key_height; key_height=$(page 'Math.round(document.getElementById("server-image-apikey").closest(".secret-field").getBoundingClientRect().height)')
    shoot "$out_dir/window-models-$theme-$locale.png"
    click_element '#settings-back-btn'; sleep 0.3
    # The scheduler's new-task form: "Runs in", "Repeat" and the unit.
    click_element '#scheduler-btn'; sleep 1
    click_element '#sched-create'; sleep 0.5
    click_element '.sched-menu-item[data-menu-item="create"]'
    wait_for 5 page_gives '!!document.querySelector(".sched-editor select")' true
    local runs_in; runs_in=$(luminance_of '.sched-editor select')
    shoot "$out_dir/window-scheduler-$theme-$locale.png"
    x xdotool key Escape; sleep 0.3
    click_element '#new-chat-btn'; sleep 0.5
    local readable=1
    for value in "$mode" "$language" "$provider" "$runs_in"; do
      if [ "$expect_dark" = 1 ] && [ "${value:-100}" -gt 40 ]; then readable=0; fi
      if [ "$expect_dark" = 0 ] && [ "${value:-0}" -lt 60 ]; then readable=0; fi
    done
    if [ "$readable" = 1 ]; then ok "in the $theme theme the drop-downs are painted $theme (work mode $mode, language $language, provider $provider, runs in $runs_in) ($locale)"
    else not_ok "in the $theme theme the drop-downs are painted $theme ($locale)" "luminance: work mode $mode, language $language, provider $provider, runs in $runs_in"; fi
    if [ "${key_height:-999}" -le 48 ]; then ok "the image model's key field is one line high (${key_height} px, $theme, $locale)"
    else not_ok "the image model's key field is one line high ($theme, $locale)" "$key_height px"; fi
    ok "screenshots in the $theme theme ($locale): window-{composer,settings,models,scheduler}-$theme-$locale.png"
  done
}

# ---- the title bar: double click maximises and restores; the button says restore meanwhile
check_title_bar() {
  local locale=$1 restore_text=$2
  maximised() { x xprop -id "$wid" _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ; }
  local at; at=$(screen_at '.title-bar-center')
  x xdotool mousemove ${at% *} ${at#* }; sleep 0.3
  x xdotool click --repeat 2 --delay 80 1
  if wait_for 5 maximised; then ok "a double click on the title bar maximises the window ($locale)"
  else not_ok "a double click on the title bar maximises the window ($locale)" "$(x xprop -id "$wid" _NET_WM_STATE)"; fi
  local title; title=$(page 'document.getElementById("btn-maximize").title + "|" + document.getElementById("btn-maximize").classList.contains("is-maximized")')
  if wait_for 5 page_gives 'document.getElementById("btn-maximize").title' "\"$restore_text\""; then
    ok "the maximised window's maximise button says \"$restore_text\" and shows the restore icon ($locale)"
  else not_ok "the maximised window's maximise button says \"$restore_text\" ($locale)" "$title"; fi
  local button; button=$(screen_at '#btn-maximize')
  x xdotool mousemove ${button% *} ${button#* }; sleep 2
  shoot "$out_dir/window-maximised-$locale.png"
  ok "screenshot of the maximised window with the button's tooltip ($locale): $out_dir/window-maximised-$locale.png"
  at=$(screen_at '.title-bar-center')
  x xdotool mousemove ${at% *} ${at#* }; sleep 0.3
  x xdotool click --repeat 2 --delay 80 1
  if wait_for 5 bash -c "! DISPLAY=$display xprop -id $wid _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ"; then ok "a second double click restores it ($locale)"
  else not_ok "a second double click restores it ($locale)" "$(x xprop -id "$wid" _NET_WM_STATE)"; fi
  wait_for 5 page_gives 'document.getElementById("btn-maximize").classList.contains("is-maximized")' false
}

# ---- right-click menus, read from the host's log of the items it shows
check_context_menus() {
  local locale=$1 cut=$2 copy=$3 paste=$4
  right_click_element '.messages-shell'; sleep 1
  x xdotool key Escape
  local on_page; on_page=$(last_menu "$name")
  click_element '#message-input'
  x xdotool type 'menu text'
  x xdotool key ctrl+a
  right_click_element '#message-input'; sleep 1.5
  shoot "$out_dir/window-menu-$locale.png"
  x xdotool key Escape
  local in_field; in_field=$(last_menu "$name")
  page 'document.getElementById("message-input").value = "", 1' >/dev/null
  if [ -z "$on_page" ] || [[ "$on_page" == "Inspect Element" || "$on_page" == "检查元素" ]]; then
    ok "a right-click on the page shows no navigation or reload item (\"$on_page\") ($locale)"
  else not_ok "a right-click on the page shows no navigation or reload item ($locale)" "$on_page"; fi
  if [[ "$in_field" == "$cut | $copy | $paste"* ]] && [[ "$in_field" != *Reload* && "$in_field" != *Back* ]]; then
    ok "a right-click on the selected text in the composer offers \"$in_field\" ($locale)"
  else not_ok "a right-click on the selected text in the composer offers cut, copy and paste in the interface's language ($locale)" "$in_field"; fi
  ok "screenshot of the composer's menu ($locale): $out_dir/window-menu-$locale.png"
}

# ---- images pasted from another X client
check_paste() {
  local locale=$1
  convert -size 64x48 xc:'#2b6cb0' "$work/pasted.png"
  convert -size 64x48 xc:'#c05621' "$work/pasted.jpg"
  local chips='[...document.querySelectorAll("#attachment-preview .attachment-item .attachment-name")].map((n) => n.textContent.split(".").pop()).join(",")'
  for kind in png jpg; do
    local type=$([ "$kind" = png ] && echo image/png || echo image/jpeg)
    x xclip -quiet -selection clipboard -t "$type" -i "$work/pasted.$kind" >/dev/null 2>&1 &
    local owner=$!
    app_pids+=("$owner")
    sleep 0.5
    click_element '#message-input'
    x xdotool key ctrl+v
    wait_for 10 page_gives "($chips).split(',').includes('$kind')" true
    sleep 0.5
    kill "$owner" 2>/dev/null
  done
  if page_gives "$chips" '"png,jpg"'; then ok "a PNG and a JPEG pasted from another X client become two chips ($locale)"
  else not_ok "a PNG and a JPEG pasted from another X client become two chips ($locale)" "$(page "$chips")"; fi
  shoot "$out_dir/window-paste-$locale.png"
  ok "screenshot of the pasted chips ($locale): $out_dir/window-paste-$locale.png"
  send "two pasted images"
  local state="$work/$name-home/.local/share/com.kestrine.app/stand-in-state.json"
  sent_attachments() {
    node -e '
      const state = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
      const found = JSON.stringify(state).match(/"attachments":\[[^\]]*kestrine_paste_[^\]]*\]/g) ?? [];
      const last = found.at(-1) ?? "";
      console.log([...last.matchAll(/"ext":"([^"]*)"/g)].map((m) => m[1]).join(","));' "$state" 2>/dev/null
  }
  both_sent() { [ "$(sent_attachments)" = '.png,.jpg' ]; }
  if wait_for 20 both_sent; then
    ok "the sent message carries both images as attachments ($locale)"
  else not_ok "the sent message carries both images as attachments ($locale)" "$(sent_attachments)"; fi
  wait_for 60 page_gives "$finished" true
}

# ---- layout slips: the run dot, a long unbroken tool path
check_slips() {
  local locale=$1
  resize_to 800 600
  send "Long work [slow]"
  wait_for "$START_SECONDS" page_gives '!!document.querySelector(".agent-session-item.active .session-runtime-badge")' true
  local crossing='(() => { const row = document.querySelector(".agent-session-item.active"); const a = row.querySelector(".session-runtime-badge").getBoundingClientRect(), b = row.querySelector(".session-title").getBoundingClientRect(); return a.left < b.right - 0.5 && b.left < a.right; })()'
  # On a loaded machine the resize may still be being laid out.
  if wait_for 10 page_gives "$crossing" false; then ok "the sidebar's run dot sits beside the conversation's title, not over it ($locale)"
  else not_ok "the sidebar's run dot sits beside the conversation's title, not over it ($locale)"; fi
  shoot "$out_dir/window-run-dot-$locale.png"
  wait_for 60 page_gives "$finished" true
  local long="/tmp/$(printf 'a%.0s' $(seq 1 180)).md"
  send "Write it [write-file $long]"
  wait_for 10 page_gives '!!document.querySelector("#send-btn.is-stop")' true
  wait_for 60 page_gives "$finished" true
  page 'document.querySelectorAll("#messages .agent-activity-item-expand").forEach((b) => b.click()), 1' >/dev/null
  sleep 0.5
  local widened; widened=$(page '(() => { const m = document.getElementById("messages"); return m.scrollWidth - m.clientWidth; })()')
  local field; field=$(page 'Math.round(document.getElementById("message-input").getBoundingClientRect().width)')
  if [ "$widened" -le 1 ] && [ "$field" -ge 120 ]; then ok "a long unbroken tool path does not widen the message list; the text field keeps $field px ($locale)"
  else not_ok "a long unbroken tool path does not widen the message list ($locale)" "overflow $widened px, text field $field px"; fi
  shoot "$out_dir/window-long-path-$locale.png"
}

# ---- failures told as toasts, in the interface's language, with the host's reason
check_failures() {
  local locale=$1 browser_title=$2 refused_title=$3 open_title=$4 reveal_title=$5
  clear_toasts
  click_element '#browser-launch-btn'
  if wait_for 40 page_gives "$toast_titles" "\"$browser_title\""; then ok "the debug browser's failure is a toast \"$browser_title\" ($locale)"
  else not_ok "the debug browser's failure is a toast ($locale)" "$(page "$toast_titles")"; fi
  if page_gives "$toast_lines" '"The stand-in gateway has no browser"'; then ok "with the gateway's reason ($locale)"
  else not_ok "with the gateway's reason ($locale)" "$(page "$toast_lines")"; fi
  shoot "$out_dir/window-toast-browser-$locale.png"
  clear_toasts
  send "Please [error]"
  if wait_for 20 page_gives "$toast_titles" "\"$refused_title\""; then ok "a message the gateway refuses is a toast \"$refused_title\" ($locale)"
  else not_ok "a message the gateway refuses is a toast ($locale)" "$(page "$toast_titles")"; fi
  shoot "$out_dir/window-toast-refused-$locale.png"
  clear_toasts
  # The refused text comes back into the composer; it goes, as a person would remove it.
  click_element '#message-input'; x xdotool key ctrl+a Delete
  # The files pane lists the output folder, where the turns above wrote their notes; the note
  # shown is gone by the time "Show in folder" is pressed.
  click_element '#artifacts-toggle'; sleep 0.5
  click_element '#panel-add-btn'; sleep 0.5
  click_element '.panel-add-item[data-kind="files"]'
  wait_for 15 page_gives '!!document.querySelector(".file-pane-row:not(.is-dir)")' true
  local note; note=$(page 'document.querySelector(".file-pane-row:not(.is-dir)").dataset.path' | tr -d '"')
  click_element '.file-pane-row:not(.is-dir)'; sleep 0.5
  rm -f "$note"
  click_element '.file-pane-btn[data-title-key="preview.show_in_folder"]'
  if wait_for 10 page_gives "$toast_titles" "\"$reveal_title\""; then ok "showing a file that is gone is a toast \"$reveal_title\" ($locale)"
  else not_ok "showing a file that is gone is a toast ($locale)" "$(page "$toast_titles")"; fi
  if page_gives "$toast_lines" "\"文件不存在: $note\""; then ok "with the host's reason ($locale)"
  else not_ok "with the host's reason ($locale)" "$(page "$toast_lines")"; fi
  shoot "$out_dir/window-toast-file-$locale.png"
  ok "screenshots of the toasts ($locale): window-toast-{browser,refused,file}-$locale.png"
  clear_toasts
  click_element '.file-pane-btn[data-title-key="preview.open"]'
  if wait_for 15 page_gives "$toast_titles" "\"$open_title\""; then ok "opening a file that is gone is a toast \"$open_title\" ($locale)"
  else not_ok "opening a file that is gone is a toast ($locale)" "$(page "$toast_titles")"; fi
  clear_toasts
  click_element '#artifacts-toggle'; sleep 0.5
}

run_locale() {
  local locale=$1
  name=$locale
  start_app_in "$locale" "$locale"
  if wait_for "$START_SECONDS" page_gives "$wizard_shown" true; then ok "a fresh home opens the setup wizard ($locale)"
  else not_ok "a fresh home opens the setup wizard ($locale)"; return; fi
  check_wizard "$locale"
  await_start "$locale" "the start-up overlay is removed" page_gives "$overlay_gone" true
  await_start "$locale" "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true
  if [ "$locale" = zh ]; then
    check_title_bar zh 还原
    check_context_menus zh 剪切 复制 粘贴
    check_slips zh
    check_failures zh 调试浏览器未能启动 'Gateway 未能处理这条消息' 无法打开文件 无法在文件夹中显示文件
  else
    check_title_bar en Restore
    check_context_menus en Cut Copy Paste
    check_slips en
    check_failures en 'The debug browser did not start' 'The gateway could not take the message' 'Could not open the file' 'Could not show the file in its folder'
  fi
  check_paste "$locale"
  check_themes "$locale"
  check_sizes "$locale"
  check_fill_after_restart "$locale"
  kill -TERM "$app_pid"; wait "$app_pid" 2>/dev/null
}

start_desktop
for locale in ${WINDOW_GTK_LOCALES:-zh}; do run_locale "$locale"; done
finish
