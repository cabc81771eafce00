#!/usr/bin/env bash
# Renders the program file's icons from the page's icon source (ui/art/icon.svg) into
# packaging/windows/icons/: the packaging list's PNG files and one icon.ico holding seven
# 32-bit images of 16 to 256 pixels. Needs rsvg-convert and icoutils' icotool; run by
# hand after changing the source, and commit the outputs.
set -euo pipefail
cd "$(dirname "$0")"
src=../../ui/art/icon.svg
out=icons
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

frames=()
for size in 16 24 32 48 64 128; do
  rsvg-convert -w "$size" -h "$size" "$src" -o "$tmp/$size.png"
  frames+=("$tmp/$size.png")
done
rsvg-convert -w 256 -h 256 "$src" -o "$tmp/256.png"
# 32-bit frames with alpha; the 256-pixel one stored as PNG, as the system expects.
icotool -c -o "$out/icon.ico" "${frames[@]}" -r "$tmp/256.png"
cp "$tmp/32.png" "$out/32x32.png"
cp "$tmp/128.png" "$out/128x128.png"
cp "$tmp/256.png" "$out/128x128@2x.png"
ls -l "$out"
