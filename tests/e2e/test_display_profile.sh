# The picture drawn through the colour profile the desktop publishes on the root window
# (_ICC_PROFILE): one published before the program starts, another published while it runs, and
# none once it is deleted, each followed on screen as LittleCMS converts the picture's colour.
source "$(dirname "$0")/lib.sh"
[ -x "${PROFILE_TOOL:-}" ] || fail "PROFILE_TOOL does not name the profile tool"

root_property() { /usr/bin/python3 "$E2E_DIR/root_property.py" "$@"; }
# The display is shared with the other tests: the property goes with this one.
trap 'root_property delete _ICC_PROFILE 2>/dev/null || true; cleanup' EXIT

# Waits until the screen pixel at X Y is within a level of the colour 'r,g,b'.
expect_pixel() {
    local want=$3 got=""
    for _ in $(seq 50); do
        got=$(pixel "$1" "$2")
        awk -F, -v a="$got" -v b="$want" 'BEGIN {
            split(a, x, ","); split(b, y, ",")
            for (i = 1; i <= 3; ++i) { d = x[i] - y[i]; if (d > 1 || d < -1 || x[i] == "") exit 1 }
        }' && return 0
        sleep 0.2
    done
    fail "pixel at $1,$2 is $got, not $want ($4)"
}

"$PROFILE_TOOL" write p3 "$WORK/p3.icc" || fail "no P3 profile"
"$PROFILE_TOOL" write wide "$WORK/wide.icc" || fail "no wide-gamut profile"
# Published before the start, by a client that stays connected (as the desktop's session does).
/usr/bin/python3 "$E2E_DIR/root_property.py" set _ICC_PROFILE "$WORK/p3.icc" hold >/dev/null 2>&1 &
BACKGROUND_PIDS+=($!)
for _ in $(seq 50); do xprop -root _ICC_PROFILE 2>/dev/null | grep -q '= ' && break; sleep 0.1; done
xprop -root _ICC_PROFILE 2>/dev/null | grep -q '= ' || fail "_ICC_PROFILE was not set"

start_app
picture="$WORK/orange.png"
make_png "$picture" 300 200 "rgb(200,120,40)"
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"
# The picture (408 x 272 at the form's zoom) lies in the middle of the viewer.
find_viewer
x=$((VX + VW / 2)) y=$((VY + VH / 2))

p3=$("$PROFILE_TOOL" convert "$WORK/p3.icc" 200 120 40)
[ "$p3" != "200,120,40" ] || fail "the P3 profile changes nothing"
expect_pixel "$x" "$y" "$p3" "the profile published before the start"

root_property set _ICC_PROFILE "$WORK/wide.icc"
wide=$("$PROFILE_TOOL" convert "$WORK/wide.icc" 200 120 40)
expect_pixel "$x" "$y" "$wide" "the profile published while it runs"

root_property delete _ICC_PROFILE
expect_pixel "$x" "$y" "200,120,40" "no profile"

close_window
expect_clean_exit
echo PASS
