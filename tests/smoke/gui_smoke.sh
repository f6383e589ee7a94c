#!/usr/bin/env bash
# Starts the real program on a virtual X display, waits for its window to map, and closes it.
#   gui_smoke.sh PATH/TO/pencilvane
set -euo pipefail
program=$1
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config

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
        exit "$status"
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
