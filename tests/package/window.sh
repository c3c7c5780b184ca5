# Sourced: drives a Lumenfold window on $DISPLAY from this side of a chroot with xdotool and reads
# it through screen pixels (ImageMagick's import), so nothing but the package and what it depends on
# runs inside. No window manager: the keyboard follows the pointer.
CAPTION="Lumenfold Corvane 20211209"

APP_PID=""   # the program's process, when the caller started it
APP_LOG=""   # what it printed, shown on failure

# On failure the screen is kept for a look: $E2E_ARTIFACTS (default: the temporary folder).
fail() {
    local shot="${E2E_ARTIFACTS:-/tmp}/package-failure.png"
    import -window root "$shot" 2>/dev/null && echo "screen at failure: $shot" >&2
    [ -n "$APP_LOG" ] && [ -s "$APP_LOG" ] && { echo "the program printed:" >&2; cat "$APP_LOG" >&2; }
    echo "FAIL: $*" >&2
    exit 1
}

# Visible windows whose window type (_NET_WM_WINDOW_TYPE) ends in TYPE (NORMAL, DIALOG).
windows_of_type() {
    local w
    for w in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
        xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q "_NET_WM_WINDOW_TYPE_$1\b" && echo "$w"
    done
    return 0
}

# Waits for the main window; sets WIN and its place on the screen (X Y WIDTH HEIGHT).
wait_for_main_window() {
    WIN=""
    for _ in $(seq 150); do
        for w in $(xdotool search --onlyvisible --name "^${CAPTION}\$" 2>/dev/null); do
            xprop -id "$w" WM_PROTOCOLS 2>/dev/null | grep -q WM_DELETE_WINDOW && WIN=$w
        done
        [ -n "$WIN" ] && break
        [ -n "$APP_PID" ] && ! kill -0 "$APP_PID" 2>/dev/null && fail "the program ended before its window showed"
        sleep 0.2
    done
    [ -n "$WIN" ] || fail "no window titled '$CAPTION'"
    eval "$(xdotool getwindowgeometry --shell "$WIN")"
}

# The colour of one screen pixel as 'r,g,b'.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -n1
}

# Waits until the pixel at X Y is COLOUR.
wait_for_pixel() {
    for _ in $(seq 100); do [ "$(pixel "$1" "$2")" = "$3" ] && return 0; sleep 0.2; done
    fail "the pixel at $1,$2 is $(pixel "$1" "$2"), not $3"
}

# Opens PATH through the File menu's first item (open) and the file dialog. The menu is clicked
# where the menu bar starts and its first item at the top of the menu's own window.
open_through_menu() {
    local path=$1 menu="" dialog=""
    xdotool mousemove $((X + 15)) $((Y + 8)) click 1
    for _ in $(seq 25); do
        menu=$(windows_of_type DROPDOWN_MENU | head -n1)
        [ -n "$menu" ] && break
        sleep 0.2
    done
    [ -n "$menu" ] || fail "the File menu did not open"
    eval "$(xdotool getwindowgeometry --shell "$menu" | sed 's/^/M_/')"
    xdotool mousemove $((M_X + M_WIDTH / 2)) $((M_Y + 10)) click 1
    for _ in $(seq 50); do
        dialog=$(windows_of_type DIALOG | head -n1)
        [ -n "$dialog" ] && break
        sleep 0.2
    done
    [ -n "$dialog" ] || fail "the File menu's first item showed no dialog"
    # The pointer in the dialog gives it the keyboard; the file name field has the focus in it.
    eval "$(xdotool getwindowgeometry --shell "$dialog" | sed 's/^/D_/')"
    xdotool mousemove $((D_X + D_WIDTH / 2)) $((D_Y + 5))
    sleep 0.3
    xdotool type --delay 15 "$path"
    # The first Return may only take the completer's suggestion; the dialog closes on a later one.
    for _ in 1 2 3; do
        xdotool key Return
        sleep 0.5
        [ -z "$(windows_of_type DIALOG)" ] && return 0
    done
    fail "the file dialog stayed open"
}
