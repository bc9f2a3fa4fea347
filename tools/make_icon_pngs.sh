#!/usr/bin/env bash
# Renders resources/icons/vemtor.svg to the PNG sizes the desktop's icon theme
# looks for (resources/icons/NxN/vemtor.png). Needs rsvg-convert
# (librsvg2-bin). Run it again after changing the drawing:
#     bash tools/make_icon_pngs.sh
set -euo pipefail
icons="$(cd "$(dirname "${BASH_SOURCE[0]}")/../resources/icons" && pwd)"
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$icons/${size}x${size}"
  rsvg-convert -w "$size" -h "$size" "$icons/vemtor.svg" -o "$icons/${size}x${size}/vemtor.png"
done
