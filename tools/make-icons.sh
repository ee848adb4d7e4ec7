#!/usr/bin/env bash
# Draws the application icon (a round, friendly face) at every size we ship.
set -euo pipefail
out="${1:-$(dirname "$0")/../icons}"
mkdir -p "$out"
draw() {
  local size=$1 file=$2
  local s=$((size))
  convert -size 256x256 xc:none \
    -fill '#f4a259' -stroke '#8c4f1c' -strokewidth 8 -draw 'circle 128,136 128,24' \
    -fill '#f4a259' -stroke '#8c4f1c' -strokewidth 8 -draw 'ellipse 60,52 28,36 0,360' -draw 'ellipse 196,52 28,36 0,360' \
    -stroke none -fill '#3d2c2e' -draw 'circle 92,124 92,104' -draw 'circle 164,124 164,104' \
    -fill white -draw 'circle 98,116 98,110' -draw 'circle 170,116 170,110' \
    -fill '#e76f51' -draw 'ellipse 128,176 22,12 0,180' \
    -resize "${s}x${s}" -define png:color-type=6 "PNG32:$file"
}
draw 32 "$out/32x32.png"
draw 128 "$out/128x128.png"
draw 256 "$out/128x128@2x.png"
