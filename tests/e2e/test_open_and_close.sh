# The window appears with its caption and size; a file opened through the real dialog shows
# in the viewer with its path in the status strip; a missing file and a FIFO show the error box; the
# close box ends the process with exit code 0.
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

close_window
expect_clean_exit
echo PASS
