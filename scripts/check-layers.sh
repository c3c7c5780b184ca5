#!/usr/bin/env bash
# Checks that no layer of the framework includes a header of a layer above it. The layers, from
# the bottom: fmx/os, fmx/imaging, fmx/codecs, fmx/qt, fmx (the units the program names), and the
# program in the root. Each may include its own headers and those of the layers it stands on;
# the build's targets link the same way, so a call upward would not link either.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

find fmx \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z |
    xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' |
    awk -F: '
        function allowed(folder) {
            if (folder == "fmx/os") return "fmx/os/"
            if (folder == "fmx/imaging") return "fmx/imaging/ fmx/os/"
            if (folder ~ /^fmx\/codecs/) return "fmx/codecs/ fmx/imaging/ fmx/os/"
            if (folder == "fmx/qt") return "fmx/qt/ fmx/codecs/ fmx/imaging/ fmx/os/"
            return "fmx/"
        }
        {
            file = $1
            folder = file; sub(/\/[^\/]*$/, "", folder)
            inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*$/, "", inc)
            n = split(allowed(folder), prefixes, " ")
            ok = 0
            for (i = 1; i <= n; ++i) if (index(inc, prefixes[i]) == 1) ok = 1
            if (!ok) { printf "%s includes \"%s\", which is not in its layer or below it\n", file, inc; bad = 1 }
        }
        END { if (bad) exit 1; print "layers: every include points to its own layer or one below" }'
