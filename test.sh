#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds, and runs every test twice: as shipped (build/), and built with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer (build-asan/), where any report
# fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps.sh
for config in "build -DPENCILVANE_SANITIZE=OFF" "build-asan -DPENCILVANE_SANITIZE=ON"; do
    read -r dir options <<<"$config"
    # shellcheck disable=SC2086  # options is one word
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPENCILVANE_TESTS=ON $options >/dev/null
    cmake --build "$dir"
    ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
done
