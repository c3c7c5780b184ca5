# A picture that another process puts on the X clipboard appears in the viewer after the
# clipboard command, in PNG and in BMP; text on the clipboard changes nothing; the path label
# keeps its text throughout.
source "$(dirname "$0")/lib.sh"

start_app
find_viewer
middle() { pixel $((VX + VW / 2)) $((VY + VH / 2)); }
empty=$(middle)

printf 'just some text' >"$WORK/text.txt"
put_on_clipboard UTF8_STRING "$WORK/text.txt"
choose "クリップボ－ド（読み込み）"
sleep 1
[ "$(middle)" = "$empty" ] || fail "text on the clipboard changed the viewer"
a11y tree Lumenfold | grep -qP '^\s*alert\t' && fail "text on the clipboard showed a message"

make_png "$WORK/red.png" 200 100 red
put_on_clipboard image/png "$WORK/red.png"
choose "クリップボ－ド（読み込み）"
for _ in $(seq 25); do [ "$(middle)" = "255,0,0" ] && break; sleep 0.2; done
[ "$(middle)" = "255,0,0" ] || fail "the viewer's middle is $(middle), not the red picture from the clipboard"
[ "$(pixel $((VX + 5)) $((VY + 5)))" != "255,0,0" ] || fail "the pasted picture is not centred"
expect_object label Label3

convert -size 200x100 xc:blue "BMP3:$WORK/blue.bmp"
put_on_clipboard image/bmp "$WORK/blue.bmp"
choose "クリップボ－ド（読み込み）"
for _ in $(seq 25); do [ "$(middle)" = "0,0,255" ] && break; sleep 0.2; done
[ "$(middle)" = "0,0,255" ] || fail "the viewer's middle is $(middle), not the blue picture from the clipboard"
expect_object label Label3

close_window
expect_clean_exit
echo PASS
