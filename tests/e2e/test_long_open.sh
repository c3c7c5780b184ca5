# A picture that takes long to open: a progress window shows while the main window keeps
# repainting, and its Cancel ends the work at once, leaving the picture and its path as they were.
source "$(dirname "$0")/lib.sh"

start_app
picture="$WORK/red.png"
make_png "$picture" 1500 1200 red
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"

# 100000 x 100000 black pixels in 10 MB: decoding it takes most of a minute.
huge="$WORK/huge.png"
python3 "$E2E_DIR/zero_png.py" "$huge" 100000 100000
choose "開く（フアイル）"
answer_file_dialog "$huge"
expect_object "push button" "キャンセル"

# The progress window is the other visible top-level window; moved away, it uncovers the main
# window, which must paint what it uncovered.
find_viewer
dialog=""
for w in $(xdotool search --onlyvisible --name '.*'); do
    [ "$w" = "$WIN" ] && continue
    xprop -id "$w" WM_PROTOCOLS 2>/dev/null | grep -q WM_DELETE_WINDOW && xwininfo -id "$w" | grep -q 'Map State: IsViewable' && dialog=$w
done
[ -n "$dialog" ] || fail "no progress window"
read -r DX DY DW DH < <(xwininfo -id "$dialog" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
xdotool windowmove "$dialog" 0 0
sleep 1
[ "$(pixel $((DX + DW / 2)) $((DY + DH / 2)))" = "255,0,0" ] || fail "the main window did not repaint where the progress window was"

# Clicked where the progress window now is; it goes as soon as the work has stopped.
read -r x y w h <<<"$(extents "push button" "キャンセル")"
started=$(date +%s%N)
xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
for _ in $(seq 100); do xwininfo -id "$dialog" 2>/dev/null | grep -q 'IsViewable' || break; sleep 0.05; done
xwininfo -id "$dialog" 2>/dev/null | grep -q 'IsViewable' && fail "the progress window stayed after Cancel"
# Given up at the next rows: moments, against most of a minute for the whole picture.
[ $((($(date +%s%N) - started) / 1000000)) -le 3000 ] || fail "Cancel took more than three seconds"
# No box, the old picture and its path.
a11y tree Lumenfold | grep -qP '^\s*alert\t' && fail "an error box after Cancel"
expect_object label "$picture"
[ "$(pixel $((VX + VW / 2)) $((VY + VH / 2)))" = "255,0,0" ] || fail "the viewer no longer shows the red picture"

close_window
expect_clean_exit
echo PASS
