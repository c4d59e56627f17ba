#!/usr/bin/env bash
# The desktop window test of window_gtk.sh in English: a run of its own, so that each language
# keeps within one script's time limit.
WINDOW_GTK_LOCALES=en exec "$(dirname "$0")/window_gtk.sh" "$@"
