#!/usr/bin/env bash
# The Git changes pane in the real GTK application under Xvfb, in Chinese and then in English:
# a real repository with 300 changed files, the first of them with a diff of 1,200 lines, is
# opened from the conversation header's Git popover with the real pointer. Every row and every
# diff line a person can see shows all its cells, at the top and after the wheel has scrolled
# the list and the diff to their ends; a click and the Enter key select a file. Page state is
# read over WebKit's remote inspector. Screenshots stay beside the executable
# (changes-pane-gtk-{zh,en}-{top,end}.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

repository="$work/repository"
mkdir -p "$repository/src"
git_in() { git -C "$repository" -c user.name='Pane Test' -c user.email=pane@example.invalid "$@" >/dev/null; }
git_in init -q -b main
for index in $(seq -w 0 298); do printf 'first %s\n' "$index" >"$repository/src/file-$index.js"; done
seq 1 1200 | sed 's/^/  const line = /' >"$repository/src/a-long-file.js"
git_in add -A
git_in commit -q -m first
for index in $(seq -w 0 298); do printf 'second %s\nadded %s\n' "$index" "$index" >"$repository/src/file-$index.js"; done
seq 1 1200 | sed 's/^/  let line = /' >"$repository/src/a-long-file.js"

start_main_past_wizard
# The page's test hooks, for making the project and its conversation.
page "localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), 1" >/dev/null
if wait_for 30 page_gives "!$wizard_shown && $overlay_gone && window.__gatewayClient?.isConnected?.() === true && !!window.__kestrinePanel" true; then
  ok "the page is up with its gateway"
else not_ok "the page is up with its gateway"; finish; fi

page "(() => {
  window.__changesSession = null;
  (async () => {
    const client = window.__gatewayClient;
    const { agent } = await client.request('agents.create', { kind: 'project', name: 'Changes', workspace: '$repository', extraWorkspaces: [] });
    const { session } = await client.request('sessions.create', { title: 'Changes', agentId: agent.id });
    await window.__kestrinePanel.reloadEntities();
    document.dispatchEvent(new CustomEvent('kestrine:select-session', { detail: { sessionId: session.id } }));
    window.__changesSession = session.id;
  })().catch((error) => { window.__changesSession = 'failed: ' + error.message; });
  return 1;
})()" >/dev/null
if wait_for 30 page_gives "!!window.__changesSession && window.__kestrinePanel.sidePanel.scope() === window.__changesSession" true; then
  ok "a conversation of a project in the repository is open"
else not_ok "a conversation of a project in the repository is open" "$(page 'window.__changesSession')"; finish; fi

wait_for 20 page_gives '!!document.querySelector(".project-git-trigger")?.offsetParent' true
click_element '.project-git-trigger'
if wait_for 20 page_gives '!!document.querySelector(".project-git-change-link:not([disabled])")?.offsetParent' true; then
  click_element '.project-git-change-link'
fi
# The panel is widened with the real pointer on its handle, so that the list and the diff sit side by side.
at=$(centre_of '#artifacts-resize-handle'); origin "$wid"
x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))" mousedown 1 mousemove_relative --sync -- -300 0 mousemove_relative --sync -- -300 0 mouseup 1
rows_shown='document.querySelectorAll(".git-changes-pane .changes-file-row").length'
lines_shown='document.querySelectorAll(".git-changes-pane .changes-diff-line").length'
if wait_for 20 page_gives "$rows_shown" 300 && wait_for 20 page_gives "$lines_shown > 2400" true; then
  ok "the popover opens the pane with the 300 files and the first file's diff"
else not_ok "the popover opens the pane with the 300 files and the first file's diff" "$(page "[$rows_shown, $lines_shown]")"; finish; fi

