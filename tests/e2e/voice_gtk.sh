#!/usr/bin/env bash
# Voice in the real GTK application under Xvfb, with WebKit's mock capture devices standing in
# for a microphone (KESTRINE_TEST_MOCK_CAPTURE=1): dictation records, sends a WAV file the
# stand-in checks and puts the transcription into the composer; the read-aloud button under an
# answer plays the gateway's audio; the voice conversation listens, sends what it heard, speaks
# the reply and listens again, and Escape leaves it. Clicks come through xdotool; page state is
# read over WebKit's remote inspector.
# Screenshots stay beside the executable (voice-gtk-zh.png, voice-gtk-en.png).
# Env: KESTRINE_EXE (default build/kestrine).
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

start_desktop
# A gateway port of this run's own, so a gateway of another run on the default port is never
# the one answering: the executable is linked into a folder whose kestrine.yaml names the port.
gateway_port=$(node -e "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close();})")
app_dir="$work/app"
mkdir -p "$app_dir" "$work/main-home/.local/share/com.kestrine.app"
ln "$exe" "$app_dir/kestrine" 2>/dev/null || cp "$exe" "$app_dir/kestrine"
printf 'remote:\n  host: 127.0.0.1\n  port: %s\n' "$gateway_port" >"$app_dir/kestrine.yaml"
printf 'gateway:\n  host: 127.0.0.1\n  port: %s\n' "$gateway_port" >"$work/main-home/.local/share/com.kestrine.app/kestrine.yaml"
export KESTRINE_TEST_MOCK_CAPTURE=1 KESTRINE_RESOURCE_DIR="$out_dir/resources"
start_inspected_app main "$app_dir/kestrine"
unset KESTRINE_TEST_MOCK_CAPTURE KESTRINE_RESOURCE_DIR
pid=$app_pid
await_window "$pid"

await_start main "an empty home opens the setup wizard" page_gives "$wizard_shown" true
click_element '#setup-btn-skip'
wait_for 10 page_gives "$wizard_shown" false
await_start main "the start-up overlay is removed" page_gives "$overlay_gone" true
active_session='document.querySelector(".agent-session-item.active")?.dataset.sessionId ?? null'
await_start main "a conversation is open" page_gives "($active_session) !== null" true

mic_ready='!document.getElementById("mic-btn").classList.contains("disabled") && document.getElementById("voice-unavailable-notice").classList.contains("hidden")'
if wait_for 20 page_gives "$mic_ready" true; then ok "the gateway's voice status enables the microphone"
else not_ok "the gateway's voice status enables the microphone" "$(page 'document.getElementById("mic-btn").className')"; fi

# Dictation with the real pointer.
recording='document.getElementById("mic-btn").classList.contains("recording") && !document.getElementById("recording-indicator").classList.contains("hidden")'
click_element '#mic-btn'
if wait_for 10 page_gives "$recording" true; then ok "a click on the microphone starts recording"
else not_ok "a click on the microphone starts recording" "$(page 'document.querySelector("#status-indicator .status-text")?.textContent ?? ""'); $(grep -i 'voice\|media' "$work/main.err" | tail -n 5)"; fi
indicator='document.getElementById("recording-text").textContent'
wait_for 5 page_gives "/ [1-9]s$/.test($indicator)" true
click_element '#mic-btn'
dictated='document.getElementById("message-input").value'
if wait_for 20 page_gives "/^heard [0-9.]+ seconds$/.test($dictated)" true; then
  ok "a second click sends a 16 kHz WAV file and the transcription fills the composer: $(page "$dictated")"
else
  not_ok "a second click sends a 16 kHz WAV file and the transcription fills the composer" "$(page "$dictated"); $(page 'document.querySelector("#status-indicator .status-text")?.textContent ?? ""')"
fi
if page_gives "$recording" false; then ok "the recorder is idle again"; else not_ok "the recorder is idle again"; fi

