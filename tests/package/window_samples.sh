# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the install and package tests.
#
# window_samples PROGRAM STORED_SAMPLES_TOOL
#   Starts the window PROGRAM on a virtual X display with fresh settings, waits for its window to
#   map (its start-up has stored the sample list by then), closes it with SIGTERM, and prints the
#   sample files it stored: the ones its sample button adds. Fails when the window does not map,
#   does not end as a signal ends it (status 143), or stored none.
# A sanitized window reports leaks inside system libraries (libdbus) at exit; only those are
# let pass, as in the real-window smoke test.
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")/../sanitizers" && pwd)/lsan.supp:print_suppressions=0"
window_samples() {
    local program=$1 tool=$2 config status try
    config=$(mktemp -d)
    for try in 1 2 3; do
        rm -rf "${config:?}"/*
        status=0
        XDG_CONFIG_HOME=$config QT_QPA_PLATFORM=xcb \
            xvfb-run -a -s "-screen 0 1024x800x24" bash -s "$program" <<'INNER' >&2 || status=$?
set -u
"$1" &
pid=$!
for _ in $(seq 150); do
    if xwininfo -name Pencilvane 2>/dev/null | grep -q "Map State: IsViewable"; then
        kill -TERM "$pid"
        status=0
        wait "$pid" || status=$?
        echo "the window mapped and ended with status $status"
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
        # 2: xvfb-run -a can race another X server starting at the same moment; try again.
        [ "$status" -ne 2 ] && break
        echo "retrying on another display ($try)" >&2
        sleep 1
    done
    if [ "$status" -ne 0 ]; then
        rm -rf "$config"
        return 1
    fi
    status=0
    XDG_CONFIG_HOME=$config "$tool" || status=$?
    rm -rf "$config"
    return "$status"
}

# expect_samples LISTED_FILE FOLDER SOURCE_SAMPLES
#   Checks that the listed paths are exactly FOLDER/NAME for every NAME in SOURCE_SAMPLES.
expect_samples() {
    local listed=$1 folder=$2 source=$3 expected
    expected=$(cd "$source" && for f in *; do printf '%s/%s\n' "$folder" "$f"; done | sort)
    if [ "$(sort "$listed")" != "$expected" ]; then
        echo "FAIL: the window stored other samples than $folder holds" >&2
        echo "stored:" >&2; cat "$listed" >&2
        echo "expected:" >&2; echo "$expected" >&2
        return 1
    fi
}
