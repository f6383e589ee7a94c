#!/usr/bin/env bash
# Starts the real program on a virtual X display, waits for its window to map, and closes it.
#   gui_smoke.sh PATH/TO/pencilvane
set -euo pipefail
program=$1
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
export XDG_CONFIG_HOME=$config

xvfb-run -a -s "-screen 0 1024x800x24" bash -s "$program" <<'INNER'
set -u
"$1" &
pid=$!
mapped=
for _ in $(seq 150); do
    if xwininfo -name Pencilvane 2>/dev/null | grep -q "Map State: IsViewable"; then
        mapped=1
        break
    fi
    sleep 0.1
done
if [ -z "$mapped" ]; then
    echo "the window did not map"
    kill -KILL "$pid" 2>/dev/null
    exit 1
fi
echo "the window mapped"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
echo "the program ended with status $status"
exit "$status"
INNER
