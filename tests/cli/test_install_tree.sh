# Installs the build into a fresh prefix and validates what a desktop needs from it.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=org.lumenfold.Lumenfold
for f in bin/Lumenfold share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
         share/icons/hicolor/256x256/apps/$id.png; do
    [ -e "$prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
done
[ -x "$prefix/bin/Lumenfold" ] || { echo "FAIL: bin/Lumenfold is not executable" >&2; exit 1; }
desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -qx "Exec=Lumenfold" "$prefix/share/applications/$id.desktop" || { echo "FAIL: Exec has field codes" >&2; exit 1; }
# The program takes no file to open: no desktop may offer it for a file type.
! grep -q "^MimeType=" "$prefix/share/applications/$id.desktop" || { echo "FAIL: the desktop entry claims MIME types" >&2; exit 1; }
! grep -q "<mediatype>" "$prefix/share/metainfo/$id.metainfo.xml" || { echo "FAIL: the AppStream data provides media types" >&2; exit 1; }
echo PASS
