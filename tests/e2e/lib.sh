# Shared steps of the end-to-end tests: start the real binary in the X display the test
# command prepared, drive it with xdotool and read it through the accessibility bus.
set -euo pipefail

E2E_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The dialogs' English texts are what the tests type into and read; and no desktop is named, so
# Qt draws its own file dialog.
export LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION QT_QPA_PLATFORMTHEME
APP_BIN=$1
CAPTION="Lumenfold Corvane 20211209"
WORK=$(mktemp -d)
APP_PID=""
BACKGROUND_PIDS=()   # helpers started for the test (clipboard owners), ended with it

# On failure the screen is kept for a look: $E2E_ARTIFACTS (default: the temporary folder).
fail() {
    local shot="${E2E_ARTIFACTS:-${TMPDIR:-/tmp}}/$(basename "$0" .sh)-failure.png"
    import -window root "$shot" 2>/dev/null && echo "screen at failure: $shot" >&2
    echo "FAIL: $*" >&2
    exit 1
}

cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    for p in "${BACKGROUND_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$WORK"
}
trap cleanup EXIT

a11y() { /usr/bin/python3 "$E2E_DIR/a11y.py" "$@"; }

# Starts the viewer and waits for its window; sets APP_PID and WIN.
start_app() {
    (cd "$WORK" && exec "$APP_BIN") >"$WORK/app.log" 2>&1 &
    APP_PID=$!
    # Polled rather than waited for with --sync: a connection to a freshly started X server can
    # be refused for a moment, and one refusal must not end the test.
    local shown=""
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^${CAPTION}\$" >/dev/null 2>&1 && { shown=1; break; }
        sleep 0.2
    done
    [ -n "$shown" ] || fail "no window titled $CAPTION"
    # Qt keeps a hidden helper window with the same title; the main window is the one mapped with a
    # WM_DELETE_WINDOW protocol.
    WIN=""
    for w in $(xdotool search --onlyvisible --name "^${CAPTION}\$"); do
        xprop -id "$w" WM_PROTOCOLS 2>/dev/null | grep -q WM_DELETE_WINDOW && [ "$(xdotool getwindowname "$w")" = "$CAPTION" ] && WIN=$w
    done
    [ -n "$WIN" ] || fail "no main window titled $CAPTION"
    # The accessibility bridge registers a moment after the window maps.
    for _ in $(seq 50); do a11y tree Lumenfold >/dev/null 2>&1 && return 0; sleep 0.2; done
    fail "the window is not on the accessibility bus"
}

# Waits until the process ends and checks that its exit code is 0.
expect_clean_exit() {
    local code=0
    # Up to 30 s: a sanitized build checks the whole heap for leaks as it ends, and the test
    # command runs the fuzzers beside the end-to-end tests on two cores.
    for _ in $(seq 300); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$APP_PID" 2>/dev/null && fail "the process did not end"
    wait "$APP_PID" || code=$?
    APP_PID=""
    [ "$code" = 0 ] || fail "exit code $code"
}

# Closes the main window as its close box does (WM_DELETE_WINDOW).
close_window() { /usr/bin/python3 "$E2E_DIR/close_window.py" "$WIN"; }

# Prints 'x y w h' on screen of the accessible object with ROLE and NAME.
extents() {
    local role=$1 name=$2 ext=""
    for _ in $(seq 25); do
        ext=$(a11y find Lumenfold "$role" "$name" 2>/dev/null) && break
        sleep 0.2
    done
    [ -n "$ext" ] || fail "no $role '$name' on the accessibility bus"
    echo "$ext"
}

# The viewer's place on screen: sets VX VY VW VH.
find_viewer() { read -r VX VY VW VH <<<"$(extents image 画像ビューア)"; }

# Clicks the middle of the accessible object with ROLE and NAME.
click_object() {
    local x y w h
    read -r x y w h <<<"$(extents "$1" "$2")"
    xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
}

# Chooses an item of the File menu.
choose() {
    click_object "menu item" "File"
    sleep 0.3
    click_object "menu item" "$1"
}

# True while a file dialog is on screen.
file_dialog_shown() {
    local tree
    tree=$(a11y tree Lumenfold 2>/dev/null) || return 1
    grep -qP '^\s*dialog\t(Open|Save As|Save)$' <<<"$tree"
}

# Types PATH into the file dialog that is about to open and confirms it.
answer_file_dialog() {
    local path=$1
    for _ in $(seq 50); do file_dialog_shown && break; sleep 0.2; done
    file_dialog_shown || fail "no file dialog"
    click_object text "File name:"
    xdotool key ctrl+a
    xdotool type --delay 15 "$path"
    # The first Return may only take the completer's suggestion; the dialog closes on a later one.
    for _ in 1 2 3; do
        xdotool key Return
        sleep 0.5
        file_dialog_shown || return 0
    done
    fail "the file dialog stayed open"
}

# Waits until the accessibility tree has an object with exactly ROLE and NAME.
expect_object() {
    local line tree
    line=$(printf '%s\t%s' "$1" "$2")
    for _ in $(seq 50); do
        tree=$(a11y tree Lumenfold 2>/dev/null | sed 's/^ *//') || true
        grep -qxF -- "$line" <<<"$tree" && return 0
        sleep 0.2
    done
    a11y tree Lumenfold >&2 || true
    fail "no $1 '$2' in the accessibility tree"
}

# The colour of one screen pixel as 'r,g,b'.
pixel() {
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- | sed -n 's/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -n1
}

# A PNG of W x H in one colour, written with Qt-free tools (ImageMagick).
make_png() { convert -size "$2x$3" "xc:$4" "PNG24:$1"; }

# Puts FILE on the X clipboard as TYPE, from another process as a second program would: xclip
# owns the clipboard until another owner takes it or the test ends.
put_on_clipboard() {
    xclip -quiet -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1 &
    BACKGROUND_PIDS+=($!)
    for _ in $(seq 50); do
        xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -qxF -- "$1" && return 0
        sleep 0.1
    done
    fail "xclip did not take the clipboard"
}
