#!/usr/bin/env bash
# Native browser views of the real GTK application under Xvfb: the main page creates a view
# over itself on a local test site and drives it through the host's browser-view commands
# (script results, synthesised clicks and typing, select-all, downloads that never overwrite,
# hide and close); the page inside the view has no command channel and opens no windows.
# Env: KESTRINE_EXE (default build/kestrine). The screenshot stays beside the executable.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

node "$root/tests/e2e/support/browser-view-site.mjs" >"$work/site.port" 2>"$work/site.err" &
app_pids+=("$!")
site_up() { [ -s "$work/site.port" ]; }
wait_for "$START_SECONDS" site_up || { not_ok "the test site starts" "$(cat "$work/site.err")"; finish; }
site="http://127.0.0.1:$(head -n1 "$work/site.port")"

json() { node -e "const v = JSON.parse(process.argv[1]); console.log(JSON.stringify((${2})(v)))" "$1" 2>/dev/null; }

start_display
start_inspected_app main "$exe"

# Calls a host command from the main page; prints its reply {"ok", "value"|"error"}.
call_seq=0
call() {
  call_seq=$((call_seq + 1))
  local slot="c$call_seq" reply=
  inspect eval index.html "(window.__bv = window.__bv || {}, window.__KESTRINE_IPC__.post(JSON.stringify({cmd: '$1', args: $2})).then((text) => { window.__bv.$slot = text; }), 1)" >/dev/null
  answered() { reply=$(inspect eval index.html "window.__bv.$slot ?? null"); [ -n "$reply" ] && [ "$reply" != null ]; }
  wait_for 15 answered && json "$reply" "(text) => JSON.parse(text)"
}
# Runs Runtime.evaluate in view `bv-test`; prints the result's value as JSON.
view_eval() {
  local params reply
  params=$(json "$(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1")" "(e) => JSON.stringify({expression: e, awaitPromise: ${2:-false}})")
  reply=$(call browser_view_cdp "{label: 'bv-test', method: 'Runtime.evaluate', params: $params}")
  json "$reply" "(r) => r.ok ? JSON.parse(r.value).result.value : 'error: ' + r.error"
}
view_gives() { [ "$(view_eval "$1")" = "$2" ]; }
cdp() { call browser_view_cdp "{label: 'bv-test', method: '$1', params: JSON.stringify($2)}"; }
click_at() {
  cdp Input.dispatchMouseEvent "{type: 'mousePressed', x: $1, y: $2, button: 'left', clickCount: 1}" >/dev/null
  cdp Input.dispatchMouseEvent "{type: 'mouseReleased', x: $1, y: $2, button: 'left', clickCount: 1}" >/dev/null
}

downloads="$work/downloads"
reply=$(call browser_view_set_download_dir "{path: '$downloads'}")
if [ "$(json "$reply" "(r) => r.value")" = "\"$downloads\"" ] && [ -d "$downloads" ]; then
  ok "the download folder is created and answered"
else not_ok "the download folder is created and answered" "$reply"; fi
reply=$(call browser_view_set_download_dir "{path: 'relative/dir'}")
if [ "$(json "$reply" "(r) => r.ok")" = false ]; then ok "a relative download folder is refused"
else not_ok "a relative download folder is refused" "$reply"; fi

reply=$(call browser_view_create "{label: 'bv-test', url: '$site/', x: 40, y: 60, width: 420, height: 320}")
if [ "$(json "$reply" "(r) => r.value")" = "{\"created\":true,\"url\":\"$site/\"}" ]; then ok "a view is created on the test site"
else not_ok "a view is created on the test site" "$reply"; finish; fi
reply=$(call browser_view_create "{label: 'bv-test', url: '$site/', x: 40, y: 60, width: 420, height: 320}")
if [ "$(json "$reply" "(r) => r.value.created")" = false ]; then ok "creating an existing label answers created false"
else not_ok "creating an existing label answers created false" "$reply"; fi

if wait_for 20 view_gives "document.title" '"View test"'; then ok "a script evaluated in the view reads its page"
else not_ok "a script evaluated in the view reads its page" "$(view_eval document.title)"; finish; fi
results="$(view_eval '6 * 7')|$(view_eval "new Promise((done) => setTimeout(() => done('late'), 50))" true)|$(view_eval '({a: [1, 2]})')"
if [ "$results" = '42|"late"|{"a":[1,2]}' ]; then ok "evaluation answers numbers, awaited promises and objects"
else not_ok "evaluation answers numbers, awaited promises and objects" "$results"; fi
thrown=$(json "$(cdp Runtime.evaluate "{expression: 'throw new Error(\"boom\")'}")" "(r) => JSON.parse(r.value).exceptionDetails.text")
if [[ "$thrown" == *boom* ]]; then ok "a thrown error comes back as exception details"
else not_ok "a thrown error comes back as exception details" "$thrown"; fi
# Nesting from the page, or in the params text, that would overflow the host's stack: the
# params are refused, a result nested past WebKit's own limit comes back without its value.
deep_result=$(view_eval "(() => { let a = 1; for (let i = 0; i < 100000; i++) a = [a]; return a; })()")
deep_params=$(json "$(call browser_view_cdp "{label: 'bv-test', method: 'Page.reload', params: '{\"a\":' + '['.repeat(100000) + ']'.repeat(100000) + '}'}")" "(r) => r.error")
if [ "$deep_params" = '"JSON nested deeper than 512 levels"' ] && view_gives '6 * 7' 42; then
  ok "params nested too deep are refused, a deep result is answered, and the application lives"
