#!/usr/bin/env bash
# Makes pklock.ico from the program's icon, packaging/pklock.svg (or the SVG given), at the sizes
# Windows shows, with ImageMagick and icoutils (Debian: imagemagick icoutils). The .ico is
# checked in; run this only when the icon changes.
set -euo pipefail
cd "$(dirname "$0")"
svg=$(realpath "${1:-../../packaging/pklock.svg}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pngs=()
for size in 16 24 32 48 64 256; do
  convert -background none -density $((size * 3)) "$svg" -resize ${size}x${size} "$work/$size.png"
  pngs+=("$work/$size.png")
done
# The 256-pixel picture stored as PNG, as Windows expects; the small ones as bitmaps.
icotool -c -o pklock.ico "${pngs[@]:0:5}" -r "${pngs[5]}"
