#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test twice: as shipped, with g++ (build/, the
# benchmarks built too, not run), and with clang, AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, the fuzzers' drivers built too), where any report fails
# the test that caused it. Every target is built by both compilers.
# Run it as yourself: it asks sudo only for the packages it installs. run.sh builds into a folder
# of its own, so neither script reconfigures the other's build.
set -euo pipefail
cd "$(dirname "$0")"

for dir in build build-asan; do
    if [ -e "$dir" ] && [ ! -O "$dir" ]; then
        echo "test.sh: $dir belongs to another user (made with sudo?); remove it with: sudo rm -rf $PWD/$dir" >&2
        exit 1
    fi
done
./scripts/install-deps.sh
configs=(
    "build -DPENCILVANE_SANITIZE=OFF -DPENCILVANE_BENCH=ON -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++"
    "build-asan -DPENCILVANE_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"
)
for config in "${configs[@]}"; do
    read -r dir options <<<"$config"
    # A folder configured with the other compiler is configured afresh: CMake cannot switch.
    if [ -f "$dir/CMakeCache.txt" ]; then
        wanted=${options##*-DCMAKE_CXX_COMPILER=}
        grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*/$wanted\$\|^CMAKE_CXX_COMPILER:[A-Z]*=$wanted\$" \
            "$dir/CMakeCache.txt" || rm -rf "$dir"
    fi
    # shellcheck disable=SC2086  # options are separate words
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_TESTS=ON $options >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
done
