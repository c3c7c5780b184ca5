#!/usr/bin/env bash
# Draws the PNG icons from the SVG at every size of the hicolor theme (needs librsvg2-bin). Run
# after changing the SVG and commit the result.
set -euo pipefail
cd "$(dirname "$0")/../packaging/icons"
for s in 16 22 24 32 48 64 96 128 256 512; do rsvg-convert -w "$s" -h "$s" lumenfold.svg -o "lumenfold-$s.png"; done
