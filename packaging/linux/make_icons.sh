#!/usr/bin/env bash
# Renders the desktop icons from the page's icon source (ui/art/icon.svg) into
# packaging/linux/icons/, one PNG per hicolor theme size (the source draws another SVG file
# into itself, so it cannot ship as the scalable icon alone). Needs rsvg-convert
# (librsvg2-bin); run by hand after changing the source, and commit the outputs.
set -euo pipefail
cd "$(dirname "$0")"
src=../../ui/art/icon.svg
out=icons
mkdir -p "$out"
for size in 16 24 32 48 64 128 256 512; do
  rsvg-convert -w "$size" -h "$size" "$src" -o "$out/${size}x${size}.png"
done
ls -l "$out"
