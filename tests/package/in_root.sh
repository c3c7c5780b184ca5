# Runs in mmdebstrap's customize hook with the fresh root as $1: installs $PACKAGE_DEB there with
# apt, starts the program from its desktop entry and opens a picture in it, then removes the
# package and checks that none of its files is left.
set -euo pipefail
root=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/window.sh"
id=org.lumenfold.Lumenfold

inside() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
took() { echo "   ($(( $(date +%s) - $1 )) s)"; }

echo "-- apt installs the package and what it depends on (without what it recommends)"
start=$(date +%s)
cp "$PACKAGE_DEB" "$root/tmp/"
inside apt-get install -y -q --no-install-recommends "/tmp/$(basename "$PACKAGE_DEB")" >"$root/tmp/install.log" 2>&1 ||
    { cat "$root/tmp/install.log" >&2; fail "apt could not install the package"; }
grep -E '^(Need to get|After this operation)' "$root/tmp/install.log" || true
[ "$(inside dpkg-query -W -f='${db:Status-Status}' lumenfold)" = installed ] || fail "the package is not installed"
inside dpkg -L lumenfold >"$root/tmp/files"
took "$start"

echo "-- the desktop entry, its icon at every size, its command"
entry=$root/usr/share/applications/$id.desktop
[ -f "$entry" ] || fail "no desktop entry $id.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$entry")
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 16 22 24 32 48 64 96 128 256 512; do
    [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$icon.png" ] || fail "no ${size}x$size icon '$icon'"
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon '$icon'"
[ -f "$root/usr/share/metainfo/$id.metainfo.xml" ] || fail "no AppStream metadata"
[ "$(inside sh -c "command -v ${exec_line%% *}")" = /usr/bin/Lumenfold ] || fail "Exec=$exec_line is not /usr/bin/Lumenfold"

echo "-- the program starts from the entry's command, as a user, and opens a picture"
start=$(date +%s)
home=$root/home/viewer
mkdir -p "$home/runtime"
chmod 700 "$home/runtime"
convert -size 600x400 xc:red "PNG24:$home/red.png"
chown -R nobody:nogroup "$home"
# The X server's socket, for a client that does not reach it through the abstract one.
mkdir -p "$root/tmp/.X11-unix"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
cleanup() {
    [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
    umount "$root/tmp/.X11-unix" 2>/dev/null || true
}
trap cleanup EXIT
APP_LOG=$root/tmp/app.log
chroot --userspec=nobody:nogroup "$root" env -i PATH=/usr/bin:/bin HOME=/home/viewer LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/home/viewer/runtime DISPLAY="$DISPLAY" sh -c "cd && exec $exec_line" >"$APP_LOG" 2>&1 &
APP_PID=$!
wait_for_main_window
cx=$((X + WIDTH / 2)) cy=$((Y + HEIGHT / 2))
[ "$(pixel "$cx" "$cy")" != 255,0,0 ] || fail "the window is red before a picture is opened"
open_through_menu /home/viewer/red.png
wait_for_pixel "$cx" "$cy" 255,0,0
/usr/bin/python3 "$here/../e2e/close_window.py" "$WIN"
for _ in $(seq 50); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.2; done
kill -0 "$APP_PID" 2>/dev/null && fail "the program did not end when its window was closed"
code=0
wait "$APP_PID" || code=$?
APP_PID=""
[ "$code" = 0 ] || fail "the program ended with status $code"
APP_LOG=""
umount "$root/tmp/.X11-unix"
took "$start"

echo "-- apt removes the package and no file of it is left"
start=$(date +%s)
inside apt-get remove -y -q lumenfold >/dev/null
left=()
while IFS= read -r path; do
    [ "$path" = /. ] && continue
    [ -e "$root$path" ] || [ -L "$root$path" ] || continue
    # A folder that another package shares stays.
    [ -d "$root$path" ] && [ ! -L "$root$path" ] && inside dpkg-query -S "$path" >/dev/null 2>&1 && continue
    left+=("$path")
done <"$root/tmp/files"
[ ${#left[@]} = 0 ] || fail "left after removal: ${left[*]}"
# Nothing of it is kept for a purge either (it has no configuration files).
inside dpkg --purge lumenfold >/dev/null 2>&1
status=$(inside dpkg-query -W -f='${db:Status-Status}' lumenfold 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "the package is still known to dpkg as '$status'"
took "$start"
