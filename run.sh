#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build

out="${PENCILVANE_OUT:-$PWD/out/samples}"
mkdir -p "$out"
./build/bin/pencilvane-cli -o "$out" ./build/bin/Samples/*
echo "Coloring pages written to: $out"
