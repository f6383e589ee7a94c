#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and starts the program.
# Without a display (a server, CI) it says so and converts the bundled samples instead.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec ./build/bin/pencilvane "$@"
fi

out="${PENCILVANE_OUT:-$PWD/out/samples}"
mkdir -p "$out"
echo "No display here, so the window cannot open; converting the sample photos instead."
./build/bin/pencilvane-cli -o "$out" ./build/bin/Samples
echo "Coloring pages written to: $out"
