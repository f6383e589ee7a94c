#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds the programs, and starts the window. Run it as yourself: it
# asks sudo only for the packages it installs. Without a display (a server, CI) it says so and
# converts the bundled samples instead.
set -euo pipefail
cd "$(dirname "$0")"

# Its own build folder, with only what it runs: test.sh's folders are never touched.
dir=build-run
if [ -e "$dir" ] && [ ! -O "$dir" ]; then
    echo "run.sh: $dir belongs to another user (made with sudo?); remove it with: sudo rm -rf $PWD/$dir" >&2
    exit 1
fi
./scripts/install-deps.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_TESTS=OFF \
      -DPENCILVANE_BENCH=OFF >/dev/null
cmake --build "$dir" --target pencilvane pencilvane-cli resources

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "./$dir/bin/pencilvane" "$@"
fi

out="${PENCILVANE_OUT:-$PWD/out/samples}"
mkdir -p "$out"
echo "No display here, so the window cannot open; converting the sample photos instead."
"./$dir/bin/pencilvane-cli" -o "$out" "./$dir/bin/Samples"
echo "Coloring pages written to: $out"
