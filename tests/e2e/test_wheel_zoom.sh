# Wheel notches over the viewer zoom it, with or without Alt held, and the status strip shows
# each new factor, truncated to four decimals, with the decimal separator of the locale the
# program started in.
source "$(dirname "$0")/lib.sh"

# Turns the wheel over the middle of the viewer: "up N" or "down N" notches.
wheel() {
    local button=4
    [ "$1" = down ] && button=5
    find_viewer
    xdotool mousemove $((VX + VW / 2)) $((VY + VH / 2)) click --repeat "$2" --delay 100 "$button"
}

export LC_ALL=C.UTF-8
start_app
expect_object label Label2
wheel up 1
expect_object label 1.3999
wheel up 1
expect_object label 1.4399
wheel down 3
expect_object label 1.3199
# With Alt held the X server's turn still zooms (Qt reports it on the other axis).
find_viewer
xdotool mousemove $((VX + VW / 2)) $((VY + VH / 2)) keydown alt click 4 keyup alt
expect_object label 1.3599
close_window
expect_clean_exit

# Qt knows the locale's separator without the system's locale files; the shell may not.
{ export LC_ALL=de_DE.UTF-8; } 2>/dev/null
start_app
wheel up 1
expect_object label 1,3999
close_window
expect_clean_exit
echo PASS
