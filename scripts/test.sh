#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests, in-process tests
# of the real form (offscreen) and end-to-end tests of the real binary under Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build"
source "$root/scripts/display.sh"
ctest --test-dir "$build" --output-on-failure -j2
