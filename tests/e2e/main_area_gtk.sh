#!/usr/bin/env bash
# Views over the chat in the real GTK application under Xvfb with a window manager, walked
# with the real pointer in Chinese and then in English: the scheduler, then the settings and
# "Back to chats"; the plug-in hub, then the new-agent editor and its back arrow. After
# each walk the conversation shows its messages and the composer again and no navigation
# entry stays marked. Page state is read over WebKit's remote inspector. Screenshots stay
# beside the executable (main-area-gtk-{zh,en}-{scheduler,settings,editor,chat}.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

start_desktop
start_app_in main zh

await_start main "an empty home opens the setup wizard" page_gives "$wizard_shown" true
click_element '#setup-btn-skip'
wait_for 10 page_gives "$wizard_shown" false
await_start main "the start-up overlay is removed and a conversation is open" page_gives "$overlay_gone && !!document.querySelector(\".agent-session-item.active\")" true

click_element '#message-input'
x xdotool type --delay 20 'Walk through the views'
x xdotool key Return
answered='[...document.querySelectorAll("#messages > .message.assistant:not(.streaming)")].some((node) => node.textContent.includes("I read your request"))'
if wait_for 40 page_gives "$answered" true; then ok "the conversation has an answer"
else not_ok "the conversation has an answer" "$(page 'document.getElementById("messages").innerText.slice(-300)')"; finish; fi

shown() { page "!!document.querySelector('$1')?.checkVisibility()"; }
# What the main area shows: the open view, the message list, the composer, the marked entries.
screen='JSON.stringify({
  view: ["settings-view", "plugins-view", "scheduler-view", "agent-edit-view"].filter((id) => document.getElementById(id).checkVisibility()),
  messages: document.getElementById("messages").checkVisibility() && document.querySelectorAll("#messages .message").length,
  composer: document.getElementById("input-area").checkVisibility(),
  nav: [...document.querySelectorAll(".sidebar-nav-btn.active, #settings-btn.active")].map((node) => node.id),
})'
messages=$(page "document.querySelectorAll('#messages .message').length")
chat_screen="{\"view\":[],\"messages\":$messages,\"composer\":true,\"nav\":[]}"
view_screen() { echo "{\"view\":[\"$1\"],\"messages\":false,\"composer\":false,\"nav\":[\"$2\"]}"; }
# Clicks `selector` and checks that the main area then shows `expected`.
step() {
  local selector=$1 expected=$2 what=$3
  click_element "$selector" || { not_ok "$what" "$selector is not shown"; return; }
  if wait_for 10 page_gives "$screen" "$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$expected")"; then ok "$what"
  else not_ok "$what" "$(page "$screen")"; fi
}

walk() {
  local language=$1
  step '#scheduler-btn' "$(view_screen scheduler-view scheduler-btn)" "$language: the scheduler covers the chat"
  shoot "$out_dir/main-area-gtk-$language-scheduler.png"
  step '#settings-btn' "$(view_screen settings-view settings-btn)" "$language: the settings take the scheduler's place"
  shoot "$out_dir/main-area-gtk-$language-settings.png"
  step '#settings-back-btn' "$chat_screen" "$language: back to chats shows the conversation with its messages and the composer"
  step '#plugins-btn' "$(view_screen plugins-view plugins-btn)" "$language: the plug-in hub covers the chat"
  step '#new-session-btn' "$(view_screen agent-edit-view new-session-btn)" "$language: the new-agent editor takes the hub's place"
  shoot "$out_dir/main-area-gtk-$language-editor.png"
  step '#agent-edit-back' "$chat_screen" "$language: the editor's back arrow shows the conversation again"
  shoot "$out_dir/main-area-gtk-$language-chat.png"
}

walk zh
page "(() => { const select = document.getElementById('locale-select'); select.value = 'en'; select.dispatchEvent(new Event('change')); return 1; })()" >/dev/null
if wait_for 10 page_gives 'document.getElementById("message-input").placeholder' '"Type a message, Enter to send, Shift+Enter for a new line"'; then ok "the window switches to English"
else not_ok "the window switches to English"; fi
walk en

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
