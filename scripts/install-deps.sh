#!/usr/bin/env bash
# Installs the Debian packages that are missing: `run` for building and running the viewer,
# `test` for building and running every test as well.
set -euo pipefail

build=(build-essential cmake ninja-build pkg-config qt6-base-dev qt6-image-formats-plugins libgif-dev
       libjpeg62-turbo-dev libspng-dev libtiff-dev
       libgdk-pixbuf-2.0-dev zlib1g-dev libfontconfig-dev fonts-noto-cjk)
tests=(libgtest-dev libbenchmark-dev xvfb xdotool xclip x11-utils imagemagick dbus-x11 at-spi2-core
       python3-pyatspi gir1.2-atspi-2.0 python3-xlib appstream desktop-file-utils clang
       libclang-rt-14-dev libturbojpeg0-dev libpng-dev libx11-dev)

wanted=("${build[@]}")
[ "${1:-run}" = test ] && wanted+=("${tests[@]}")

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
