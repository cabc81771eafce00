#!/usr/bin/env bash
# Renders the page's pictures from the SVG sources beside this script into ui/public/.
# Needs Debian's librsvg2-bin (rsvg-convert) and imagemagick (convert); run by hand after
# changing a source, and commit the outputs: the page build itself needs no image tools.
set -euo pipefail
cd "$(dirname "$0")"
out=../public
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 512 -h 512 fire-logo.svg -o "$out/fire-logo.png"
rsvg-convert -w 1920 -h 1080 background.svg -o "$out/background.png"

jpeg() { # name width height
  rsvg-convert -w "$2" -h "$3" "$1.svg" -o "$tmp/$1.png"
  convert "$tmp/$1.png" -strip -quality 86 "$out/$1.jpg"
}
jpeg rules 1280 720
jpeg content 1080 606
jpeg events 1080 606
jpeg building 700 700

# One 256 by 256 image, stored as PNG inside the icon file.
rsvg-convert -w 256 -h 256 icon.svg -o "$tmp/icon.png"
convert "$tmp/icon.png" -define icon:auto-resize=256 "$out/icon.ico"
ls -l "$out"
