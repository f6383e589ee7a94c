#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates docs/contact-sheet.jpg: for four test photos, a row of the photo, its page with
# the defaults and its page with --auto --size 1600 --despeckle, all 220 px high.
# Usage: bench/contact_sheet.sh PATH/TO/pencilvane-cli [OUTPUT.jpg]
# Builds nothing; needs ImageMagick (montage, convert). A missing photo stops it.
set -eu

cli=${1:?usage: contact_sheet.sh PATH/TO/pencilvane-cli [OUTPUT.jpg]}
here=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$here/docs/contact-sheet.jpg}
height=220

[ -x "$cli" ] || { echo "contact_sheet.sh: $cli is not an executable" >&2; exit 1; }

# Chosen where the defaults and the page options differ most (dark blobs, grainy backgrounds).
set -- "$here/resources/Samples/hopper.jpg" "$here/resources/Samples/bridge.jpg" \
    "$here/tests/photos/dragonfly.jpg" "$here/resources/Samples/snake.png"
for p; do
    [ -f "$p" ] || { echo "contact_sheet.sh: missing photo $p" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir "$tmp/defaults" "$tmp/options"

"$cli" -o "$tmp/defaults" "$@" >/dev/null
"$cli" -o "$tmp/options" --auto --size 1600 --despeckle "$@" >/dev/null

# ImageMagick's default font may be missing; take the system's sans font by its file.
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -n "$font" ] && [ -f "$font" ] || font=DejaVu-Sans

rows=
i=0
for f; do
    name=$(basename "$f")
    stem=${name%.*}
    i=$((i + 1))
    # Every tile of a row has the photo's shape, so one height fits all three.
    montage -font "$font" -pointsize 13 \
        -label "$name" "$f" \
        -label "defaults" "$tmp/defaults/$stem-grayscale.jpg" \
        -label "--auto --size 1600 --despeckle" "$tmp/options/$stem-grayscale.jpg" \
        -tile 3x1 -geometry "x$height+4+3" -background white "$tmp/row$i.png"
    rows="$rows $tmp/row$i.png"
done

# shellcheck disable=SC2086  # the row paths hold no spaces (mktemp)
convert $rows -background white -gravity center -append -strip -quality 85 "$out"
echo "$out"
