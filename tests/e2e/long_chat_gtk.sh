#!/usr/bin/env bash
# A conversation of 100 turns in the real GTK application under Xvfb: opened at its end, the
# page holds only the turns around the view (the rest stand in one spacer of their height),
# and scrolling up with the real mouse wheel through the whole history, older pages included,
# shows every question and every answer in order, each once. The page stays small however far
# it is scrolled; its web process has loaded the application's web-process extension. Then the
# rail jumps back to the first question. Input comes through xdotool;
# page state is read over WebKit's remote inspector.
# Screenshots stay beside the executable (long-chat-gtk-zh.png, long-chat-gtk-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"
turns=100

require_programs "$exe"

start_desktop
start_app_in main zh

wait_for 40 page_gives "$wizard_shown" true && click_element '#setup-btn-skip'
wait_for 10 page_gives "$wizard_shown" false
# The page's test hooks, for writing the history and watching the list.
page "localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), 1" >/dev/null
if wait_for 30 page_gives "!$wizard_shown && $overlay_gone && window.__gatewayClient?.isConnected?.() === true && !!window.__kestrinePanel" true; then
  ok "the page is up with its gateway"
else not_ok "the page is up with its gateway" "$(page "[$wizard_shown, $overlay_gone, window.__gatewayClient?.isConnected?.(), !!window.__kestrinePanel]")"; finish; fi

# The history is written through the gateway, then the conversation is opened from the sidebar's hooks.
page "(() => {
  window.__longChat = null;
  (async () => {
    const client = window.__gatewayClient;
    const { session } = await client.request('sessions.create', { title: 'Long chat', agentId: 'main' });
    for (let n = 1; n <= $turns; n += 1) await client.chat('question ' + n + ' of the long chat', session.id, []);
    await window.__kestrinePanel.reloadEntities();
    window.__longChat = session.id;
  })().catch((error) => { window.__longChat = 'failed: ' + error.message; });
  return 1;
})()" >/dev/null
written='(window.__longChat ?? "").length > 0'
wait_for 240 page_gives "$written" true
session=$(page 'window.__longChat' | tr -d '"')
entry=".agent-session-item[data-session-id=\"$session\"]"
opened="window.__kestrinePanel.sidePanel.scope() === \"$session\" && !!document.querySelector(\"#messages > .message.assistant\")"
# Opens the conversation with a click on its sidebar entry.
open_long_chat() { wait_for 20 page_gives "!!document.querySelector('$entry')" true && click_element "$entry" && wait_for 30 page_gives "$opened" true; }
if open_long_chat; then ok "a conversation of $turns turns opens from the sidebar"
else not_ok "a conversation of $turns turns opens from the sidebar" "$session"; finish; fi
# The page's web process has loaded the application's extension, which gives back to the
# system what such work freed once the process goes quiet.
web=$(pgrep -P "$pid" -f WebKitWebProcess | tr '\n' ' ')
extension=/web-extensions/kestrine_web_process.so
loaded() { for process in $web; do grep -qF "$extension" "/proc/$process/maps" || return 1; done; [ -n "$web" ]; }
if loaded; then ok "the web process of the page maps the application's web-process extension"
else not_ok "the web process of the page maps the application's web-process extension" "web processes: ${web:-none}"; fi

# Every question and answer that is ever in the page, in the order first seen, and the most
# elements the page held.
page '(() => {
  const list = document.getElementById("messages");
  window.__longChatSeen = new Set();
  window.__longChatMostElements = 0;
  const note = () => {
    for (const node of list.querySelectorAll(":scope > .message .markdown-body")) window.__longChatSeen.add(node.textContent.trim().replace(/\s+/g, " ").slice(0, 60));
    window.__longChatMostElements = Math.max(window.__longChatMostElements, document.getElementsByTagName("*").length);
  };
  new MutationObserver(note).observe(list, { childList: true });
  note();
  return 1;
})()' >/dev/null
questions_seen='Array.from({ length: '"$turns"' }, (_, i) => "question " + (i + 1) + " of the long chat").filter((text) => window.__longChatSeen.has(text)).length'
answers_seen='[...window.__longChatSeen].filter((text) => text.includes("I read your request")).length'
at_top='(() => { const list = document.getElementById("messages"); return list.scrollTop <= 1 && !list.querySelector(":scope > .load-more-hint") && !!list.querySelector(":scope > .message.user .markdown-body")?.textContent.includes("question 1 of"); })()'
elements='document.getElementsByTagName("*").length'
at_end=$(page "$elements")

