#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Regenerates docs/vector-zoom.png for the README: the same corner of the tiger's Outline page in
# an A4 book, drawn as the page's own lines (the book's vector sheet) and as the page's pixels (a picture
# sheet, as the book binds a PNG page), both rendered at 600 dpi: four times the page's own
# resolution on the sheet, where the pixels' steps and soft edges show.
# Usage: bench/zoom_sheet.sh PATH/TO/pencilvane-cli [OUTPUT-FOLDER]
# Builds nothing; needs pdftoppm (poppler-utils) and ImageMagick (montage). A missing photo stops it.
set -eu

cli=${1:?usage: zoom_sheet.sh PATH/TO/pencilvane-cli [OUTPUT-FOLDER]}
here=$(cd "$(dirname "$0")/.." && pwd)
outdir=${2:-$here/docs}
photo=$here/resources/Samples/tiger.jpg

[ -x "$cli" ] || { echo "zoom_sheet.sh: $cli is not an executable" >&2; exit 1; }
[ -f "$photo" ] || { echo "zoom_sheet.sh: missing photo $photo" >&2; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir "$tmp/pages"

"$cli" --outlines --size 1600 --png --paper a4 --pdf "$tmp/vector.pdf" -o "$tmp/pages" "$photo" >/dev/null
"$cli" --book-from-pages "$tmp/picture.pdf" --paper a4 "$tmp/pages/tiger-grayscale.png" >/dev/null

# The tiger's 1001-pixel page is turned a quarter on A4 and printed at about 148 dpi.
for book in vector picture; do
    pdftoppm -r 600 -gray -png -x 2400 -y 3000 -W 560 -H 420 "$tmp/$book.pdf" "$tmp/$book"
done
font=$(fc-match -f '%{file}' sans 2>/dev/null || true)
[ -n "$font" ] && [ -f "$font" ] || font=DejaVu-Sans
montage -font "$font" -pointsize 15 \
    -label "Vector sheet: the page's lines as paths" "$tmp/vector-1.png" \
    -label "Picture sheet: the page's pixels" "$tmp/picture-1.png" \
    -tile 2x1 -geometry +8+6 -background white -strip "$outdir/vector-zoom.png"
echo "wrote $outdir/vector-zoom.png"
