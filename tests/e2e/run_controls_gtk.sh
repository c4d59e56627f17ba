#!/usr/bin/env bash
# Run controls in the real GTK application under Xvfb with a window manager, against the
# stand-in gateway: an approval prompt appears in its timeline item (whose glyph is drawn),
# Allow lets the run finish, a follow-up typed during a run waits in the queue strip and is
# sent after it, and the send button stops a run. Then the same prompt in English. Input
# comes through xdotool; page state is read over WebKit's remote inspector.
# Screenshots stay beside the executable (run-controls-gtk-zh.png, run-controls-gtk-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

send() {
  click_element '#message-input'
  x xdotool type --delay 10 "$1"
  x xdotool key Return
}

prompt_shown='!!document.querySelector("#messages .agent-activity-approval-prompt .agent-activity-approval-button.allow")'
# The marker glyphs are masks: a drawn marker has a 16 px box with a mask image.
glyph_drawn='(() => { const marker = document.querySelector("#messages .agent-activity-item.kind-approval .agent-activity-item-marker"); if (!marker) return false; const glyph = getComputedStyle(marker, "::before"); return (glyph.maskImage || glyph.webkitMaskImage || "").startsWith("url(") && glyph.width === "16px"; })()'
users='[...document.querySelectorAll("#messages > .message.user")].map((node) => node.textContent).join("|")'

# Asks for an approval, shows the prompt centred, takes the screenshot and allows it.
approve_turn() {
  local locale=$1
  send "Write the note [approval]"
  if wait_for 40 page_gives "$prompt_shown" true; then ok "an approval prompt appears in its timeline item ($locale)"
  else not_ok "an approval prompt appears in its timeline item ($locale)" "$(page 'document.getElementById("messages").innerText.slice(-400)')"; return; fi
  if page_gives "$glyph_drawn" true; then ok "the item's glyph is drawn ($locale)"
  else not_ok "the item's glyph is drawn ($locale)"; fi
  page 'document.querySelector("#messages .agent-activity-approval-prompt").scrollIntoView({ block: "center" }), 1' >/dev/null
  sleep 1
  shoot "$out_dir/run-controls-gtk-$locale.png"
  ok "screenshot ($locale): $out_dir/run-controls-gtk-$locale.png"
  click_element '#messages .agent-activity-approval-button.allow'
  if wait_for 40 page_gives "$finished && !document.querySelector(\"#messages .agent-activity-approval-button\")" true; then
    ok "Allow lets the run finish ($locale)"
  else not_ok "Allow lets the run finish ($locale)" "$(page 'document.getElementById("messages").innerText.slice(-400)')"; fi
}

start_desktop
start_app_in main zh
await_start main "an empty home opens the setup wizard" page_gives '!!document.getElementById("setup-btn-skip")?.offsetParent' true
click_element '#setup-btn-skip'
await_start main "the start-up overlay is removed" page_gives "$overlay_gone" true
await_start main "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true

approve_turn zh

# A run held by its approval prompt stays busy however long typing takes on a loaded machine.
send "First task [approval]"
wait_for 40 page_gives "$prompt_shown" true
send "Second task"
queued='(() => { const strip = document.getElementById("follow-up-queue"); return !strip.hidden && [...strip.querySelectorAll(".follow-up-queue-input")].map((input) => input.value).join("|"); })()'
if wait_for 15 page_gives "$queued" '"Second task"'; then ok "a follow-up typed during a run waits in the queue strip"
else not_ok "a follow-up typed during a run waits in the queue strip" "$(page "$queued")"; fi
click_element '#messages .agent-activity-approval-button.allow'
if wait_for 60 page_gives "($users).includes(\"Second task\") && document.getElementById(\"follow-up-queue\").hidden" true; then
  ok "the follow-up is sent after the run"
else not_ok "the follow-up is sent after the run" "$(page "$users")"; fi
wait_for 60 page_gives "$finished" true

send "Third task [slow]"
if wait_for 20 page_gives '!!document.querySelector("#send-btn.is-stop")' true; then
  click_element '#send-btn'
  if wait_for 20 page_gives "$finished" true; then ok "the send button stops a run"
  else not_ok "the send button stops a run" "$(page 'document.getElementById("send-btn").className')"; fi
else not_ok "a running turn turns the send button into a stop button" "$(page 'document.getElementById("send-btn").className')"; fi

page 'localStorage.setItem("kestrine-locale", "en"), location.reload(), 1' >/dev/null
english='document.getElementById("message-input")?.placeholder ?? ""'
if wait_for "$START_SECONDS" page_gives "$english" '"Type a message, Enter to send, Shift+Enter for a new line"'; then ok "the page reloads in English"
else not_ok "the page reloads in English" "$(page "$english")"; fi
await_start main "the start-up overlay is removed" page_gives "$overlay_gone" true
await_start main "a conversation is open" page_gives '!!document.querySelector(".agent-session-item.active")' true
approve_turn en

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
