#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build, the program and the tests need, skipping what is there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    # The sanitized build is made with clang (and its sanitizer runtimes and libFuzzer).
    clang libclang-rt-14-dev
    qt6-base-dev qt6-image-formats-plugins libgl-dev
    libturbojpeg0-dev libjpeg-dev
    # HEIC and AVIF: Debian 12's libheif1 has its HEVC and AV1 decoders built in; heif-enc
    # makes the tests' HEIC files.
    libheif-dev libheif-examples
    libgtest-dev libgmock-dev libbenchmark-dev
    libgif-dev zlib1g-dev
    # The Outline pages: OpenCV's core, imgproc and objdetect only (no contrib, which brings
    # Qt 5).
    libopencv-imgproc-dev libopencv-objdetect-dev
    # The book's Outline pages traced into vector paths.
    libpotrace-dev
    # The book's cover title: shaping and font subsetting.
    libharfbuzz-dev
    poppler-utils
    # The tests render SVG pages with librsvg and run the README's GNU parallel recipe.
    librsvg2-bin parallel
    xvfb xauth x11-utils imagemagick fonts-liberation
    desktop-file-utils appstream dpkg-dev groff-base
)
if [ "${PENCILVANE_BENCH:-0}" = 1 ]; then
    packages+=(hyperfine time python3 linux-perf)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
