# Without a display the viewer says so in one line on standard error and ends with status 1.
set -uo pipefail
bin=$1
err=$(mktemp)
trap 'rm -f "$err"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$bin" 2>"$err" >/dev/null
code=$?
[ "$code" = 1 ] || { echo "FAIL: exit status $code, expected 1"; cat "$err"; exit 1; }
lines=$(grep -c . "$err")
[ "$lines" = 1 ] || { echo "FAIL: $lines lines on standard error, expected 1:"; cat "$err"; exit 1; }
grep -q "ディスプレイに接続できません" "$err" || { echo "FAIL: unexpected message:"; cat "$err"; exit 1; }
echo PASS
