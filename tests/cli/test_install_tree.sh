# Installs the build into a fresh prefix and validates what a desktop needs from it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.lumenfold.Lumenfold
for f in bin/Lumenfold share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/man/man1/Lumenfold.1; do
    [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
# An icon at every size of the hicolor theme, each of its folder's size.
for size in 16 22 24 32 48 64 96 128 256 512; do
    png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    [ -e "$png" ] || { echo "FAIL: no ${size}x$size icon" >&2; exit 1; }
    got=$(identify -format '%m %wx%h' "$png")
    [ "$got" = "PNG ${size}x$size" ] || { echo "FAIL: the ${size}x$size icon is $got" >&2; exit 1; }
done
[ -x "$prefix/bin/Lumenfold" ] || { echo "FAIL: bin/Lumenfold is not executable" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -qx "Exec=Lumenfold" "$prefix/share/applications/$id.desktop" || { echo "FAIL: Exec has field codes" >&2; exit 1; }
# The program takes no file to open: no desktop may offer it for a file type.
! grep -q "^MimeType=" "$prefix/share/applications/$id.desktop" || { echo "FAIL: the desktop entry claims MIME types" >&2; exit 1; }
! grep -q "<mediatype>" "$prefix/share/metainfo/$id.metainfo.xml" || { echo "FAIL: the AppStream data provides media types" >&2; exit 1; }
echo PASS
