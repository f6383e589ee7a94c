#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates the README's contact sheets, each row a photo and its pages, 220 px high:
#   docs/contact-sheet.jpg  four photos: the defaults, and --auto --size 1600 --despeckle;
#   docs/outline-sheet.jpg  all eight test photos: --auto --size 1600 --despeckle (today's best
#                           filter page), and --outlines --size 1600.
# Usage: bench/contact_sheet.sh PATH/TO/pencilvane-cli [OUTPUT-FOLDER]
# Builds nothing; needs ImageMagick (montage, convert). A missing photo stops it.
set -eu

cli=${1:?usage: contact_sheet.sh PATH/TO/pencilvane-cli [OUTPUT-FOLDER]}
here=$(cd "$(dirname "$0")/.." && pwd)
outdir=${2:-$here/docs}
height=220

[ -x "$cli" ] || { echo "contact_sheet.sh: $cli is not an executable" >&2; exit 1; }

samples=$here/resources/Samples
photos=$here/tests/photos
for p in hopper.jpg bridge.jpg snake.png citrus.jpg honeybee.jpg tiger.jpg; do
    [ -f "$samples/$p" ] || { echo "contact_sheet.sh: missing photo $samples/$p" >&2; exit 1; }
done
for p in dragonfly.jpg interior.jpg; do
    [ -f "$photos/$p" ] || { echo "contact_sheet.sh: missing photo $photos/$p" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# ImageMagick's default font may be missing; take the system's sans font by its file.
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -n "$font" ] && [ -f "$font" ] || font=DejaVu-Sans

# sheet OUTPUT "OPTIONS A" "LABEL A" "OPTIONS B" "LABEL B" PHOTO...: a row per photo of the
# photo and its two pages.
sheet() {
    output=$1 a=$2 alabel=$3 b=$4 blabel=$5
    shift 5
    rm -rf "$tmp/a" "$tmp/b" "$tmp"/row*.png
    mkdir "$tmp/a" "$tmp/b"
    # shellcheck disable=SC2086  # the options are words on purpose
    "$cli" -o "$tmp/a" $a "$@" >/dev/null
    # shellcheck disable=SC2086
    "$cli" -o "$tmp/b" $b "$@" >/dev/null
    rows=
    i=0
    for f; do
        name=$(basename "$f")
        stem=${name%.*}
        i=$((i + 1))
        # Every tile of a row has the photo's shape, so one height fits all three.
        montage -font "$font" -pointsize 13 \
            -label "$name" "$f" \
            -label "$alabel" "$tmp/a/$stem-grayscale.jpg" \
            -label "$blabel" "$tmp/b/$stem-grayscale.jpg" \
            -tile 3x1 -geometry "x$height+4+3" -background white "$tmp/row$i.png"
        rows="$rows $tmp/row$i.png"
    done
    # shellcheck disable=SC2086  # the row paths hold no spaces (mktemp)
    convert $rows -background white -gravity center -append -strip -quality 85 "$output"
    echo "$output"
}

# Chosen where the defaults and the page options differ most (dark blobs, grainy backgrounds).
sheet "$outdir/contact-sheet.jpg" "" defaults \
    "--auto --size 1600 --despeckle" "--auto --size 1600 --despeckle" \
    "$samples/hopper.jpg" "$samples/bridge.jpg" "$photos/dragonfly.jpg" "$samples/snake.png"
sheet "$outdir/outline-sheet.jpg" "--auto --size 1600 --despeckle" "filter, Auto, 1600, specks" \
    "--outlines --size 1600" "Outlines, 1600" \
    "$samples/bridge.jpg" "$samples/citrus.jpg" "$samples/honeybee.jpg" "$samples/hopper.jpg" \
    "$samples/snake.png" "$samples/tiger.jpg" "$photos/dragonfly.jpg" "$photos/interior.jpg"