# A reply, then its read-aloud button.
click_element '#message-input'
x xdotool key ctrl+a
x xdotool type --delay 20 'Please answer me'
x xdotool key Return
answered='[...document.querySelectorAll("#messages > .message.assistant:not(.streaming) .tts-play-btn")].length > 0 && !document.getElementById("typing-indicator")'
wait_for 40 page_gives "$answered" true
page '(() => { window.__voiceStates = []; const button = [...document.querySelectorAll("#messages .tts-play-btn")].at(-1); new MutationObserver(() => window.__voiceStates.push(button.dataset.state)).observe(button, { attributes: true, attributeFilter: ["data-state"] }); return 1; })()' >/dev/null
click_element '#messages > .message.assistant:last-of-type .tts-play-btn'
played='window.__voiceStates.includes("playing") && window.__voiceStates.at(-1) === "idle"'
if wait_for 20 page_gives "$played" true; then ok "the read-aloud button plays the gateway's audio to its end: $(page 'window.__voiceStates.join(" ")')"
else not_ok "the read-aloud button plays the gateway's audio to its end" "$(page 'window.__voiceStates.join(" ")')"; fi

# The voice conversation.
overlay_state='document.getElementById("voice-overlay").classList.contains("hidden") ? "hidden" : document.getElementById("voice-overlay").dataset.state'
page '(() => { window.__overlayStates = []; const overlay = document.getElementById("voice-overlay"); new MutationObserver(() => { if (window.__overlayStates.at(-1) !== overlay.dataset.state) window.__overlayStates.push(overlay.dataset.state); }).observe(overlay, { attributes: true, attributeFilter: ["data-state"] }); return 1; })()' >/dev/null
users_before=$(page 'document.querySelectorAll("#messages > .message.user").length')
click_element '#voice-mode-btn'
if wait_for 10 page_gives "$overlay_state" '"recording"'; then ok "the voice button opens the overlay, which listens"
else not_ok "the voice button opens the overlay, which listens" "$(page "$overlay_state")"; fi
sleep 1.5
shoot "$out_dir/voice-gtk-zh.png"
ok "screenshot in Chinese: $out_dir/voice-gtk-zh.png"
click_element '#voice-main-btn'
heard_sent="document.querySelectorAll('#messages > .message.user').length > $users_before && /^heard /.test([...document.querySelectorAll('#messages > .message.user')].at(-1).textContent.trim())"
if wait_for 30 page_gives "$heard_sent" true; then ok "what was heard is shown and sent: $(page 'document.getElementById("voice-transcript").textContent')"
else not_ok "what was heard is shown and sent" "$(page 'document.getElementById("voice-transcript").textContent'); $(page 'window.__overlayStates.join(" ")')"; fi
cycled='window.__overlayStates.join(" ").includes("processing answering") && window.__overlayStates.includes("speaking") && window.__overlayStates.at(-1) === "recording"'
if wait_for 60 page_gives "$cycled" true; then ok "the reply is spoken and the overlay listens again: $(page 'window.__overlayStates.join(" ")')"
else not_ok "the reply is spoken and the overlay listens again" "$(page 'window.__overlayStates.join(" ")')"; fi
x xdotool key Escape
if wait_for 10 page_gives "$overlay_state" '"hidden"' && page_gives "$recording" false; then ok "Escape leaves the voice conversation and stops recording"
else not_ok "Escape leaves the voice conversation and stops recording" "$(page "$overlay_state")"; fi

# The overlay in English.
page 'localStorage.setItem("kestrine-locale", "en"), location.reload(), 1' >/dev/null
await_start main "the start-up overlay is removed" page_gives "$overlay_gone" true
wait_for 20 page_gives "$mic_ready" true
click_element '#voice-mode-btn'
if wait_for 10 page_gives "$overlay_state" '"recording"' && page_gives 'document.getElementById("voice-status-text").textContent' '"Listening..."'; then
  sleep 1
  shoot "$out_dir/voice-gtk-en.png"
  ok "screenshot in English: $out_dir/voice-gtk-en.png"
else not_ok "the English overlay listens" "$(page 'document.getElementById("voice-status-text").textContent')"; fi
click_element '#voice-overlay-close'
wait_for 10 page_gives "$overlay_state" '"hidden"'

kill -TERM "$pid"; wait "$pid" 2>/dev/null
finish
