# A display whose X resources say 144 dots per inch (Xft.dpi, as desktops set it) scales the
# window by 1.5: its logical 950 pixels of client width are 1425 on the screen, and the picture
# grows with it. (Driven by the keyboard and by the window's own geometry: the accessibility
# bus reports unscaled positions here.)
source "$(dirname "$0")/lib.sh"

# The X server resets, forgetting its resources, when its last client leaves: one stays.
xprop -root -spy RESOURCE_MANAGER >/dev/null 2>&1 &
BACKGROUND_PIDS+=($!)
sleep 0.2
xprop -root -format RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf 'Xft.dpi:\t144\n')"
trap 'xprop -root -remove RESOURCE_MANAGER 2>/dev/null || true; cleanup' EXIT

start_app
read -r x y w h < <(xwininfo -id "$WIN" | awk '/Absolute upper-left X:/ {x=$4} /Absolute upper-left Y:/ {y=$4} /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
[ "$w" = 1425 ] || fail "window width $w, expected 1425 (950 at 150 %)"

# A picture of 100 x 100 at the initial zoom 1.36 is 136 logical pixels wide: 204 on screen.
picture="$WORK/red.png"
make_png "$picture" 100 100 red
xdotool mousemove $((x + 700)) $((y + h / 2)) click 1
xdotool key F10 Down Return
for _ in $(seq 50); do file_dialog_shown && break; sleep 0.2; done
file_dialog_shown || fail "no file dialog"
xdotool type --delay 15 "$picture"
for _ in 1 2 3; do
    xdotool key Return
    sleep 0.5
    file_dialog_shown || break
done
expect_object label "$picture"
sleep 0.3
red=$(import -window root -crop "1280x1+0+$((y + h / 2))" -depth 8 txt:- | grep -c '#FF0000' || true)
[ "$red" -ge 202 ] && [ "$red" -le 206 ] || fail "the picture is $red pixels wide on screen, expected about 204"

close_window
expect_clean_exit
echo PASS
