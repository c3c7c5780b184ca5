#!/usr/bin/env bash
# The built Debian package as a person gets it. lintian reports no error and no warning; then in a
# fresh Debian root made by mmdebstrap from the distribution's registry, apt installs the .deb with
# what it depends on, the program starts from its desktop entry on this X display with no build
# tree around, opens a picture through its File menu and closes; apt removes the package and no
# file of it is left.
# Usage: test_package.sh FOLDER (the one with lumenfold_<version>_<arch>.changes and its .deb).
# Needs root, mmdebstrap and lintian, and on this side of the root an X display (DISPLAY) with
# xdotool, ImageMagick and python3-xlib.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=$1

changes=$(find "$folder" -maxdepth 1 -name 'lumenfold_*.changes' | sort | tail -n1)
[ -n "$changes" ] || { echo "FAIL: no lumenfold_*.changes in $folder" >&2; exit 1; }
deb=${changes%.changes}.deb
[ -f "$deb" ] || { echo "FAIL: $deb is missing" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "FAIL: no X display (DISPLAY)" >&2; exit 1; }

took() { echo "   ($(( $(date +%s) - $1 )) s)"; }

echo "== lintian $(basename "$changes")"
start=$(date +%s)
lintian --fail-on error,warning --display-info "$changes"
took "$start"

echo "== a fresh Debian root, the package installed, started, removed"
start=$(date +%s)
target=$(mktemp -d)
# Everything inside runs in mmdebstrap's customize hook, while /dev, /proc and /sys are mounted
# in the root; mmdebstrap unmounts them before the root is deleted.
trap 'rm -rf --one-file-system "$target"' EXIT
rmdir "$target"
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
PACKAGE_DEB=$deb PACKAGE_CHECKS=$here/in_root.sh \
    mmdebstrap --variant=apt --quiet --customize-hook='bash "$PACKAGE_CHECKS" "$1"' \
    "$suite" "$target"
took "$start"
echo PASS
