#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the picture fuzzer's seeds into FOLDER: one tiny picture of each kind the loader takes.
#   make_seeds.sh FOLDER
# ImageMagick makes them (in one process, without dithering, which takes it seconds), so no
# binary seed is kept in the repository.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
kinds=(
    "-strip -quality 80" baseline.jpg
    "-strip -interlace JPEG" progressive.jpg
    "-strip -colorspace Gray" gray.jpg
    "-strip -colorspace CMYK" cmyk.jpg
    "-strip -sampling-factor 2x2 -define jpeg:restart-interval=1" restarts.jpg
    "-strip" rgb.png
    "-strip -alpha set -channel A -evaluate set 50% +channel" rgba.png
    "-strip -colors 4" PNG8:palette.png
    "-strip -depth 16" PNG48:deep.png
    "-strip -colors 8" picture.gif
    "-strip" BMP3:picture.bmp
    "-strip -alpha set" BMP:alpha.bmp
    "-compress none" picture.ppm
    "-colorspace Gray" picture.pgm
    "-monochrome" picture.pbm
    "-colors 4" picture.xpm
    "-monochrome" picture.xbm
    "-compress RLE" picture.tga
    "-compress LZW" picture.tif
    "-orient BottomRight" turned.tif
    "-quality 70" picture.webp
    "-define webp:lossless=true" lossless.webp
    "-resize 16x16!" picture.ico
    "-monochrome" WBMP:picture.wbmp
)
args=(+dither -size 12x8 gradient:'#d04010-#1060c0' -fill black -draw 'line 0,4 11,4')
for ((i = 0; i < ${#kinds[@]}; i += 2)); do
    # shellcheck disable=SC2206  # the options are words on purpose
    args+=(\( +clone ${kinds[i]} -write "${kinds[i + 1]}" +delete \))
done
convert "${args[@]}" null:

# A JPEG stored turned: the baseline one behind an EXIF segment saying "rotate 90".
{
    printf '\xff\xd8\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00'
    printf '\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
    tail -c +3 baseline.jpg
} >turned.jpg

# Outline pages, picked by a byte after the picture's end (see picture.cpp): of the tiny picture
# at its own size, at 16 pixels and at 64 with specks removed; and of a picture with regions to
# outline, at 16 and 64 pixels.
printf '\x04' | cat baseline.jpg - >outline.jpg
printf '\x0c' | cat rgb.png - >outline-16.png
printf '\xfe' | cat progressive.jpg - >outline-64.jpg
convert -size 96x64 xc:'#e8d8b0' -fill '#c03020' -draw 'circle 30,32 30,12' -fill '#2050a0' \
    -draw 'rectangle 56,14 86,50' -fill '#208040' -draw 'polygon 10,60 40,44 70,62' -strip shapes.png
printf '\x0c' | cat shapes.png - >shapes-16.png
printf '\xfc' | cat shapes.png - >shapes-64.png
rm shapes.png
