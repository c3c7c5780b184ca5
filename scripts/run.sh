#!/usr/bin/env bash
# Installs what is missing, builds Lumenfold and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" run
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENFOLD_TESTS=OFF
cmake --build "$build" --target Lumenfold
exec "$build/Lumenfold"