# The rows and lines of `list` that a person can see, each whole.
seen_whole() {
  echo "(() => {
    const box = document.querySelector('$1').getBoundingClientRect();
    const seen = [...document.querySelectorAll('$1 $2')].filter((item) => { const r = item.getBoundingClientRect(); return r.height > 0 && r.bottom > box.top && r.top < box.bottom; });
    return seen.length > 10 && seen.every((item) => $3);
  })()"
}
rows_whole=$(seen_whole '.changes-file-list' '.changes-file-row' 'item.querySelector(".changes-file-status")?.textContent && item.querySelector(".changes-file-path")?.textContent === item.dataset.path && item.querySelector(".changes-file-stats .changes-stat-additions") && item.title === item.dataset.path && item.getAttribute("aria-selected")')
lines_whole=$(seen_whole '.changes-diff-body' '.changes-diff-line' 'item.children.length === 3 && item.querySelector(".changes-line-content").textContent.length > 0')
selected='document.querySelector(".changes-file-row.selected")?.dataset.path'

# Turns the wheel over `selector` until it is scrolled to its end.
wheel_to_end() {
  local selector=$1 at; at=$(centre_of "$selector"); origin "$wid"
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))"
  at_end() { x xdotool click --repeat 10 --delay 20 5; page_gives "(() => { const box = document.querySelector('$selector'); return box.scrollTop + box.clientHeight >= box.scrollHeight - 1; })()" true; }
  wait_for 90 at_end
}

walk() {
  local language=$1 header=$2
  page 'document.querySelector(".changes-file-list").scrollTop = 0, document.querySelector(".changes-diff-body").scrollTop = 0' >/dev/null; sleep 0.3
  if page_gives 'document.querySelector(".changes-group.active").textContent' "\"$header\""; then ok "$language: the unstaged tab counts the 300 files"
  else not_ok "$language: the unstaged tab counts the 300 files" "$(page 'document.querySelector(".changes-group.active").textContent')"; fi
  if page_gives "$rows_whole" true; then ok "$language: every row in view shows its letter, path and counts"
  else not_ok "$language: every row in view shows its letter, path and counts"; fi
  if page_gives "$lines_whole" true; then ok "$language: every diff line in view shows its numbers and text"
  else not_ok "$language: every diff line in view shows its numbers and text"; fi
  shoot "$out_dir/changes-pane-gtk-$language-top.png"
  if wheel_to_end '.changes-diff-body' && sleep 0.3 && page_gives "$lines_whole" true; then
    ok "$language: at the end of the diff every line in view shows its numbers and text"
  else not_ok "$language: at the end of the diff every line in view shows its numbers and text"; fi
  if wheel_to_end '.changes-file-list' && sleep 0.3 && page_gives "$rows_whole" true; then
    ok "$language: at the end of the list every row in view shows its letter, path and counts"
  else not_ok "$language: at the end of the list every row in view shows its letter, path and counts"; fi
  click_element '.changes-file-row[data-path="src/file-290.js"] .changes-file-status'
  if wait_for 10 page_gives "$selected" '"src/file-290.js"'; then ok "$language: a click on a row far down selects it"
  else not_ok "$language: a click on a row far down selects it" "$(page "$selected")"; fi
  page 'document.querySelector(".changes-file-row[data-path=\"src/file-295.js\"]").focus(), 1' >/dev/null
  x xdotool key Return
  if wait_for 10 page_gives "$selected" '"src/file-295.js"'; then ok "$language: Enter on a focused row selects it"
  else not_ok "$language: Enter on a focused row selects it" "$(page "$selected")"; fi
  wait_for 10 page_gives 'document.querySelector(".changes-selected-path").textContent' '"src/file-295.js"'
  sleep 0.5
  shoot "$out_dir/changes-pane-gtk-$language-end.png"
  ok "$language: screenshots changes-pane-gtk-$language-{top,end}.png"
}

walk zh '未暂存 · 300'
# Back to the first file, whose diff is long, in English.
page 'document.querySelector(".changes-file-row[data-path=\"src/a-long-file.js\"]").click(), 1' >/dev/null
page "(() => { const select = document.getElementById('locale-select'); select.value = 'en'; select.dispatchEvent(new Event('change')); return 1; })()" >/dev/null
if wait_for 10 page_gives 'document.querySelector(".changes-refresh").textContent' '"Refresh"'; then ok "the window switches to English"
else not_ok "the window switches to English"; fi
wait_for 20 page_gives "$rows_shown === 300 && $lines_shown > 2400" true
walk en 'Unstaged · 300'

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
