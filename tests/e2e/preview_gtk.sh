#!/usr/bin/env bash
# Preview windows of the real GTK application under Xvfb with a window manager: the main
# page opens them (through its test hook, driven over WebKit's remote inspector), each is
# an undecorated 820 x 620 window inside the work area that renders its file (Markdown, a
# PDF in WebKit's own viewer, a workbook converted in a worker), and its close button
# destroys the window while the main window stays.
# Env: KESTRINE_EXE (default build/kestrine). Screenshots stay beside the executable.
set -u

root=$(cd "$(dirname "$0")/../.." && pwd)
min_colours=16
source "$root/tests/e2e/support/gtk_session.sh"

require_programs "$exe"

files="$work/files"
mkdir -p "$files"
node "$root/tests/e2e/support/preview-files.mjs" "$files"

# True once `expression`, evaluated in the page whose address contains `part`, gives `expected`.
target_gives() { [ "$(inspect eval "$1" "$2")" = "$3" ]; }

start_desktop
start_inspected_app main "$exe"

# The hook exists only when its flag is stored: set it and load the page again.
inspect eval index.html "localStorage.setItem('kestrine-test-hooks', '1'), location.reload(), 1" >/dev/null
if wait_for 30 target_gives index.html "typeof window.__kestrineOpenPreview" '"function"'; then
  ok "the main page offers its preview hook once the flag is stored"
else
  not_ok "the main page offers its preview hook" "$(tail -n 5 "$work/inspector.log")"
  finish
fi

window_line() { DISPLAY="$display" wmctrl -lG | grep -F -- "📄 $1"; }
window_shown() { window_line "$1" >/dev/null; }
# Opens `path` from the main page; true once its window is there.
open_preview() {
  inspect eval index.html "window.__kestrineOpenPreview($(node -e 'console.log(JSON.stringify(process.argv[1]))' "$1")), 1" >/dev/null
  wait_for 20 window_shown "$(basename "$1")"
}

# Window geometry from wmctrl: id desktop x y width height ...
check_geometry() {
  local name=$1 line x y w h
  line=$(window_line "$name")
  read -r _ _ x y w h _ <<<"$line"
  if [ "$w" -eq 820 ] && [ "$h" -eq 620 ] && [ "$x" -ge 16 ] && [ "$y" -ge 16 ] \
    && [ $((x + w)) -le $((1280 - 16)) ] && [ $((y + h)) -le $((800 - 16)) ]; then
    ok "the $name preview is 820 x 620 inside the work area ($x, $y)"
  else
    not_ok "the $name preview is 820 x 620 inside the work area" "$line"
  fi
  # Motif hints "flags, functions, decorations": decorations 0 asks the window manager for no frame.
  hints=$(DISPLAY="$display" xprop -id "$(awk '{print $1}' <<<"$line")" _MOTIF_WM_HINTS)
  if [[ "$hints" == *"= 0x2, 0x0, 0x0"* ]]; then ok "the $name preview asks for no window decorations"
  else not_ok "the $name preview asks for no window decorations" "$hints"; fi
  size_hints=$(DISPLAY="$display" xprop -id "$(awk '{print $1}' <<<"$line")" WM_NORMAL_HINTS)
  if grep -q "minimum size: 400 by 300" <<<"$size_hints"; then ok "the $name preview keeps at least 400 x 300"
  else not_ok "the $name preview keeps at least 400 x 300" "$size_hints"; fi
}

# Waits until the body of the window, below its 38 px title bar, has more than a few colours.
shoot_window() {
  local name=$1 shot=$2 id
  id=$(window_line "$name" | awk '{print $1}')
  colours=0
  painted() {
    DISPLAY="$display" import -window "$id" "$shot" 2>/dev/null || return 1
    colours=$(convert "$shot" -crop 800x560+10+50 +repage -format %k info: 2>/dev/null || echo 0)
    [ "$colours" -gt "$min_colours" ]
  }
  if wait_for 15 painted; then ok "the $name preview shows its file ($colours colours in the body, $shot)"
  else not_ok "the body of the $name preview shows more than $min_colours colours" "only $colours colours in $shot"; fi
}

md="$files/notes #1.md"
if open_preview "$md"; then ok "the main page opens a preview window titled with the file name"
else not_ok "a preview window opens for the Markdown file" "$(DISPLAY="$display" wmctrl -l; tail -n 10 "$work/main.err")"; finish; fi
if wait_for 20 target_gives "notes%20%231.md" "document.querySelector('.file-preview-markdown h1')?.textContent" '"Kestrine preview"'; then
  ok "the preview page reads the file through the host and renders its Markdown"
