#!/bin/sh
# gen_icons.sh KELVARON
#
# Writes the program's icons for the desktop's icon theme into
# resources/icons/: the Moon picture in colour, at the full moon of
# 2024-01-25, on a transparent surround, as the program itself draws it
# (`kelvaron moon`) at 16, 32 and 64 pixels, and the 64-pixel picture doubled
# pixel for pixel at 128. The output is committed; run this again only when
# the picture changes. Needs ImageMagick for the doubling.
set -eu
kelvaron=$1
cd "$(dirname "$0")/.."
out=resources/icons
mkdir -p "$out"
at=2024-01-25T17:54:00Z
for size in 16 32 64; do
  "$kelvaron" moon --at "$at" --style color --size "$size" --transparent --png "$out/kelvaron-$size.png"
done
# -strip: no time stamps in the file, so that a second run gives the same bytes.
convert "$out/kelvaron-64.png" -filter point -resize 200% -strip "$out/kelvaron-128.png"
