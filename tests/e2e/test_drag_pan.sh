# Dragging the picture with the left button moves it with the pointer, on the real window with
# the real pointer grab: what lay under the pointer where the drag began lies under it where
# the drag ends.
source "$(dirname "$0")/lib.sh"

# A square of the screen as a PNG: "shot FILE X Y".
shot() { import -window root -crop "64x64+$(($2 - 32))+$(($3 - 32))" +repage "$1"; }
# The number of pixels in which two shots differ beyond a small tolerance.
differing() { compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true; }

start_app
picture="$WORK/plasma.png"
convert -seed 17 -size 1600x1200 plasma:fractal "PNG24:$picture"
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"

find_viewer
cx=$((VX + VW / 2)) cy=$((VY + VH / 2))
shot "$WORK/before.png" "$cx" "$cy"
xdotool mousemove "$cx" "$cy" mousedown 1
for step in 1 2 3 4 5; do
    xdotool mousemove $((cx - 30 * step)) $((cy - 20 * step))
    sleep 0.05
done
xdotool mouseup 1
sleep 0.3
shot "$WORK/after.png" $((cx - 150)) $((cy - 100))
shot "$WORK/still.png" "$cx" "$cy"
[ "$(differing "$WORK/before.png" "$WORK/after.png")" -lt 40 ] || fail "the picture did not follow the pointer"
[ "$(differing "$WORK/before.png" "$WORK/still.png")" -gt 400 ] || fail "the picture did not move"

# With the button up, moving the pointer moves nothing.
shot "$WORK/released.png" "$cx" "$cy"
xdotool mousemove $((cx + 100)) $((cy + 100))
sleep 0.3
shot "$WORK/moved.png" "$cx" "$cy"
[ "$(differing "$WORK/released.png" "$WORK/moved.png")" -lt 40 ] || fail "a move without a button scrolled"

close_window
expect_clean_exit
echo PASS
