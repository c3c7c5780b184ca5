# The window appears with its caption and size; a file opened through the real dialog shows
# in the viewer with its path in the status strip; a missing file and a FIFO show the error box; the
# close box ends the process with exit code 0. A path of over 300 characters shows whole in the error box,
# which stays on the screen, and Ctrl+C copies its message exactly.
source "$(dirname "$0")/lib.sh"

start_app
read -r w h < <(xwininfo -id "$WIN" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
[ "$w" = 950 ] || fail "window width $w, expected 950"
[ "$h" -gt 663 ] || fail "window height $h leaves no room for the 663 client height and the menu"
expect_object label Label3
expect_object label 拡大率
expect_object label Label2

picture="$WORK/red picture.png"
make_png "$picture" 200 100 red
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"

find_viewer
[ "$(pixel $((VX + VW / 2)) $((VY + VH / 2)))" = "255,0,0" ] || fail "the viewer's middle is not the red picture"
[ "$(pixel $((VX + 5)) $((VY + 5)))" != "255,0,0" ] || fail "the picture is not centred"

choose "開く（フアイル）"
answer_file_dialog "$WORK/missing.png"
expect_object alert エラー
expect_object label "ファイル $WORK/missing.png は開けません。 No such file or directory "
click_object "push button" OK
expect_object label "$picture"

# A FIFO is refused at once (opening it for reading would wait for a writer for ever).
mkfifo "$WORK/pipe.png"
choose "開く（フアイル）"
answer_file_dialog "$WORK/pipe.png"
expect_object alert エラー
expect_object label "ファイル $WORK/pipe.png は開けません。 通常のファイルではありません "
click_object "push button" OK
expect_object label "$picture"

# A path of over 300 characters shows whole in the box, on the screen, and Ctrl+C copies the message.
deep="$WORK/$(printf 'x%.0s' $(seq 140))/$(printf 'y%.0s' $(seq 140))"
mkdir -p "$deep"
message="ファイル $deep/missing.png は開けません。 No such file or directory "
choose "開く（フアイル）"
answer_file_dialog "$deep/missing.png"
expect_object alert エラー
expect_object label "$message"
read -r bx by bw bh <<<"$(extents alert エラー)"
read -r sw sh < <(xdpyinfo | awk '/dimensions:/ {split($2, d, "x"); print d[1], d[2]}')
[ "$bx" -ge 0 ] && [ "$by" -ge 0 ] && [ $((bx + bw)) -le "$sw" ] && [ $((by + bh)) -le "$sh" ] \
    || fail "the box at $bx,$by ${bw}x$bh leaves the ${sw}x$sh screen"
click_object label "$message"
xdotool key ctrl+c
copied=""
for _ in $(seq 25); do copied=$(xclip -o -selection clipboard 2>/dev/null) && [ "$copied" = "$message" ] && break; sleep 0.2; done
[ "$copied" = "$message" ] || fail "Ctrl+C copied '$copied'"
click_object "push button" OK
expect_object label "$picture"

close_window
expect_clean_exit
echo PASS