else not_ok "params nested too deep are refused, a deep result is answered, and the application lives" "$deep_result; $deep_params"; fi

click_at 80 40
if wait_for 10 view_gives "document.getElementById('press').textContent" '"pressed"'; then
  ok "a synthesised click presses the page's button"
else not_ok "a synthesised click presses the page's button" "$(view_eval "document.getElementById('press').textContent")"; fi

click_at 120 95
cdp Input.insertText "{text: 'hello'}" >/dev/null
cdp Input.dispatchKeyEvent "{type: 'keyDown', key: 'x'}" >/dev/null
cdp Input.dispatchKeyEvent "{type: 'keyUp', key: 'x'}" >/dev/null
if wait_for 10 view_gives "document.getElementById('field').value" '"hellox"'; then
  ok "text is inserted and a key typed into the focused field"
else not_ok "text is inserted and a key typed into the focused field" "$(view_eval "document.getElementById('field').value")"; fi
cdp Input.dispatchKeyEvent "{type: 'keyDown', key: 'a', modifiers: 2}" >/dev/null
cdp Input.insertText "{text: 'Z'}" >/dev/null
if wait_for 10 view_gives "document.getElementById('field').value" '"Z"'; then ok "Ctrl+A selects all, and typing replaces it"
else not_ok "Ctrl+A selects all, and typing replaces it" "$(view_eval "document.getElementById('field').value")"; fi

channel=$(view_eval "typeof window.__KESTRINE_IPC__ + '|' + typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrine)")
if [ "$channel" = '"undefined|undefined"' ] && ! grep -q '^\[Kestrine\] ipc bv-' "$work/main.err"; then
  ok "the page inside the view has no command channel to the host"
else not_ok "the page inside the view has no command channel to the host" "$channel"; fi

DISPLAY="$display" import -window root "$out_dir/browser-gtk-view.png" 2>/dev/null

click_at 60 145
if wait_for 10 view_gives "location.pathname" '"/second"' && [ "$(inspect targets | grep -c /second)" -eq 1 ]; then
  ok "a link to a new window opens in the view itself, not in a window"
else not_ok "a link to a new window opens in the view itself" "$(view_eval location.href); $(inspect targets)"; fi

cdp Page.navigate "{url: '$site/download'}" >/dev/null
first_saved() { [ -s "$downloads/report.txt" ]; }
wait_for 15 first_saved
cdp Page.navigate "{url: '$site/download'}" >/dev/null
both_saved() { [ -s "$downloads/report.txt" ] && [ -s "$downloads/report (1).txt" ]; }
if wait_for 15 both_saved && [ "$(cat "$downloads/report (1).txt")" = "report body" ]; then
  ok "the same file downloaded twice is saved under two names"
else not_ok "the same file downloaded twice is saved under two names" "$(ls -la "$downloads")"; fi

reply=$(call browser_view_cdp "{label: 'bv-test', method: 'Runtime.evaluate', params: '{}', session: 's1'}")
frames=$(json "$(call browser_view_frames "{label: 'bv-test'}")" "(r) => r.value")
unknown=$(json "$(cdp Page.unknownMethod "{}")" "(r) => r.error")
if [ "$(json "$reply" "(r) => r.ok")" = false ] && [ "$frames" = '{"frames":[],"contexts":[]}' ] \
  && [ "$unknown" = '"unsupported method: Page.unknownMethod"' ]; then
  ok "a CDP session is refused, frames answer an empty report, an unknown method is named"
else not_ok "a CDP session is refused, frames answer an empty report, an unknown method is named" "$reply; $frames; $unknown"; fi

call browser_view_set_visible "{label: 'bv-test', visible: false}" >/dev/null
if wait_for 10 view_gives "document.visibilityState" '"hidden"'; then ok "a hidden view's page is hidden"
else not_ok "a hidden view's page is hidden" "$(view_eval document.visibilityState)"; fi

closed=$(json "$(call browser_view_close "{label: 'bv-test'}")" "(r) => r.ok")
after=$(json "$(cdp Runtime.evaluate "{expression: '1'}")" "(r) => r.error")
if [ "$closed" = true ] && [ "$after" = '"browser view not found: bv-test"' ]; then ok "a closed view is gone"
else not_ok "a closed view is gone" "$closed; $after"; fi

kill -TERM "$app_pid"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
if wait_for 15 ended; then
  wait "$app_pid"; status=$?
  if [ "$status" -eq 0 ]; then ok "SIGTERM ends the application with status 0"
  else not_ok "SIGTERM ends the application with status 0" "status $status"; fi
else
  not_ok "SIGTERM ends the application"
fi

finish
