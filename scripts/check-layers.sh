#!/usr/bin/env bash
# Checks that no layer of the framework includes a header of a layer above it. The layers, from
# the bottom: fmx/os, fmx/imaging, fmx/codecs, fmx/qt, fmx (the units the program names), and the
# program in the root. Each may include its own headers and those of the layers it stands on.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

allowed() {   # the include prefixes a folder may use
    case "$1" in
        fmx/os) echo "fmx/os/" ;;
        fmx/imaging) echo "fmx/imaging/ fmx/os/" ;;
        fmx/codecs*) echo "fmx/codecs/ fmx/imaging/ fmx/os/" ;;
        fmx/qt) echo "fmx/qt/ fmx/codecs/ fmx/imaging/ fmx/os/" ;;
        fmx) echo "fmx/" ;;
    esac
}

status=0
while IFS= read -r file; do
    folder=$(dirname "$file")
    prefixes=$(allowed "$folder")
    while IFS= read -r line; do
        inc=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        ok=0
        for p in $prefixes; do [[ "$inc" == "$p"* ]] && ok=1; done
        # A header beside the file, named without its folder, is the folder's own.
        [[ "$inc" != */* && -e "$folder/$inc" ]] && ok=1
        if [[ $ok -eq 0 ]]; then
            echo "$file includes \"$inc\", which is not in its layer or below it" >&2
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
done < <(find fmx -name '*.h' -o -name '*.cpp' | sort)

[[ $status -eq 0 ]] && echo "layers: every include points to its own layer or one below"
exit $status
