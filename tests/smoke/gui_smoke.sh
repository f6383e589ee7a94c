#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the real program on a virtual X display, waits for its window to map, and closes it.
#   gui_smoke.sh PATH/TO/pencilvane
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)

# The program runs in an environment of its own, whatever the caller's: on X (not offscreen,
# not Wayland), with a home, settings and runtime folder of its own and a UTF-8 locale.
if [ -n "${TMPDIR:-}" ] && ! { [ -d "$TMPDIR" ] && [ -w "$TMPDIR" ]; }; then unset TMPDIR; fi
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 700 "$home/runtime"
unset WAYLAND_DISPLAY DISPLAY LANGUAGE QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR \
      QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH \
      QT_FATAL_WARNINGS QT_DEBUG_PLUGINS
while IFS='=' read -r name _; do unset "$name"; done < <(env | grep '^PENCILVANE_' || true)
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
       XDG_CACHE_HOME=$home/.cache XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=xcb \
       LC_ALL=C.UTF-8 LANG=C.UTF-8
# A sanitized build: leaks inside the system's libraries are theirs to fix, not ours.
export LSAN_OPTIONS="suppressions=$here/../sanitizers/lsan.supp:print_suppressions=0"

# One attempt: 0 mapped and closed cleanly, 2 the display was not usable (try again), 1 failed.
attempt() {
    xvfb-run -a -s "-screen 0 1024x800x24" bash -s "$program" <<'INNER'
set -u
"$1" &
pid=$!
for _ in $(seq 150); do
    if xwininfo -name Pencilvane 2>/dev/null | grep -q "Map State: IsViewable"; then
        echo "the window mapped"
        kill -TERM "$pid"
        status=0
        wait "$pid" || status=$?
        echo "the program ended with status $status"
        # Ended by SIGTERM, as by any signal: 128 + 15.
        [ "$status" -eq 143 ] && exit 0
        exit 1
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the program ended before its window mapped"
        exit 2
    fi
    sleep 0.1
done
echo "the window did not map"
kill -KILL "$pid" 2>/dev/null
exit 1
INNER
}

# xvfb-run -a can race another X server starting at the same moment for the same display.
for try in 1 2 3; do
    status=0
    attempt || status=$?
    [ "$status" -ne 2 ] && exit "$status"
    echo "retrying on another display ($try)"
    sleep 1
done
exit 1
