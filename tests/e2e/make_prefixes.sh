#!/usr/bin/env bash
# Makes the Wine prefixes the end-to-end runs start from, once per build:
#   font     Wine's bitmap "MS Sans Serif" registered: text height 13 at 96 ppi
#   nofont   without it: the face falls back to another one
#   dpi120   as font, with the screen at 120 pixels per inch
# Each run copies one of them, so every run starts from a fresh prefix.
set -euo pipefail
out=$1
source "$(dirname "$0")/../../scripts/wine-env.sh"
mkdir -p "$out"
start_xvfb "$out"
make_prefix "$out/font.tmp" font
make_prefix "$out/nofont.tmp" nofont
rm -rf "$out/dpi120.tmp"
cp -a "$out/font.tmp" "$out/dpi120.tmp"
set_dpi "$out/dpi120.tmp" 120
for kind in font nofont dpi120; do
  rm -rf "$out/$kind"
  mv "$out/$kind.tmp" "$out/$kind"
done
echo "prefixes ready in $out"