else
  not_ok "the preview page renders the Markdown file" "$(inspect eval 'notes%20%231.md' "document.body.innerText")"
fi
title_bar="\"notes #1.md|$(stat -c %s "$md") B\""
if target_gives "notes%20%231.md" "document.getElementById('p-name').textContent + '|' + document.getElementById('p-size').textContent" "$title_bar"; then
  ok "its title bar names the file and its size"
else
  not_ok "its title bar names the file and its size" "$(inspect eval 'notes%20%231.md' "document.querySelector('.preview-header').innerText")"
fi
check_geometry "notes #1.md"
shoot_window "notes #1.md" "$out_dir/preview-gtk-markdown.png"

if open_preview "$files/budget.xlsx" && wait_for 20 target_gives budget.xlsx \
  "[...document.querySelectorAll('.file-preview-office-xlsx td')].map((cell) => cell.textContent).join(',')" '"item,cost,desk,120"'; then
  ok "a workbook is converted in a worker of the preview page"
else
  not_ok "a workbook is converted in a worker of the preview page" "$(inspect eval budget.xlsx "document.getElementById('p-body').innerText")"
fi

if open_preview "$files/hello.pdf" && wait_for 20 target_gives hello.pdf \
  "document.querySelector('iframe.file-preview-pdf')?.src.startsWith('blob:')" 'true'; then
  ok "a PDF is handed to the web view's own viewer in a frame"
  pdf_shot="$out_dir/preview-gtk-pdf.png"
  pdf_id=$(window_line hello.pdf | awk '{print $1}')
  # The viewer's toolbar comes first; the page is drawn as a white sheet below it.
  white=0
  page_drawn() {
    DISPLAY="$display" import -window "$pdf_id" "$pdf_shot" 2>/dev/null || return 1
    white=$(convert "$pdf_shot" -crop 600x300+110+160 +repage -fill black +opaque white -format '%[fx:int(mean*100)]' info: 2>/dev/null || echo 0)
    [ "$white" -gt 50 ]
  }
  if wait_for 20 page_drawn; then ok "WebKit's viewer draws the PDF's page ($white% white in its middle, $pdf_shot)"
  else not_ok "WebKit's viewer draws the PDF's page" "$white% white in the middle of $pdf_shot"; fi
else
  not_ok "a PDF is handed to the web view's own viewer in a frame"
fi

# An HTML file's script runs in a frame on the preview scheme and cannot touch the preview
# page, the application's storage or the command channel (it paints the page green then).
if open_preview "$files/page.html" && wait_for 20 target_gives page.html "document.querySelector('iframe.file-preview-html')?.src" '"kestrine-preview://localhost/preview-frame.html"'; then
  html_shot="$out_dir/preview-gtk-html.png"
  html_id=$(window_line page.html | awk '{print $1}')
  green=0
  frame_drawn() {
    DISPLAY="$display" import -window "$html_id" "$html_shot" 2>/dev/null || return 1
    green=$(convert "$html_shot" -crop 600x300+110+160 +repage -fill black -fuzz 2% +opaque '#3a7d44' -format '%[fx:int(mean*100)]' info: 2>/dev/null || echo 0)
    [ "$green" -gt 10 ]
  }
  if wait_for 15 frame_drawn && target_gives page.html "document.title" '"预览"'; then
    ok "an HTML file's script runs in a frame of its own origin that reaches neither the page, its storage nor the channel ($html_shot)"
  else
    not_ok "an HTML file's script runs in a frame of its own origin that reaches neither the page, its storage nor the channel" "$green; $(inspect eval page.html 'document.title')"
  fi
else
  not_ok "an HTML file is previewed in a frame on the preview scheme"
fi

# The click comes after the answer: the page is gone once the window closes.
inspect eval "notes%20%231.md" "setTimeout(() => document.getElementById('p-close').click(), 100), 1" >/dev/null
md_closed() { ! window_shown "notes #1.md" && ! inspect targets | grep -qF "notes%20%231.md"; }
if wait_for 10 md_closed && window_shown hello.pdf && target_gives index.html "document.readyState" '"complete"'; then
  ok "the close button destroys its preview window; the main window and other previews stay"
else
  not_ok "the close button destroys its preview window" "$(DISPLAY="$display" wmctrl -l; inspect targets)"
fi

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
