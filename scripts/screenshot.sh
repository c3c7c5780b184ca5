#!/usr/bin/env bash
# Retakes docs/screenshot.png: the real window under Xvfb with a picture opened through the real
# file dialog. Needs the test packages (scripts/install-deps.sh test) and a built build/Lumenfold.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${1:-${BUILD_DIR:-$root/build}/Lumenfold}
source "$root/scripts/display.sh"
trap 'cleanup; stop_display' EXIT
source "$root/tests/e2e/lib.sh" "$bin"
trap 'cleanup; stop_display' EXIT

start_app
picture="$WORK/landscape.png"
convert -size 600x400 gradient:'#3b6fd8-#cfe3fb' \
        -fill '#ffd54a' -draw 'circle 170,120 170,160' \
        -fill '#2f8f5b' -draw 'polygon 0,330 190,170 330,290 430,210 600,320 600,400 0,400' \
        -fill '#236d45' -draw 'polygon 0,400 150,300 320,400' "$picture"
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"
sleep 0.5
import -window "$WIN" "$root/docs/screenshot.png"
close_window
expect_clean_exit
echo "wrote docs/screenshot.png"
