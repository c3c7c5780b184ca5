#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: unit tests, in-process tests
# of the real form (offscreen) and end-to-end tests of the real binary under Xvfb; the unit tests
# again with the plain paths of the pixel loops instead of SSE2; then the same
# again built with AddressSanitizer and UndefinedBehaviorSanitizer (clang), with the fuzzers,
# each run for a bounded time; last, the Debian package built and checked in a fresh Debian root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
sanitized=${SANITIZED_BUILD_DIR:-$build-sanitized}
"$root/scripts/install-deps.sh" test

# No framework layer may reach a layer above it; cheap, so it goes first.
bash "$root/scripts/check-layers.sh" "$root"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENFOLD_TESTS=ON
cmake --build "$build"
# The plain (non-SSE2) paths of the pixel loops, built and unit-tested on their own.
plain=${PLAIN_BUILD_DIR:-$build-plain}
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENFOLD_TESTS=ON -DLUMENFOLD_PLAIN=ON
cmake --build "$plain" --target os_tests imaging_tests codecs_tests fmx_tests
CC=clang CXX=clang++ cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMENFOLD_TESTS=ON -DLUMENFOLD_FUZZ=ON
cmake --build "$sanitized"

source "$root/scripts/display.sh"
echo "== tests"
ctest --test-dir "$build" --output-on-failure -j2
echo "== unit tests, plain paths"
ctest --test-dir "$plain" -R '^(os|imaging|codecs|fmx)$' --output-on-failure -j2
echo "== tests, sanitized, and the fuzzers"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$root/fuzz/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$sanitized" --output-on-failure -j2
echo "== the Debian package"
DEB_DIR=${DEB_DIR:-$build-deb} "$root/scripts/package.sh"
bash "$root/tests/package/test_package.sh" "${DEB_DIR:-$build-deb}"