at=$(centre_of '#messages')
origin "$wid"
x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))"
shoot "$out_dir/long-chat-gtk-zh.png"
ok "screenshot in Chinese: $out_dir/long-chat-gtk-zh.png"
scroll_up() { x xdotool click --repeat 5 --delay 30 4; page_gives "$at_top" true; }
if wait_for 240 scroll_up; then ok "the mouse wheel scrolls up to the first question"
else not_ok "the mouse wheel scrolls up to the first question" "$(page 'document.getElementById("messages").scrollTop')"; fi
if page_gives "$questions_seen" "$turns"; then ok "every question was shown on the way up"
else not_ok "every question was shown on the way up" "$(page "$questions_seen") of $turns"; fi
if [ "$(page "$answers_seen")" -ge 1 ] && page_gives '[...document.querySelectorAll("#messages > .message.user .markdown-body")].map((node) => Number(node.textContent.trim().split(" ")[1])).every((n, i, all) => (i === all.length - 1 ? n === '"$turns"' : n === i + 1))' true; then
  ok "the questions in the page are in order, each once, with their answers"
else not_ok "the questions in the page are in order, each once, with their answers, the last turn kept" "$(page '[...document.querySelectorAll("#messages > .message.user")].map((node) => node.textContent.trim().slice(0, 14))')"; fi
most=$(page 'window.__longChatMostElements')
# The page at the end of the conversation against the most it held anywhere on the way up.
if [ "$most" -le $((at_end * 3 / 2)) ]; then ok "the page stays small on the way up: at most $most elements, $at_end at the end"
else not_ok "the page stays small on the way up" "$most elements at most, $at_end at the end"; fi

# Down to the end, then the rail's first marker takes the view back to the first question.
page '(() => { const list = document.getElementById("messages"); list.scrollTop = list.scrollHeight; return 1; })()' >/dev/null
parked='!!document.querySelector("#messages > .turn-spacer")'
if wait_for 20 page_gives "$parked" true; then ok "at the end again, the first turns leave the page"
else not_ok "at the end again, the first turns leave the page"; fi
first_in_view='(() => { const list = document.getElementById("messages"); const first = [...list.querySelectorAll(":scope > .message.user")].find((node) => node.textContent.includes("question 1 of")); if (!first) return false; const top = first.getBoundingClientRect().top - list.getBoundingClientRect().top; return top >= -2 && top < list.clientHeight / 2; })()'
first_marker_top=$(page '(() => { const r = document.querySelector("#user-message-rail .user-message-rail-marker").getBoundingClientRect(); return Math.round(r.x + r.width / 2) + " " + Math.round(r.y + 1); })()' | tr -d '"')
origin "$wid"
x xdotool mousemove "$((left + ${first_marker_top% *}))" "$((top + ${first_marker_top#* }))" click 1
if wait_for 10 page_gives "$first_in_view" true; then
  ok "the rail's first marker brings the first question back into view"
else not_ok "the rail's first marker brings the first question back into view" "$first_marker_top $(page '(() => { const [fx, fy] = "'"$first_marker_top"'".split(" ").map(Number); const hit = document.elementFromPoint(fx, fy); const list = document.getElementById("messages"); return { target: list.querySelector(".conversation-index-target")?.textContent.trim().slice(0, 20), scroll: list.scrollTop, users: [...list.querySelectorAll(":scope > .message.user")].map((n) => n.textContent.trim().slice(0, 12) + "@" + Math.round(n.getBoundingClientRect().top - list.getBoundingClientRect().top)).slice(0, 4), hit: hit && (hit.className + "/" + hit.parentElement?.className + "/" + hit.dataset.messageIndex), rail: [document.getElementById("user-message-rail").hidden, document.querySelectorAll(".user-message-rail-marker").length] }; })()')"; fi

# The same conversation in English, scrolled up from its end.
page 'localStorage.setItem("kestrine-locale", "en"), location.reload(), 1' >/dev/null
english='document.getElementById("message-input")?.placeholder ?? ""'
wait_for 30 page_gives "$english" '"Type a message, Enter to send, Shift+Enter for a new line"'
wait_for 30 page_gives "$overlay_gone && window.__gatewayClient?.isConnected?.() === true && !!window.__kestrinePanel" true
if open_long_chat && wait_for 30 page_gives '!!document.querySelector("#messages > .turn-spacer")' true; then
  x xdotool mousemove "$((left + ${at% *}))" "$((top + ${at#* }))" click --repeat 25 --delay 30 4
  sleep 1
  shoot "$out_dir/long-chat-gtk-en.png"
  ok "screenshot in English: $out_dir/long-chat-gtk-en.png"
else not_ok "the conversation opens again in English" "$(page "$english")"; fi

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
