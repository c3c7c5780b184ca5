# The window carries the application's icon and its name and version reach the desktop;
# "終了" closes the window and the process ends with exit code 0, chosen with the mouse or
# from the keyboard after F10.
source "$(dirname "$0")/lib.sh"

start_app
# The icon follows the window within moments.
for _ in $(seq 50); do
    icon=$(xprop -id "$WIN" _NET_WM_ICON)
    grep -q "Icon (128 x 128)" <<<"$icon" && break
    sleep 0.1
done
grep -q "Icon (128 x 128)" <<<"$icon" || fail "the window carries no icon"
[ "$(xprop -id "$WIN" WM_CLASS)" = 'WM_CLASS(STRING) = "Lumenfold", "Lumenfold"' ] || fail "the window's class is not Lumenfold"
choose "終了"
expect_clean_exit

# From the keyboard: F10 opens the File menu, and "終了" is its fifth item (separators are skipped).
start_app
click_object image 画像ビューア   # the keyboard comes to the window
xdotool key F10
sleep 0.3
xdotool key Down Down Down Down Down Return
expect_clean_exit
echo PASS
