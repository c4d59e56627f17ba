#!/usr/bin/env bash
# The files pane in the real GTK application under Xvfb, used with the real pointer and wheel
# in Chinese and then in English: it lists a folder of 300 entries (folders, files of several
# kinds, a name too long for the row), a click on a file's icon previews it, the wheel scrolls
# to the end of the listing, where every row shows its icon, name and size. Page state is read
# over WebKit's remote inspector. Screenshots stay beside the executable
# (files-pane-gtk-{zh,en}-{top,end}.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

start_main_past_wizard
await_start main "the start-up overlay is removed and a conversation is open" page_gives "$overlay_gone && !!document.querySelector(\".agent-session-item.active\")" true

click_element '#artifacts-toggle'; sleep 0.5
click_element '#panel-add-btn'; sleep 0.5
click_element '.panel-add-item[data-kind="files"]'
if wait_for 15 page_gives '(document.querySelector(".file-pane-crumb")?.textContent ?? "…") !== "…"' true; then ok "the files pane lists a folder"
else not_ok "the files pane lists a folder"; finish; fi
folder=$(page 'document.querySelector(".file-pane-crumb").textContent' | tr -d '"')
for index in $(seq -w 0 4); do mkdir -p "$folder/folder-$index"; done
kinds=(md js png json txt py pdf css zip html)
for index in $(seq -w 0 293); do head -c "$((10#$index * 37))" /dev/zero >"$folder/file-$index.${kinds[$((10#$index % 10))]}"; done
printf 'the long one\n' >"$folder/a file whose name is far too long to be shown whole in the row of the files pane.md"
click_element '.file-pane-btn[data-title-key="files.refresh"]'
rows_shown='document.querySelectorAll(".file-pane-row").length'
if wait_for 15 page_gives "$rows_shown" 300; then ok "the pane shows the 300 entries"
else not_ok "the pane shows the 300 entries" "$(page "$rows_shown")"; finish; fi
# Every row a person can see shows its icon, name and size (folders: icon and name).
seen_rows_whole='(() => {
  const list = document.querySelector(".file-pane-list").getBoundingClientRect();
  const seen = [...document.querySelectorAll(".file-pane-row")].filter((row) => { const r = row.getBoundingClientRect(); return r.bottom > list.top && r.top < list.bottom; });
  return seen.length > 5 && seen.every((row) => row.querySelector(".file-pane-row-icon")?.textContent && row.querySelector(".file-pane-row-name")?.textContent && (row.classList.contains("is-dir") || row.querySelector(".file-pane-row-meta").textContent) && row.title === row.dataset.path);
})()'

walk() {
  local language=$1 hint=$2
  page 'document.querySelector(".file-pane-list").scrollTop = 0' >/dev/null; sleep 0.3
  if page_gives "$seen_rows_whole" true; then ok "$language: every row in view shows its icon, name and size"
  else not_ok "$language: every row in view shows its icon, name and size"; fi
  if page_gives 'document.querySelector(".file-pane-viewer").textContent' "\"$hint\""; then ok "$language: the viewer asks for a file"
  else not_ok "$language: the viewer asks for a file" "$(page 'document.querySelector(".file-pane-viewer").textContent')"; fi
  click_element '.file-pane-row[data-path$="/file-003.json"] .file-pane-row-icon'
  if wait_for 10 page_gives '[...document.querySelectorAll(".file-pane-row.selected")].map((row) => row.dataset.path.split("/").pop()).join()' '"file-003.json"'; then ok "$language: a click on a file's icon selects and previews it"
  else not_ok "$language: a click on a file's icon selects and previews it"; fi
  sleep 0.5
  shoot "$out_dir/files-pane-gtk-$language-top.png"
  local at; at=$(centre_of '.file-pane-list'); origin "$wid"
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))"
  at_end() { x xdotool click --repeat 10 --delay 20 5; page_gives '(() => { const list = document.querySelector(".file-pane-list"); return list.scrollTop + list.clientHeight >= list.scrollHeight - 1; })()' true; }
  if wait_for 60 at_end; then ok "$language: the wheel scrolls to the end of the listing"
  else not_ok "$language: the wheel scrolls to the end of the listing"; fi
  sleep 0.3
  if page_gives "$seen_rows_whole" true; then ok "$language: at the end every row in view shows its icon, name and size"
  else not_ok "$language: at the end every row in view shows its icon, name and size"; fi
  shoot "$out_dir/files-pane-gtk-$language-end.png"
  ok "$language: screenshots files-pane-gtk-$language-{top,end}.png"
}

walk zh '选择文件后在此预览'
click_element '.file-pane-btn[data-title-key="files.refresh"]'
page "(() => { const select = document.getElementById('locale-select'); select.value = 'en'; select.dispatchEvent(new Event('change')); return 1; })()" >/dev/null
if wait_for 10 page_gives 'document.querySelector(".file-pane-btn[data-title-key=\"files.refresh\"]").title' '"Refresh"'; then ok "the window switches to English"
else not_ok "the window switches to English"; fi
wait_for 10 page_gives "$rows_shown" 300
walk en 'Select a file to preview it here'

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
