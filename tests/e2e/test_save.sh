# A picture opened and saved through the real dialogs: as .png it gives a PNG, under a name
# without extension a JPEG with ".jpg" appended, both at the picture's pixel size; saving over
# an existing file replaces it without a question; a name without an encoder shows the
# program's message captioned with the application's title, and writes nothing.
source "$(dirname "$0")/lib.sh"

# Waits for FILE to appear (a save renames it into place complete) and prints its format and size.
saved_as() {
    for _ in $(seq 50); do [ -e "$1" ] && break; sleep 0.2; done
    [ -e "$1" ] || fail "$1 was not written"
    identify -format '%m %w %h' "$1"
}

# Run from a copy that is replaced while it runs, as a package upgrade does: the title stays
# the executable's name.
cp "$APP_BIN" "$WORK/Lumenfold"
APP_BIN=$WORK/Lumenfold
start_app
cp "$APP_BIN" "$WORK/Lumenfold.new"
mv "$WORK/Lumenfold.new" "$APP_BIN"
picture="$WORK/picture.png"
make_png "$picture" 240 130 blue
choose "開く（フアイル）"
answer_file_dialog "$picture"
expect_object label "$picture"

choose "保存（File）"
answer_file_dialog "$WORK/saved.png"
[ "$(saved_as "$WORK/saved.png")" = "PNG 240 130" ] || fail "saved.png is not a 240 x 130 PNG"

choose "保存（File）"
answer_file_dialog "$WORK/no extension"
[ "$(saved_as "$WORK/no extension.jpg")" = "JPEG 240 130" ] || fail "'no extension.jpg' is not a 240 x 130 JPEG"
[ ! -e "$WORK/no extension" ] || fail "a file without the .jpg extension was written"

second="$WORK/second.png"
make_png "$second" 100 50 red
choose "開く（フアイル）"
answer_file_dialog "$second"
expect_object label "$second"
choose "保存（File）"
answer_file_dialog "$WORK/saved.png"
for _ in $(seq 50); do [ "$(saved_as "$WORK/saved.png")" = "PNG 100 50" ] && break; sleep 0.2; done
[ "$(saved_as "$WORK/saved.png")" = "PNG 100 50" ] || fail "saved.png was not replaced"

choose "保存（File）"
answer_file_dialog "$WORK/notes.txt"
expect_object alert Lumenfold
expect_object label "扱える画像形式ではないようです　！"
click_object "push button" OK
[ ! -e "$WORK/notes.txt" ] || fail "notes.txt was written"

close_window
expect_clean_exit
echo PASS
