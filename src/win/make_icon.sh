#!/usr/bin/env bash
# Draws pklock.ico, a padlock, with ImageMagick and icoutils (Debian: imagemagick icoutils).
# The icon is checked in; run this only to change it.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# At 256 pixels: a steel shackle (a ring, its lower half behind the body), a gold body and a
# dark keyhole.
convert -size 256x256 xc:none \
  -fill none -stroke '#5b6770' -strokewidth 30 -draw 'circle 128,100 188,100' \
  -stroke '#7a5a10' -strokewidth 6 -fill '#e8b430' -draw 'roundrectangle 30,112 226,244 22,22' \
  -stroke none -fill '#3a2a06' -draw 'circle 128,160 128,182' -draw 'polygon 116,168 140,168 148,216 108,216' \
  "$work/256.png"
for size in 16 24 32 48 64; do
  convert "$work/256.png" -resize ${size}x${size} "$work/$size.png"
done
icotool -c -o pklock.ico "$work"/16.png "$work"/24.png "$work"/32.png "$work"/48.png \
  "$work"/64.png -r "$work"/256.png
