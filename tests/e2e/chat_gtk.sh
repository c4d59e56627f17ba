#!/usr/bin/env bash
# A new user's first conversation in the real GTK application under Xvfb with a window
# manager, started with an empty home: the setup wizard is skipped with its button, the
# sidebar shows the default agent, a click on the new-conversation button and text typed
# with Enter give a streamed answer, and a file dropped from another X client (xdnd_source)
# becomes a composer attachment that is sent with its absolute path. Input comes through
# xdotool; page state is read over WebKit's remote inspector.
# Screenshots stay beside the executable (chat-gtk-zh.png, chat-gtk-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"
xdnd_source="$out_dir/xdnd_source"

require_programs "$exe" "$xdnd_source"

file_uri() { node -e 'console.log(require("url").pathToFileURL(process.argv[1]).href)' "$1"; }
# Drops `path` from outside the window onto the element `selector`.
drop_file() {
  local at; at=$(centre_of "$2")
  local px=${at% *} py=${at#* }
  x "$xdnd_source" drop "$(printf '%d' "$wid")" "$((px - 10))" "$((py - 5))" "$px" "$py" "$(file_uri "$1")" >>"$work/xdnd.log" 2>&1
}

start_desktop
start_app_in main zh

if wait_for "$START_SECONDS" page_gives "$wizard_shown" true; then ok "an empty home opens the setup wizard over the page"
else not_ok "an empty home opens the setup wizard over the page" "$(page 'document.body.innerText.slice(0, 400)')"; fi
click_element '#setup-btn-skip'
if wait_for 10 page_gives "$wizard_shown" false; then ok "its skip button closes the wizard"
else not_ok "its skip button closes the wizard"; finish; fi

agent_card='document.querySelector(".local-agent-card[data-agent-id=\"main\"] .agent-card-name")?.textContent'
# The page starts in Chinese, the built-in brand's language, and the gateway names its assistant so.
if wait_for "$START_SECONDS" page_gives "$agent_card" '"Kestrine 助手"'; then ok "the sidebar shows the default agent"
else not_ok "the sidebar shows the default agent" "$(page "$agent_card")"; fi
await_start main "the start-up overlay is removed" page_gives "$overlay_gone" true

active_session='document.querySelector(".agent-session-item.active")?.dataset.sessionId ?? null'
await_start main "a conversation is open" page_gives "($active_session) !== null" true
first_session=$(page "$active_session")
click_element '#new-chat-btn'
new_session_open() { local now; now=$(page "$active_session"); [ "$now" != null ] && [ "$now" != "$first_session" ]; }
if wait_for 15 new_session_open; then ok "the new-conversation button opens a new conversation"
else not_ok "the new-conversation button opens a new conversation" "still $(page "$active_session")"; fi

# Remembers whether an answer was ever drawn while still streaming.
page '(() => { window.__chatGtkStreamed = false; new MutationObserver(() => { if (document.querySelector("#messages .message.assistant.streaming")) window.__chatGtkStreamed = true; }).observe(document.getElementById("messages"), { subtree: true, childList: true, attributes: true, characterData: true }); return 1; })()' >/dev/null
click_element '#message-input'
x xdotool type --delay 20 'Hello from the window [slow]'
typed='document.getElementById("message-input").value'
if wait_for 10 page_gives "$typed" '"Hello from the window [slow]"'; then ok "typed text reaches the composer"
else not_ok "typed text reaches the composer" "$(page "$typed")"; fi
x xdotool key Return
answered='[...document.querySelectorAll("#messages > .message.assistant:not(.streaming)")].some((node) => node.textContent.includes("I read your request")) && !document.getElementById("typing-indicator")'
if wait_for 40 page_gives "$answered" true && page_gives 'window.__chatGtkStreamed' true; then
  ok "Enter sends the message and the answer streams in"
else
  not_ok "Enter sends the message and the answer streams in" "$(page 'document.getElementById("messages").innerText.slice(-400)')"
fi

dropped="$work/drop files/notes for chat.md"
mkdir -p "$(dirname "$dropped")"
printf '# Notes\n' >"$dropped"
chips='[...document.querySelectorAll("#attachment-preview .attachment-item .attachment-name")].map((node) => node.textContent)'
if drop_file "$dropped" '#message-input' && wait_for 10 page_gives "$chips" '["notes for chat.md"]'; then
  ok "a file dropped from outside the window becomes an attachment chip"
else
  not_ok "a file dropped from outside the window becomes an attachment chip" "$(page "$chips"); $(tail -n 5 "$work/xdnd.log")"
fi
shoot "$out_dir/chat-gtk-zh.png"
ok "screenshot in Chinese: $out_dir/chat-gtk-zh.png"

click_element '#message-input'
x xdotool key Return
sent_path='[...document.querySelectorAll("#messages > .message.user")].at(-1)?.querySelector(".msg-attach-item")?.dataset.path ?? null'
expected_path=$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$dropped")
if wait_for 15 page_gives "$sent_path" "$expected_path"; then ok "the attachment is sent with its absolute path"
else not_ok "the attachment is sent with its absolute path" "$(page "$sent_path")"; fi
wait_for 40 page_gives "$answered" true

# The same window in English.
page 'localStorage.setItem("kestrine-locale", "en"), location.reload(), 1' >/dev/null
english='document.getElementById("message-input")?.placeholder ?? ""'
if wait_for "$START_SECONDS" page_gives "$english" '"Type a message, Enter to send, Shift+Enter for a new line"'; then
  ok "the page reloads in English"
else not_ok "the page reloads in English" "$(page "$english")"; fi
if wait_for "$START_SECONDS" page_gives "$agent_card" '"Kestrine Assistant"'; then ok "the gateway follows the language: the default agent's English name"
else not_ok "the gateway follows the language: the default agent's English name" "$(page "$agent_card")"; fi
await_start main "the page shows its agent with the start-up overlay removed" page_gives "$agent_card !== undefined && $overlay_gone" true
if drop_file "$dropped" '#message-input' && wait_for 10 page_gives "$chips" '["notes for chat.md"]'; then
  shoot "$out_dir/chat-gtk-en.png"
  ok "screenshot in English: $out_dir/chat-gtk-en.png"
else
  not_ok "the English page attaches a dropped file" "$(page "$chips"); $(page "$english")"
fi

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
